#include "platform/tokens/token_stream.h"

namespace opforge::tokens {

void TokenStream::append(const TokenStream& other) {
  trees_.insert(trees_.end(), other.trees_.begin(), other.trees_.end());
}

void TokenStream::append(TokenStream&& other) {
  if (trees_.empty()) {
    trees_ = std::move(other.trees_);
  } else {
    trees_.insert(trees_.end(), std::make_move_iterator(other.trees_.begin()),
                  std::make_move_iterator(other.trees_.end()));
  }
  other.trees_.clear();
}

bool operator==(const TokenStream& a, const TokenStream& b) { return a.trees_ == b.trees_; }

Span TokenTree::span() const {
  return std::visit(
      [](const auto& t) {
        if constexpr (std::is_same_v<std::decay_t<decltype(t)>, Group>) {
          return t.entire;
        } else {
          return t.span;
        }
      },
      static_cast<const variant&>(*this));
}

}  // namespace opforge::tokens
