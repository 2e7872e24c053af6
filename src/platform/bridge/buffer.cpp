/*
 * Grows a host buffer and appends bytes to it; extend calls reserve before it copies, so the copy
 * has room.
 */
#include "platform/bridge/buffer.h"

#include <cstring>

#include "platform/support/panic.h"

namespace opforge::bridge {

void reserve(Buffer& buffer, size_t additional) {
  if (buffer.capacity - buffer.len >= additional) return;
  if (additional > SIZE_MAX / 2 - buffer.len) panic("bridge buffer size overflow");
  buffer = buffer.reserve(buffer, additional);
  if (buffer.capacity - buffer.len < additional) panic("bridge buffer could not grow");
}

void extend(Buffer& buffer, const void* data, size_t size) {
  // An empty append leaves before memcpy, which must not be given a null pointer.
  if (size == 0) return;
  reserve(buffer, size);
  std::memcpy(buffer.data + buffer.len, data, size);
  buffer.len += size;
}

}  // namespace opforge::bridge
