/*
 * Keeps a text in one heap block with room for its terminating NUL; the pointer stays null until
 * something is stored. Both forms of append enlarge the block through grow(), while assign()
 * reuses the room it has where it can. Text given to append or assign may be part of the string
 * itself, so its bytes are moved in ways that allow overlap.
 */
#include "platform/support/string.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace opforge {

void String::grow(std::size_t capacity) {
  if (capacity >= SIZE_MAX / 2) throw std::bad_alloc();
  char* data = static_cast<char*>(::operator new(capacity + 1));
  if (size_ != 0) std::memcpy(data, data_, size_);
  data[size_] = '\0';
  // The old block goes after its bytes are copied; release() leaves size_ alone, so the text keeps
  // its length.
  release();
  data_ = data;
  capacity_ = capacity;
}

void String::release() noexcept {
  if (data_ != nullptr) ::operator delete(data_);
  data_ = nullptr;
  capacity_ = 0;
}

String& String::append(const char* text, std::size_t count) {
  if (count == 0) return *this;
  const std::size_t size = size_;
  if (count > capacity_ - size) {
    if (count >= SIZE_MAX / 4 - size) throw std::bad_alloc();
    // `text` may lie in this string: its place is kept across the growth.
    const bool inside = data_ != nullptr && text >= data_ && text < data_ + size;
    const std::size_t offset = inside ? static_cast<std::size_t>(text - data_) : 0;
    const std::size_t doubled = 2 * capacity_;
    // At least doubles: 8 characters in a room of 10, plus 3 more, need 11, so 20 is requested.
    grow(size + count > doubled ? size + count : doubled);
    if (inside) text = data_ + offset;
  }
  std::memmove(data_ + size, text, count);
  size_ = size + count;
  data_[size_] = '\0';
  return *this;
}

String& String::assign(Str text) {
  if (data_ != nullptr && text.data() >= data_ && text.data() <= data_ + size_) {
    // A view of this text: moved to the front, the room it is in kept.
    std::memmove(data_, text.data(), text.size());
    size_ = text.size();
    data_[size_] = '\0';
    return *this;
  }
  clear();
  return append(text);
}

String String::join(Str left, Str right) {
  String out;
  out.reserve(left.size() + right.size());
  out.append(left);
  out.append(right);
  return out;
}

String& String::append(std::size_t count, char c) {
  if (count == 0) return *this;
  reserve(size_ + count);
  std::memset(data_ + size_, c, count);
  size_ += count;
  data_[size_] = '\0';
  return *this;
}

}  // namespace opforge
