// Operations on a host Buffer. The buffer is only ever grown through its own
// `reserve` and freed through its own `drop`, so it works with whichever
// allocator made it.
#pragma once

#include <cstddef>
#include <cstdint>


#include "platform/bridge/abi.h"
#include "platform/support/slice.h"

namespace opforge::bridge {

// Forgets the contents, keeping the memory.
inline void clear(Buffer& buffer) { buffer.len = 0; }

// The written bytes.
inline Slice<const uint8_t> bytes(const Buffer& buffer) { return {buffer.data, buffer.len}; }

// Makes room for `additional` more bytes. Panics if the buffer's allocator
// hands back less than was asked for.
void reserve(Buffer& buffer, size_t additional);

// Appends `size` bytes.
void extend(Buffer& buffer, const void* data, size_t size);

// Appends one byte.
inline void push(Buffer& buffer, uint8_t byte) {
  if (buffer.len == buffer.capacity) reserve(buffer, 1);
  buffer.data[buffer.len++] = byte;
}

}  // namespace opforge::bridge
