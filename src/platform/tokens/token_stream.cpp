#include "platform/tokens/token_stream.h"

#include <string_view>

namespace opforge::tokens {

TokenStream::TokenStream(const TokenStream& other) = default;
TokenStream::TokenStream(TokenStream&& other) noexcept = default;
TokenStream& TokenStream::operator=(const TokenStream& other) = default;
TokenStream& TokenStream::operator=(TokenStream&& other) noexcept = default;
TokenStream::~TokenStream() = default;

TokenTree::TokenTree(const TokenTree& other) = default;
TokenTree::TokenTree(TokenTree&& other) noexcept = default;
TokenTree& TokenTree::operator=(const TokenTree& other) = default;
TokenTree& TokenTree::operator=(TokenTree&& other) noexcept = default;
TokenTree::~TokenTree() = default;

void TokenStream::push(TokenTree tree) {
  // Most streams the derives build hold a handful of trees: starting at
  // eight saves the first few regrowths, each of which moves every tree.
  if (trees_.capacity() == 0) trees_.reserve(8);
  trees_.push_back(std::move(tree));
}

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

std::string literal_source(const Literal& literal) {
  const std::string hashes(literal.raw_hashes, '#');
  std::string out;
  auto quoted = [&](std::string_view prefix, char quote) {
    out.append(prefix);
    out += quote;
    out += literal.symbol;
    out += quote;
  };
  auto raw = [&](std::string_view prefix) {
    out.append(prefix);
    out += hashes;
    out += '"';
    out += literal.symbol;
    out += '"';
    out += hashes;
  };
  switch (literal.kind) {
    case LitKind::kByte:
      quoted("b", '\'');
      break;
    case LitKind::kChar:
      quoted("", '\'');
      break;
    case LitKind::kStr:
      quoted("", '"');
      break;
    case LitKind::kByteStr:
      quoted("b", '"');
      break;
    case LitKind::kCStr:
      quoted("c", '"');
      break;
    case LitKind::kStrRaw:
      raw("r");
      break;
    case LitKind::kByteStrRaw:
      raw("br");
      break;
    case LitKind::kCStrRaw:
      raw("cr");
      break;
    case LitKind::kInteger:
    case LitKind::kFloat:
    case LitKind::kErr:
      out = literal.symbol;
      break;
  }
  out += literal.suffix;
  return out;
}

}  // namespace opforge::tokens
