// A growable array for the parsed item's lists and the streams' stacks: the
// few operations they use, with the growth compiled once for every element
// type (pod_vector.cpp), where std::vector compiles its growth, with the
// exception paths of each way to copy or move, again for each type it
// holds. Elements must move without throwing; they are moved to new room
// by a small function made per type. For trivially copyable values that
// need no destructor, PodVector is smaller still.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/support/pod_vector.h"

namespace opforge {

namespace vector_detail {

// The room and its growth are PodVector's, with a mover made per type.
using pod_vector_detail::Buffer;
using pod_vector_detail::grow;
using pod_vector_detail::grow_to;
using pod_vector_detail::Relocate;
using pod_vector_detail::release;

}  // namespace vector_detail

template <class T>
class Vector {
  static_assert(std::is_nothrow_move_constructible_v<T>, "elements are moved as the room grows");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "the room is plain operator new");

 public:
  Vector() = default;
  // Delegating: once the empty vector exists, a copy that throws midway
  // ends the elements copied so far through the destructor.
  Vector(const Vector& other) : Vector() {
    reserve(other.size());
    for (const T& value : other) emplace_back(value);
  }
  Vector& operator=(const Vector& other) {
    if (this != &other) {
      Vector copy(other);
      std::swap(b_, copy.b_);
    }
    return *this;
  }
  Vector(Vector&& other) noexcept : b_(std::exchange(other.b_, {})) {}
  Vector& operator=(Vector&& other) noexcept {
    if (this != &other) {
      destroy();
      b_ = std::exchange(other.b_, {});
    }
    return *this;
  }
  ~Vector() { destroy(); }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (b_.size == b_.capacity) {
      // Made before the room moves: the arguments may be elements.
      T made(std::forward<Args>(args)...);
      vector_detail::grow(b_, sizeof(T), &relocate);
      return place(std::move(made));
    }
    return place(std::forward<Args>(args)...);
  }
  void pop_back() {
    --b_.size;
    data()[b_.size].~T();
  }
  void clear() {
    for (size_t i = 0; i < b_.size; ++i) data()[i].~T();
    b_.size = 0;
  }
  void reserve(size_t count) {
    if (count > b_.capacity) vector_detail::grow_to(b_, sizeof(T), count, &relocate);
  }

  size_t size() const { return b_.size; }
  bool empty() const { return b_.size == 0; }
  T* data() { return static_cast<T*>(b_.data); }
  const T* data() const { return static_cast<const T*>(b_.data); }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[b_.size - 1]; }
  const T& back() const { return data()[b_.size - 1]; }
  T* begin() { return data(); }
  T* end() { return data() + b_.size; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + b_.size; }

 private:
  template <class... Args>
  T& place(Args&&... args) {
    T* at = ::new (static_cast<void*>(data() + b_.size)) T(std::forward<Args>(args)...);
    ++b_.size;
    return *at;
  }
  static void relocate(void* to, void* from, size_t count) noexcept {
    T* dst = static_cast<T*>(to);
    T* src = static_cast<T*>(from);
    for (size_t i = 0; i < count; ++i) {
      ::new (static_cast<void*>(dst + i)) T(std::move(src[i]));
      src[i].~T();
    }
  }
  // Inline for the empty vector, the usual one at its end.
  void destroy() noexcept {
    if (b_.data == nullptr) return;
    clear();
    vector_detail::release(b_);
  }

  vector_detail::Buffer b_;
};

}  // namespace opforge
