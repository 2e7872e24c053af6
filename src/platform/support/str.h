// Str: a view of text that lives elsewhere, a pointer and a size, as Rust's
// `&str` (its bytes need not be UTF-8, nor end in a NUL). It is built from
// a literal, a pointer and a size, or any text with data() and size() (a
// String, a token's Text, a std::string or std::string_view), and converts
// to any text type that is built from a pointer and a size, so the tests
// and tools pass and take standard strings without naming them here:
// <string_view> would be the heaviest header the library reads.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/support/inline.h"

namespace opforge {

class Str;

namespace str_detail {

template <class A, class B>
inline constexpr bool kSame = false;
template <class A>
inline constexpr bool kSame<A, A> = true;

inline constexpr const char* chars(const char* p) { return p; }

// Text of another type: a String, a token's Text, a standard string.
template <class T>
concept OtherText = !kSame<T, Str> && requires(const T& t) {
  chars(t.data());
  std::size_t{t.size()};
};

// Text of another type that is made from a pointer and a size, as the
// standard strings are: what a Str converts to.
template <class S>
concept FromPointerAndSize = OtherText<S> && requires(const char* p, std::size_t n) {
  S(p, n);
};

}  // namespace str_detail

class Str {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  constexpr Str() noexcept = default;
  constexpr Str(const char* data, std::size_t size) noexcept : data_(data), size_(size) {}
  // A NUL-terminated text, a literal most often.
  constexpr Str(const char* text) noexcept : data_(text), size_(__builtin_strlen(text)) {}
  template <str_detail::OtherText T>
  constexpr Str(const T& text) noexcept : data_(text.data()), size_(text.size()) {}

  template <str_detail::FromPointerAndSize S>
  constexpr operator S() const {
    return S(data_, size_);
  }

  OPFORGE_INLINE constexpr const char* data() const noexcept { return data_; }
  OPFORGE_INLINE constexpr std::size_t size() const noexcept { return size_; }
  OPFORGE_INLINE constexpr bool empty() const noexcept { return size_ == 0; }
  OPFORGE_INLINE constexpr char operator[](std::size_t i) const noexcept {
    return data_[i];
  }
  constexpr const char* begin() const noexcept { return data_; }
  constexpr const char* end() const noexcept { return data_ + size_; }

  // The `count` bytes from `at` on, or as many as there are; empty from
  // the end on (`at` past the end counts as the end).
  constexpr Str substr(std::size_t at, std::size_t count = npos) const noexcept {
    if (at > size_) at = size_;
    const std::size_t rest = size_ - at;
    return Str(data_ + at, count < rest ? count : rest);
  }
  // Drops the first (last) `count` bytes; there are at least that many.
  constexpr void remove_prefix(std::size_t count) noexcept {
    data_ += count;
    size_ -= count;
  }
  constexpr void remove_suffix(std::size_t count) noexcept { size_ -= count; }

  constexpr bool starts_with(Str prefix) const noexcept {
    return prefix.size_ <= size_ && same_bytes(data_, prefix.data_, prefix.size_);
  }
  // Where `needle` first starts at `from` or after, or npos.
  constexpr std::size_t find(Str needle, std::size_t from = 0) const noexcept {
    if (needle.size_ > size_) return npos;
    for (std::size_t i = from; i <= size_ - needle.size_; ++i) {
      if (same_bytes(data_ + i, needle.data_, needle.size_)) return i;
    }
    return npos;
  }

  // Sizes first: most texts compared differ in size.
  OPFORGE_INLINE friend constexpr bool operator==(Str a, Str b) noexcept {
    return a.size_ == b.size_ && same_bytes(a.data_, b.data_, a.size_);
  }
  // Against text of another type as it is, so that neither side converts
  // to the other's type.
  template <str_detail::OtherText T>
  OPFORGE_INLINE friend constexpr bool operator==(Str a, const T& b) noexcept {
    return a == Str(b);
  }

  // For the streams of the tests and tools.
  template <class Stream>
    requires requires(Stream& os, const char* p, long n) { os.write(p, n); }
  friend Stream& operator<<(Stream& os, Str text) {
    os.write(text.data_, static_cast<long>(text.size_));
    return os;
  }

 private:
  OPFORGE_INLINE static constexpr bool same_bytes(const char* a, const char* b,
                                                  std::size_t n) noexcept {
    if (__builtin_is_constant_evaluated()) {
      for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
      }
      return true;
    }
    return n == 0 || std::memcmp(a, b, n) == 0;
  }

  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace opforge
