// OneOf<A, B, C>: exactly one of three types, in storage they share, with
// the index of the one held (0 for A, 1 for B, 2 for C). A default OneOf
// holds a default A. The types' default constructors and moves are taken
// not to throw; a copy that throws leaves the target as it was.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace opforge {

template <class A, class B, class C>
class OneOf {
  static_assert(std::is_nothrow_default_constructible_v<A> &&
                    std::is_nothrow_default_constructible_v<B> &&
                    std::is_nothrow_default_constructible_v<C>,
                "emplace ends the one held before it makes the new one");
  static_assert(std::is_nothrow_move_constructible_v<A> && std::is_nothrow_move_constructible_v<B> &&
                    std::is_nothrow_move_constructible_v<C>,
                "a OneOf's moves do not throw");

 public:
  OneOf() { ::new (static_cast<void*>(&a_)) A(); }
  OneOf(const OneOf& other) : index_(other.index_) {
    switch (index_) {
      case 0:
        ::new (static_cast<void*>(&a_)) A(other.a_);
        break;
      case 1:
        ::new (static_cast<void*>(&b_)) B(other.b_);
        break;
      default:
        ::new (static_cast<void*>(&c_)) C(other.c_);
        break;
    }
  }
  OneOf(OneOf&& other) noexcept : index_(other.index_) { take(std::move(other)); }

  OneOf& operator=(const OneOf& other) {
    if (this != &other) {
      OneOf copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  OneOf& operator=(OneOf&& other) noexcept {
    if (this != &other) {
      destroy();
      index_ = other.index_;
      take(std::move(other));
    }
    return *this;
  }

  ~OneOf() { destroy(); }

  unsigned index() const { return index_; }

  // The held T, or null when the one held is another type.
  template <class T>
  T* get_if() {
    return index_ == index_of<T>() ? &ref<T>(*this) : nullptr;
  }
  template <class T>
  const T* get_if() const {
    return index_ == index_of<T>() ? &ref<T>(*this) : nullptr;
  }

  // Replaces the one held by a default T, and returns it.
  template <class T>
  T& emplace() {
    destroy();
    index_ = index_of<T>();
    T& t = ref<T>(*this);
    ::new (static_cast<void*>(&t)) T();
    return t;
  }

 private:
  template <class T>
  static constexpr unsigned char index_of() {
    if constexpr (std::is_same_v<T, A>) {
      return 0;
    } else if constexpr (std::is_same_v<T, B>) {
      return 1;
    } else {
      static_assert(std::is_same_v<T, C>, "not one of the three types");
      return 2;
    }
  }
  // The storage of T in `self`, a OneOf or a const one.
  template <class T, class Self>
  static auto& ref(Self& self) {
    if constexpr (index_of<T>() == 0) {
      return self.a_;
    } else if constexpr (index_of<T>() == 1) {
      return self.b_;
    } else {
      return self.c_;
    }
  }

  // Builds the type `index_` names from `other`'s.
  void take(OneOf&& other) {
    switch (index_) {
      case 0:
        ::new (static_cast<void*>(&a_)) A(std::move(other.a_));
        break;
      case 1:
        ::new (static_cast<void*>(&b_)) B(std::move(other.b_));
        break;
      default:
        ::new (static_cast<void*>(&c_)) C(std::move(other.c_));
        break;
    }
  }
  void destroy() {
    switch (index_) {
      case 0:
        a_.~A();
        break;
      case 1:
        b_.~B();
        break;
      default:
        c_.~C();
        break;
    }
  }

  union {
    A a_;
    B b_;
    C c_;
  };
  unsigned char index_ = 0;
};

}  // namespace opforge
