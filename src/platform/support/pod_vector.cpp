/*
 * Manages PodVector's raw storage without knowing the element type: callers pass the element size,
 * and growth and assignment both allocate through grow_to.
 */
#include "platform/support/pod_vector.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace opforge::pod_vector_detail {

void grow_to(Buffer& b, size_t elem, size_t capacity, Relocate relocate) {
  if (capacity <= b.capacity) return;
  if (capacity > SIZE_MAX / elem) throw std::bad_alloc();
  // Allocated before b changes, so a throw leaves the old elements intact.
  void* data = ::operator new(capacity * elem);
  if (b.size != 0) {
    if (relocate != nullptr) {
      relocate(data, b.data, b.size);
    } else {
      std::memcpy(data, b.data, b.size * elem);
    }
  }
  if (b.data != nullptr) ::operator delete(b.data);
  b.data = data;
  b.capacity = capacity;
}

void grow(Buffer& b, size_t elem, Relocate relocate) {
  if (b.capacity > SIZE_MAX / 2) throw std::bad_alloc();
  // Growing from empty gives capacities 1, 2, 4, 8.
  grow_to(b, elem, b.capacity == 0 ? 1 : 2 * b.capacity, relocate);
}

void assign(Buffer& to, const Buffer& from, size_t elem) {
  // With size zero, grow_to skips copying old elements that would be overwritten anyway.
  to.size = 0;
  grow_to(to, elem, from.size);
  if (from.size != 0) std::memcpy(to.data, from.data, from.size * elem);
  to.size = from.size;
}

void release(Buffer& b) noexcept {
  ::operator delete(b.data);
  b = Buffer{};
}

}  // namespace opforge::pod_vector_detail
