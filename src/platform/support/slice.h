// Slice: a view of values that live elsewhere, a pointer and a count, as
// Rust's `&[T]`: for the few functions that read a run of values whatever
// holds them (a PodVector, a Vector, an array, a stack's entries).
#pragma once

#include <cstddef>
#include <type_traits>

#include "platform/support/inline.h"

namespace opforge {

template <class T>
class Slice {
 public:
  using value_type = std::remove_cv_t<T>;
  using iterator = T*;
  using const_iterator = T*;

  constexpr Slice() noexcept = default;
  constexpr Slice(T* data, std::size_t size) noexcept : data_(data), size_(size) {}
  template <std::size_t N>
  constexpr Slice(T (&values)[N]) noexcept : data_(values), size_(N) {}
  // Anything that holds its values in a row, data() and size(): another
  // Slice, a PodVector, a Vector. Only a qualification conversion of the
  // element type (`U*` to `const U*`), as for arrays, never a derived
  // class's pointer to its base's.
  template <class C>
    requires(!std::is_same_v<std::remove_cvref_t<C>, Slice> &&
             requires(C& c) {
               std::size_t{c.size()};
               requires std::is_convertible_v<std::remove_pointer_t<decltype(c.data())> (*)[],
                                              T (*)[]>;
             })
  constexpr Slice(C&& values) noexcept : data_(values.data()), size_(values.size()) {}

  OPFORGE_INLINE constexpr T* data() const noexcept { return data_; }
  OPFORGE_INLINE constexpr std::size_t size() const noexcept { return size_; }
  OPFORGE_INLINE constexpr bool empty() const noexcept { return size_ == 0; }
  OPFORGE_INLINE constexpr T& operator[](std::size_t i) const noexcept { return data_[i]; }
  constexpr T* begin() const noexcept { return data_; }
  constexpr T* end() const noexcept { return data_ + size_; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

// How many values the array `values` holds (std::size, without its header).
template <class T, std::size_t N>
constexpr std::size_t count_of(const T (&)[N]) noexcept {
  return N;
}

}  // namespace opforge
