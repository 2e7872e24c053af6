#include "platform/support/pod_vector.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace opforge::pod_vector_detail {

void reserve(Buffer& b, size_t elem, size_t need) {
  if (need <= b.capacity) return;
  size_t capacity = b.capacity < 4 ? 4 : b.capacity;
  while (capacity < need) {
    if (capacity > SIZE_MAX / 2) {
      capacity = need;
      break;
    }
    capacity *= 2;
  }
  if (capacity > SIZE_MAX / elem) throw std::bad_alloc();
  void* data = ::operator new(capacity * elem);
  if (b.size != 0) std::memcpy(data, b.data, b.size * elem);
  ::operator delete(b.data);
  b.data = data;
  b.capacity = capacity;
}

void assign(Buffer& to, const Buffer& from, size_t elem) {
  to.size = 0;
  reserve(to, elem, from.size);
  if (from.size != 0) std::memcpy(to.data, from.data, from.size * elem);
  to.size = from.size;
}

void release(Buffer& b) noexcept {
  ::operator delete(b.data);
  b = Buffer{};
}

}  // namespace opforge::pod_vector_detail
