#include "platform/tokens/host.h"

namespace opforge::tokens {

TreeRoom::~TreeRoom() {
  // The other trees hold no memory: a borrowed stream owns nothing.
  for (TokenTree* t : owning_.values()) t->~TokenTree();
  while (blocks_ != nullptr) {
    Block* const block = blocks_;
    blocks_ = block->previous;
    ::operator delete(block);
  }
}

TokenTree* TreeRoom::take_more(size_t n) {
  // At least as much again as the inline room, so that a long item takes
  // few blocks.
  const size_t trees = n > kInline ? n : kInline;
  static_assert(sizeof(Block) % alignof(TokenTree) == 0);
  auto* block = static_cast<Block*>(::operator new(sizeof(Block) + trees * sizeof(TokenTree)));
  block->previous = blocks_;
  blocks_ = block;
  TokenTree* const at = reinterpret_cast<TokenTree*>(block + 1);
  next_ = at + n;
  limit_ = at + trees;
  return at;
}

}  // namespace opforge::tokens
