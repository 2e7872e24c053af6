// A growable array of trivially copyable values: the stacks and scratch
// lists of the walks. Its elements are moved as bytes, so everything but
// indexing is one set of functions for every element type (pod_vector.cpp),
// where std::vector compiles its growth, copies and destruction again for
// each type it holds.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <type_traits>
#include <utility>

namespace opforge {

namespace pod_vector_detail {

// The bytes of a PodVector: `size` elements in room for `capacity`.
struct Buffer {
  void* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
};

// Moves `count` elements from `from` to the raw memory at `to` and ends
// the ones moved from; null for elements that move as bytes.
using Relocate = void (*)(void* to, void* from, size_t count) noexcept;

// Makes room for `capacity` elements of `elem` bytes, if it has less,
// keeping the elements held (moved with `relocate`, or copied as bytes
// without one). Throws std::bad_alloc, and leaves `b` as it was, when
// memory runs out.
void grow_to(Buffer& b, size_t elem, size_t capacity, Relocate relocate = nullptr);
// The same for one more element: twice the room (one element at first).
void grow(Buffer& b, size_t elem, Relocate relocate = nullptr);
// `to` becomes a copy of `from`'s elements.
void assign(Buffer& to, const Buffer& from, size_t elem);
void release(Buffer& b) noexcept;

}  // namespace pod_vector_detail

template <class T>
class PodVector {
  static_assert(std::is_trivially_copyable_v<T>, "elements are copied as bytes");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "the room is plain operator new");

 public:
  PodVector() = default;
  PodVector(std::initializer_list<T> values) {
    reserve(values.size());
    for (const T& v : values) push_back(v);
  }
  // `count` copies of `value`.
  PodVector(size_t count, const T& value) {
    reserve(count);
    for (size_t i = 0; i < count; ++i) data()[i] = value;
    b_.size = count;
  }
  PodVector(const PodVector& other) { pod_vector_detail::assign(b_, other.b_, sizeof(T)); }
  PodVector& operator=(const PodVector& other) {
    if (this != &other) pod_vector_detail::assign(b_, other.b_, sizeof(T));
    return *this;
  }
  PodVector(PodVector&& other) noexcept : b_(std::exchange(other.b_, {})) {}
  PodVector& operator=(PodVector&& other) noexcept {
    if (this != &other) {
      if (b_.data != nullptr) pod_vector_detail::release(b_);
      b_ = std::exchange(other.b_, {});
    }
    return *this;
  }
  ~PodVector() {
    if (b_.data != nullptr) pod_vector_detail::release(b_);
  }

  void push_back(const T& value) {
    if (b_.size == b_.capacity) {
      // `value` may be an element: copied before the room moves.
      const T copy = value;
      pod_vector_detail::grow(b_, sizeof(T));
      data()[b_.size++] = copy;
      return;
    }
    data()[b_.size++] = value;
  }
  void pop_back() { --b_.size; }
  void clear() { b_.size = 0; }
  void reserve(size_t count) {
    if (count > b_.capacity) pod_vector_detail::grow_to(b_, sizeof(T), count);
  }
  // Value-initialises the elements it adds.
  void resize(size_t count) {
    reserve(count);
    for (size_t i = b_.size; i < count; ++i) data()[i] = T{};
    b_.size = count;
  }

  size_t size() const { return b_.size; }
  bool empty() const { return b_.size == 0; }
  T* data() { return static_cast<T*>(b_.data); }
  const T* data() const { return static_cast<const T*>(b_.data); }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T& back() { return data()[b_.size - 1]; }
  const T& back() const { return data()[b_.size - 1]; }
  T* begin() { return data(); }
  T* end() { return data() + b_.size; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + b_.size; }

 private:
  pod_vector_detail::Buffer b_;
};

}  // namespace opforge
