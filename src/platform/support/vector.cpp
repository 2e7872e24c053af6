#include "platform/support/vector.h"

#include <cstdint>

namespace opforge::vector_detail {

void grow(Buffer& b, size_t elem, size_t need, Relocate relocate) {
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
  if (b.size != 0) relocate(data, b.data, b.size);
  ::operator delete(b.data);
  b.data = data;
  b.capacity = capacity;
}

void deallocate(void* data) noexcept { ::operator delete(data); }

}  // namespace opforge::vector_detail
