#include "platform/tokens/token_stream.h"

#include <new>
#include <string_view>
#include <utility>

namespace opforge::tokens {

Text::Text(std::string_view text) {
  if (text.size() <= kInline) {
    if (!text.empty()) std::memcpy(rep_.bytes, text.data(), text.size());
    rep_.bytes[kTag] = static_cast<char>(text.size());
  } else {
    copy_to_heap(text);
  }
}

void Text::copy_to_heap(std::string_view text) {
  char* data = new char[text.size()];
  std::memcpy(data, text.data(), text.size());
  const size_t size = text.size();
  std::memcpy(rep_.bytes, &data, sizeof data);
  std::memcpy(rep_.bytes + sizeof data, &size, sizeof size);
  rep_.bytes[kTag] = kOnHeap;
}

void Text::free_heap() noexcept { delete[] heap_data(); }

Text& Text::operator=(const Text& other) {
  if (this != &other) {
    Text copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    if (on_heap()) free_heap();
    rep_ = other.rep_;
    other.rep_.bytes[kTag] = 0;
  }
  return *this;
}

TokenStream::TokenStream(const TokenStream& other) = default;
TokenStream::TokenStream(TokenStream&& other) noexcept = default;
TokenStream& TokenStream::operator=(const TokenStream& other) = default;
TokenStream& TokenStream::operator=(TokenStream&& other) noexcept = default;
TokenStream::~TokenStream() = default;

// Always inlined into the few callers here: a tree is moved and destroyed
// every time a vector of trees grows, and the library is built at -Og.
[[gnu::always_inline]] inline void TokenTree::construct_from(const TokenTree& other) {
  switch (other.kind_) {
    case Kind::kGroup:
      new (&u_.group) Group(other.u_.group);
      break;
    case Kind::kIdent:
      new (&u_.ident) Ident(other.u_.ident);
      break;
    case Kind::kPunct:
      new (&u_.punct) Punct(other.u_.punct);
      break;
    case Kind::kLiteral:
      new (&u_.literal) Literal(other.u_.literal);
      break;
  }
  kind_ = other.kind_;
}

[[gnu::always_inline]] inline void TokenTree::construct_from(TokenTree&& other) noexcept {
  switch (other.kind_) {
    case Kind::kGroup:
      new (&u_.group) Group(std::move(other.u_.group));
      break;
    case Kind::kIdent:
      new (&u_.ident) Ident(std::move(other.u_.ident));
      break;
    case Kind::kPunct:
      new (&u_.punct) Punct(other.u_.punct);
      break;
    case Kind::kLiteral:
      new (&u_.literal) Literal(std::move(other.u_.literal));
      break;
  }
  kind_ = other.kind_;
}

[[gnu::always_inline]] inline void TokenTree::destroy() noexcept {
  switch (kind_) {
    case Kind::kGroup:
      u_.group.~Group();
      break;
    case Kind::kIdent:
      u_.ident.~Ident();
      break;
    case Kind::kPunct:
      break;
    case Kind::kLiteral:
      u_.literal.~Literal();
      break;
  }
}

TokenTree::TokenTree() : kind_(Kind::kGroup) { new (&u_.group) Group(); }
TokenTree::TokenTree(Group&& group) : kind_(Kind::kGroup) {
  new (&u_.group) Group(std::move(group));
}
TokenTree::TokenTree(const Group& group) : kind_(Kind::kGroup) { new (&u_.group) Group(group); }
TokenTree::TokenTree(Ident&& ident) : kind_(Kind::kIdent) {
  new (&u_.ident) Ident(std::move(ident));
}
TokenTree::TokenTree(const Ident& ident) : kind_(Kind::kIdent) { new (&u_.ident) Ident(ident); }
TokenTree::TokenTree(Punct punct) : kind_(Kind::kPunct) { new (&u_.punct) Punct(punct); }
TokenTree::TokenTree(Literal&& literal) : kind_(Kind::kLiteral) {
  new (&u_.literal) Literal(std::move(literal));
}
TokenTree::TokenTree(const Literal& literal) : kind_(Kind::kLiteral) {
  new (&u_.literal) Literal(literal);
}

TokenTree::TokenTree(const TokenTree& other) { construct_from(other); }
TokenTree::TokenTree(TokenTree&& other) noexcept { construct_from(std::move(other)); }

TokenTree& TokenTree::operator=(const TokenTree& other) {
  if (this != &other) {
    // Copied first: a throwing copy leaves this tree as it was.
    TokenTree copy(other);
    *this = std::move(copy);
  }
  return *this;
}

TokenTree& TokenTree::operator=(TokenTree&& other) noexcept {
  if (this != &other) {
    // Taken out first: `other` may live inside this tree.
    TokenTree taken(std::move(other));
    destroy();
    construct_from(std::move(taken));
  }
  return *this;
}

TokenTree::~TokenTree() { destroy(); }

bool operator==(const TokenTree& a, const TokenTree& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case TokenTree::Kind::kGroup:
      return a.u_.group == b.u_.group;
    case TokenTree::Kind::kIdent:
      return a.u_.ident == b.u_.ident;
    case TokenTree::Kind::kPunct:
      return a.u_.punct == b.u_.punct;
    case TokenTree::Kind::kLiteral:
      return a.u_.literal == b.u_.literal;
  }
  return false;
}

// Most streams the derives build hold a handful of trees: starting at eight
// saves the first few regrowths, each of which moves every tree.
[[gnu::always_inline]] inline void TokenStream::reserve_first() {
  if (trees_.capacity() == 0) trees_.reserve(8);
}

void TokenStream::push(const TokenTree& tree) {
  reserve_first();
  trees_.push_back(tree);
}

void TokenStream::push(TokenTree&& tree) {
  reserve_first();
  trees_.push_back(std::move(tree));
}

void TokenStream::push(Group&& group) {
  reserve_first();
  trees_.emplace_back(std::move(group));
}

void TokenStream::push(Ident&& ident) {
  reserve_first();
  trees_.emplace_back(std::move(ident));
}

void TokenStream::push(const Ident& ident) {
  reserve_first();
  trees_.emplace_back(ident);
}

void TokenStream::push(Punct punct) {
  reserve_first();
  trees_.emplace_back(punct);
}

void TokenStream::push(Literal&& literal) {
  reserve_first();
  trees_.emplace_back(std::move(literal));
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
