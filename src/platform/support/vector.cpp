/*
 * Manages raw room without knowing the element type: the caller passes the element size and a
 * function that moves the elements.
 */
#include "platform/support/vector.h"

#include <cstdint>

namespace opforge::vector_detail {

void grow_to(Buffer& b, size_t elem, size_t capacity, Relocate relocate) {
  if (capacity <= b.capacity) return;
  if (capacity > SIZE_MAX / elem) throw std::bad_alloc();
  void* data = ::operator new(capacity * elem);
  if (b.size != 0) relocate(data, b.data, b.size);
  // Only raw memory is freed; Vector's relocate has already destroyed the old elements.
  if (b.data != nullptr) ::operator delete(b.data);
  b.data = data;
  b.capacity = capacity;
}

void grow(Buffer& b, size_t elem, Relocate relocate) {
  if (b.capacity > SIZE_MAX / 2) throw std::bad_alloc();
  grow_to(b, elem, b.capacity == 0 ? 1 : 2 * b.capacity, relocate);
}

void deallocate(void* data) noexcept { ::operator delete(data); }

}  // namespace opforge::vector_detail
