// Result<T, E>: a value or an error, for operations whose failure the caller
// decides how to report (the parser's errors, the lexer's errors).
#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace opforge {

// Wraps an error so that Result can be built from it unambiguously.
template <class E>
struct Err {
  explicit Err(E e) : error(std::move(e)) {}
  E error;
};
template <class E>
Err(E) -> Err<E>;

// Holds exactly one of a T and an E, in the same storage; `ok_` says which.
// T's and E's moves are taken not to throw.
template <class T, class E>
class Result {
  static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_constructible_v<E> &&
                    std::is_nothrow_move_assignable_v<T> && std::is_nothrow_move_assignable_v<E>,
                "a Result's moves do not throw");

 public:
  Result(T value) : ok_(true) { ::new (static_cast<void*>(&value_)) T(std::move(value)); }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U, E>>>
  Result(Err<U> err) : ok_(false) {
    ::new (static_cast<void*>(&error_)) E(std::move(err.error));
  }

  Result(const Result& other) : ok_(other.ok_) {
    if (ok_) {
      ::new (static_cast<void*>(&value_)) T(other.value_);
    } else {
      ::new (static_cast<void*>(&error_)) E(other.error_);
    }
  }
  Result(Result&& other) noexcept : ok_(other.ok_) { take(std::move(other)); }

  Result& operator=(const Result& other) {
    if (this == &other) return *this;
    if (ok_ == other.ok_) {
      if (ok_) {
        value_ = other.value_;
      } else {
        error_ = other.error_;
      }
      return *this;
    }
    Result copy(other);  // a copy that throws leaves *this as it was
    return *this = std::move(copy);
  }
  Result& operator=(Result&& other) noexcept {
    if (this == &other) return *this;
    if (ok_ == other.ok_) {
      if (ok_) {
        value_ = std::move(other.value_);
      } else {
        error_ = std::move(other.error_);
      }
      return *this;
    }
    destroy();
    ok_ = other.ok_;
    take(std::move(other));
    return *this;
  }

  ~Result() { destroy(); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok(); }

  T& value() & { return value_; }
  const T& value() const& { return value_; }
  T&& value() && { return std::move(value_); }
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  // Constructs the alternative `ok_` names from `other`'s.
  void take(Result&& other) {
    if (ok_) {
      ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
    } else {
      ::new (static_cast<void*>(&error_)) E(std::move(other.error_));
    }
  }
  void destroy() {
    if (ok_) {
      value_.~T();
    } else {
      error_.~E();
    }
  }

  union {
    T value_;
    E error_;
  };
  bool ok_;
};

}  // namespace opforge
