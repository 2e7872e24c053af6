// An owner of heap memory for the host layers, in a few lines: the
// library's general one (<forward_list>) brings more text into every unit
// that includes it than this use needs.
#pragma once

#include <utility>

#include "platform/support/string.h"

namespace opforge {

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
