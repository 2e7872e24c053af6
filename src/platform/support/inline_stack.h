// A stack of trivially copyable values whose first entries are kept inline,
// for the walks that keep a few entries per call and would otherwise
// allocate each time.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/support/inline.h"
#include "platform/support/pod_vector.h"
#include "platform/support/slice.h"

namespace opforge {

template <class T, size_t N>
class InlineStack {
  static_assert(std::is_trivially_copyable_v<T>, "entries are copied as bytes when it grows");

 public:
  InlineStack() = default;
  InlineStack(const InlineStack&) = delete;
  InlineStack& operator=(const InlineStack&) = delete;

  OPFORGE_INLINE void push(T value) {
    if (size_ == capacity_) grow();
    data_[size_++] = value;
  }
  OPFORGE_INLINE T& back() { return data_[size_ - 1]; }
  OPFORGE_INLINE void pop() { --size_; }
  OPFORGE_INLINE bool empty() const { return size_ == 0; }
  OPFORGE_INLINE size_t size() const { return size_; }
  // Removes the entries from position `size` on.
  OPFORGE_INLINE void truncate(size_t size) { size_ = size; }
  Slice<const T> values() const { return {data_, size_}; }

 private:
  void grow() {
    PodVector<T> more;
    more.resize(2 * capacity_);
    std::memcpy(static_cast<void*>(more.data()), data_, size_ * sizeof(T));
    heap_ = std::move(more);
    data_ = heap_.data();
    capacity_ = heap_.size();
  }

  T inline_[N];
  PodVector<T> heap_;
  T* data_ = inline_;
  size_t size_ = 0;
  size_t capacity_ = N;
};

}  // namespace opforge
