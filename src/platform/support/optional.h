// Optional<T>: a T or nothing, held in place, for the parsed item's
// optional tokens and parts: the few operations they use. std::optional
// instantiates layers of bases and every converting constructor and
// assignment for each type it holds, in every unit that names one. T's
// moves are taken not to throw.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace opforge {

// Nothing, for an Optional of any type (`return kNone;`).
struct None {
  explicit constexpr None(int) {}
};
inline constexpr None kNone{0};

// Held as a T's bytes and a flag. For a T copied as bytes (a punctuation
// token) the Optional is copied as bytes too, its copies, moves and end
// the compiler's own, so that the structs holding it stay plain values.
template <class T, bool = std::is_trivially_copyable_v<T>>
class Optional {
 public:
  Optional() noexcept {}
  Optional(None) noexcept {}
  Optional(const T& value) : has_(true) { ::new (static_cast<void*>(&value_)) T(value); }
  Optional(T&& value) noexcept : has_(true) {
    ::new (static_cast<void*>(&value_)) T(std::move(value));
  }
  Optional(const Optional& other) : has_(other.has_) {
    if (has_) ::new (static_cast<void*>(&value_)) T(other.value_);
  }
  Optional(Optional&& other) noexcept : has_(other.has_) {
    if (has_) ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
  }
  // A copy that throws leaves this one empty.
  Optional& operator=(const Optional& other) {
    if (this != &other) {
      reset();
      if (other.has_) emplace(other.value_);
    }
    return *this;
  }
  Optional& operator=(Optional&& other) noexcept {
    if (this != &other) {
      reset();
      if (other.has_) emplace(std::move(other.value_));
    }
    return *this;
  }
  // Assigned to the T held, if any, so that `value` may be it.
  [[gnu::always_inline]] Optional& operator=(const T& value) {
    if (has_) {
      value_ = value;
    } else {
      emplace(value);
    }
    return *this;
  }
  [[gnu::always_inline]] Optional& operator=(T&& value) noexcept {
    if (has_) {
      value_ = std::move(value);
    } else {
      emplace(std::move(value));
    }
    return *this;
  }
  [[gnu::always_inline]] ~Optional() {
    if (has_) value_.~T();
  }

  // Replaces what is held by a T made from `args`, and returns it.
  template <class... Args>
  T& emplace(Args&&... args) {
    reset();
    ::new (static_cast<void*>(&value_)) T(std::forward<Args>(args)...);
    has_ = true;
    return value_;
  }
  [[gnu::always_inline]] void reset() noexcept {
    if (has_) {
      value_.~T();
      has_ = false;
    }
  }

  [[gnu::always_inline]] bool has_value() const { return has_; }
  [[gnu::always_inline]] explicit operator bool() const { return has_; }
  [[gnu::always_inline]] T& operator*() { return value_; }
  [[gnu::always_inline]] const T& operator*() const { return value_; }
  [[gnu::always_inline]] T* operator->() { return &value_; }
  [[gnu::always_inline]] const T* operator->() const { return &value_; }

  friend bool operator==(const Optional& a, const Optional& b) {
    return a.has_ == b.has_ && (!a.has_ || a.value_ == b.value_);
  }

 private:
  union {
    T value_;
  };
  bool has_ = false;
};

template <class T>
class Optional<T, true> {
 public:
  Optional() noexcept {}
  Optional(None) noexcept {}
  Optional(const T& value) noexcept : has_(true) { value_ = value; }

  T& emplace(const T& value = T()) noexcept {
    value_ = value;
    has_ = true;
    return value_;
  }
  [[gnu::always_inline]] void reset() noexcept { has_ = false; }

  [[gnu::always_inline]] bool has_value() const { return has_; }
  [[gnu::always_inline]] explicit operator bool() const { return has_; }
  [[gnu::always_inline]] T& operator*() { return value_; }
  [[gnu::always_inline]] const T& operator*() const { return value_; }
  [[gnu::always_inline]] T* operator->() { return &value_; }
  [[gnu::always_inline]] const T* operator->() const { return &value_; }

  friend bool operator==(const Optional& a, const Optional& b) {
    return a.has_ == b.has_ && (!a.has_ || a.value_ == b.value_);
  }

 private:
  union {
    T value_;
  };
  bool has_ = false;
};

}  // namespace opforge
