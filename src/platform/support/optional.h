// Optional<T>: a T or nothing, held in place, for the parsed item's
// optional tokens and parts: the few operations they use. std::optional
// instantiates layers of bases and every converting constructor and
// assignment for each type it holds, in every unit that names one. T's
// moves are taken not to throw.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "platform/support/inline.h"

namespace opforge {

// Nothing, for an Optional of any type (`return kNone;`).
struct None {
  explicit constexpr None(int) {}
};
inline constexpr None kNone{0};

// A T's bytes and a flag, with the copies, moves and end a T needs. For a T
// copied as bytes (a punctuation token) they are the compiler's own, so
// that an Optional of it, and the structs holding one, stay plain values.
template <class T, bool = std::is_trivially_copyable_v<T>>
class OptionalStorage {
 protected:
  OptionalStorage() noexcept {}
  OptionalStorage(const OptionalStorage& other) : has_(other.has_) {
    if (has_) ::new (static_cast<void*>(&value_)) T(other.value_);
  }
  OptionalStorage(OptionalStorage&& other) noexcept : has_(other.has_) {
    if (has_) ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
  }
  // A copy that throws leaves this one empty.
  OptionalStorage& operator=(const OptionalStorage& other) {
    if (this != &other) {
      end();
      if (other.has_) {
        ::new (static_cast<void*>(&value_)) T(other.value_);
        has_ = true;
      }
    }
    return *this;
  }
  OptionalStorage& operator=(OptionalStorage&& other) noexcept {
    if (this != &other) {
      end();
      if (other.has_) {
        ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
        has_ = true;
      }
    }
    return *this;
  }
  OPFORGE_INLINE ~OptionalStorage() {
    if (has_) value_.~T();
  }

  OPFORGE_INLINE void end() noexcept {
    if (has_) {
      value_.~T();
      has_ = false;
    }
  }

  union {
    T value_;
  };
  bool has_ = false;
};

template <class T>
class OptionalStorage<T, true> {
 protected:
  OptionalStorage() noexcept {}

  OPFORGE_INLINE void end() noexcept { has_ = false; }

  union {
    T value_;
  };
  bool has_ = false;
};

// Held in place as a T's bytes and a flag (OptionalStorage).
template <class T>
class Optional : OptionalStorage<T> {
  static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>,
                "an Optional's moves and the assignment of a moved T do not throw");
  using OptionalStorage<T>::value_;
  using OptionalStorage<T>::has_;

 public:
  Optional() noexcept {}
  Optional(None) noexcept {}
  Optional(const T& value) { emplace(value); }
  Optional(T&& value) noexcept { emplace(std::move(value)); }

  // Assigned to the T held, if any, so that `value` may be it; a T copied
  // as bytes is stored as bytes.
  OPFORGE_INLINE Optional& operator=(const T& value) {
    if constexpr (std::is_trivially_copyable_v<T>) {
      value_ = value;
      has_ = true;
    } else if (has_) {
      value_ = value;
    } else {
      emplace(value);
    }
    return *this;
  }
  OPFORGE_INLINE Optional& operator=(T&& value) noexcept {
    if constexpr (std::is_trivially_copyable_v<T>) {
      value_ = value;
      has_ = true;
    } else if (has_) {
      value_ = std::move(value);
    } else {
      emplace(std::move(value));
    }
    return *this;
  }

  // Replaces what is held by a T made from `args`, and returns it.
  template <class... Args>
  T& emplace(Args&&... args) {
    this->end();
    ::new (static_cast<void*>(&value_)) T(std::forward<Args>(args)...);
    has_ = true;
    return value_;
  }
  OPFORGE_INLINE void reset() noexcept { this->end(); }

  OPFORGE_INLINE bool has_value() const { return has_; }
  OPFORGE_INLINE explicit operator bool() const { return has_; }
  OPFORGE_INLINE T& operator*() { return value_; }
  OPFORGE_INLINE const T& operator*() const { return value_; }
  OPFORGE_INLINE T* operator->() { return &value_; }
  OPFORGE_INLINE const T* operator->() const { return &value_; }

  friend bool operator==(const Optional& a, const Optional& b) {
    return a.has_ == b.has_ && (!a.has_ || a.value_ == b.value_);
  }
};

}  // namespace opforge
