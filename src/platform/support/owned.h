// Two owners of heap memory for the host layers, in a few lines each: the
// library's general ones (<memory>, <forward_list>) bring far more text into
// every unit that includes them than these uses need.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/support/string.h"

namespace opforge {

// An array made with `new T[n]`, deleted with the owner or on reset.
template <class T>
class OwnedArray {
 public:
  OwnedArray() = default;
  OwnedArray(const OwnedArray&) = delete;
  OwnedArray& operator=(const OwnedArray&) = delete;
  ~OwnedArray() { delete[] data_; }

  // Takes `data` (from `new T[n]`, or null), deleting the array held.
  void reset(T* data) {
    T* old = data_;
    data_ = data;
    delete[] old;
  }
  T* get() const { return data_; }
  T& operator[](size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
};

// Strings that stay where they are until the owner goes: each is a node of
// its own, so adding one moves no other. Allocates nothing until the first.
class KeptStrings {
 public:
  KeptStrings() = default;
  KeptStrings(const KeptStrings&) = delete;
  KeptStrings& operator=(const KeptStrings&) = delete;
  ~KeptStrings() {
    while (head_ != nullptr) {
      Node* next = head_->next;
      delete head_;
      head_ = next;
    }
  }

  // Keeps `text` and returns the kept string.
  const String& emplace_front(String text) {
    head_ = new Node{head_, std::move(text)};
    return head_->text;
  }

 private:
  struct Node {
    Node* next;
    String text;
  };
  Node* head_ = nullptr;
};

}  // namespace opforge
