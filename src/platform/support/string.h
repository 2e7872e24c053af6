// String: an owned, growable text, for messages and the few texts the
// library builds. It stores, moves, appends and views; everything else is
// done on its view, a Str. It converts to and from std::string and
// std::string_view where the tests and tools hold one, without naming them
// here: <string> is the heaviest header the library would read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/support/str.h"

namespace opforge {

class String;

namespace string_detail {

// What a String can be built from or joined with: text, or one character.
template <class T>
concept Text = std::is_convertible_v<const T&, Str>;
template <class T>
concept Piece = Text<T> || std::is_same_v<std::remove_cvref_t<T>, char>;

inline Str piece_view(Str text) { return text; }
inline Str piece_view(const char& c) { return {&c, 1}; }

}  // namespace string_detail

class String {
 public:
  String() noexcept = default;
  String(Str text) { append(text.data(), text.size()); }
  String(const char* text) : String(Str(text)) {}
  // Anything that views as text: a std::string, a token's text, ...
  template <string_detail::Text T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, String> &&
             !std::is_convertible_v<const T&, const char*>)
  String(const T& text) : String(Str(text)) {}
  String(std::size_t count, char c) { append(count, c); }

  String(const String& other) { append(other.data_, other.size_); }
  String(String&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  String& operator=(const String& other) {
    if (this != &other) {
      clear();
      append(other.data_, other.size_);
    }
    return *this;
  }
  String& operator=(String&& other) noexcept {
    if (this != &other) {
      release();
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.data_ = nullptr;
      other.size_ = other.capacity_ = 0;
    }
    return *this;
  }
  ~String() { release(); }

  const char* data() const noexcept { return data_ != nullptr ? data_ : ""; }
  // Always terminated by a NUL.
  const char* c_str() const noexcept { return data(); }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // `i` up to size(): the character at size() is the terminating NUL.
  char operator[](std::size_t i) const noexcept { return data()[i]; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size_; }
  Str view() const noexcept { return {data(), size_}; }
  // A std::string or std::string_view of the text; a Str views a String
  // through its own constructor.
  template <str_detail::FromPointerAndSize S>
    requires(!std::is_same_v<S, String>)
  operator S() const {
    return S(data(), size_);
  }

  // `text` may view this string's own text.
  String& assign(Str text);
  void clear() noexcept {
    size_ = 0;
    if (data_ != nullptr) data_[0] = '\0';
  }
  void reserve(std::size_t capacity) {
    if (capacity > capacity_) grow(capacity);
  }
  String& append(const char* text, std::size_t count);
  String& append(Str text) { return append(text.data(), text.size()); }
  String& append(std::size_t count, char c);
  void push_back(char c) { append(&c, 1); }
  String& operator+=(Str text) { return append(text); }
  String& operator+=(char c) { return append(&c, 1); }

  friend bool operator==(const String& a, Str b) noexcept { return a.view() == b; }
  // Against a std::string_view or std::string as it is, so that neither
  // side converts to the other's type.
  template <str_detail::OtherText T>
    requires(!std::is_same_v<T, String>)
  friend bool operator==(const String& a, const T& b) noexcept {
    return a.view() == Str(b);
  }

  // Joins text and characters into a new String, one side at least a String.
  // Each pairing of types only views its sides; the joining is one call.
  template <string_detail::Piece A, string_detail::Piece B>
    requires(std::is_same_v<A, String> || std::is_same_v<B, String>)
  friend String operator+(const A& a, const B& b) {
    return join(string_detail::piece_view(a), string_detail::piece_view(b));
  }

  // For the streams of the tests and tools.
  template <class Stream>
    requires requires(Stream& os, Str v) { os << v; }
  friend Stream& operator<<(Stream& os, const String& text) {
    os << text.view();
    return os;
  }

 private:
  static String join(Str left, Str right);
  void grow(std::size_t capacity);
  void release() noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // not counting the terminating NUL
};

// The decimal digits of `value`, kept in place.
class Decimal {
 public:
  explicit Decimal(std::uint64_t value) noexcept {
    char* p = digits_ + sizeof digits_;
    do {
      *--p = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    first_ = static_cast<std::uint8_t>(p - digits_);
  }
  const char* data() const noexcept { return digits_ + first_; }
  std::size_t size() const noexcept { return sizeof digits_ - first_; }
  Str view() const noexcept { return {data(), size()}; }

 private:
  char digits_[20];
  std::uint8_t first_;
};

}  // namespace opforge
