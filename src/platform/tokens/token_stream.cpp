/*
 * Stores the texts, trees and streams of the token model and writes literals back as source. A
 * stream holds trees, a group tree holds a stream, and so copying, moving and destroying recurse
 * through the two types. Each stream is in one of three states told apart by its fields: empty
 * without room, borrowing (trees but zero capacity), or owning its buffer. Every change that needs
 * room passes through grow_to, which turns a borrowing stream into an owning one first. Trees are
 * built by placement new into raw storage, so a tree's kind must match the member that was built.
 */
#include "platform/tokens/token_stream.h"

#include <new>
#include <type_traits>
#include <utility>

#include "platform/support/str.h"

namespace opforge::tokens {

Text::Text(Str text) {
  // Up to 23 bytes stay inline, so the tag byte holds 0 to 23 and cannot be mistaken for kOnHeap.
  // An empty text skips the memcpy, since its pointer may be null.
  if (text.size() <= kInlineSize) {
    if (!text.empty()) std::memcpy(rep_.bytes, text.data(), text.size());
    rep_.bytes[kTag] = static_cast<char>(text.size());
  } else {
    copy_to_heap(text);
  }
}

// Overwrites the representation without freeing anything, so it may run only on a Text that holds
// no heap block, as in the constructors.
void Text::copy_to_heap(Str text) {
  char* data = new char[text.size()];
  std::memcpy(data, text.data(), text.size());
  const size_t size = text.size();
  // The pointer goes first and the size right behind it, where heap_data and heap_size read them
  // back; memcpy is used because the bytes are a plain char array.
  std::memcpy(rep_.bytes, &data, sizeof data);
  std::memcpy(rep_.bytes + sizeof data, &size, sizeof size);
  rep_.bytes[kTag] = kOnHeap;
}

void Text::free_heap() noexcept { delete[] heap_data(); }

// Reached when either side is on the heap. The copy is made before the old block is freed, so a
// failed allocation leaves this text unchanged.
Text& Text::assign_slow(const Text& other) {
  if (this != &other) {
    Text copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Makes a copy of `other` in this tree's room, which holds nothing.
OPFORGE_INLINE inline void TokenTree::construct_from(const TokenTree& other) {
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

// The source keeps its kind and an emptied member, so it must still be destroyed by its owner.
OPFORGE_INLINE inline void TokenTree::construct_from(TokenTree&& other) noexcept {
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

// Destroying a group runs its stream's destructor, which comes back here for each tree it owns;
// the depth of the recursion is that of the nesting.
OPFORGE_INLINE inline void TokenTree::destroy() noexcept {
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

// Storage's own constructor starts no member, so each constructor here must build the one that
// kind_ names.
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

void TokenStream::grow() {
  // Without capacity, fewer than 4 trees get room for 8, while a borrowed run of 10 gets 20. An
  // owned buffer doubles, from 8 to 16.
  grow_to(capacity_ == 0 ? (size_ < 4 ? 8 : 2 * size_) : 2 * capacity_);
}

void TokenStream::grow_to(size_t capacity) {
  // Borrowed trees must not be moved out or freed, as the loop and the delete below would do.
  if (capacity_ == 0 && size_ != 0) return own_borrowed(capacity);
  auto* data = static_cast<TokenTree*>(::operator new(capacity * sizeof(TokenTree)));
  // Only the allocation above can throw; tree moves are noexcept, so the trees are never left
  // split between two buffers.
  for (size_t i = 0; i < size_; ++i) {
    new (&data[i]) TokenTree(std::move(data_[i]));
    data_[i].~TokenTree();
  }
  if (data_ != nullptr) ::operator delete(data_);
  data_ = data;
  capacity_ = capacity;
}

// Apart from grow_to, where it would be inlined into every growth.
[[gnu::noinline, gnu::cold]] void TokenStream::own_borrowed(size_t capacity) {
  // The borrowed trees are copied into room of this stream's own, and left
  // as they are.
  TokenStream owned;
  // A request may be smaller than what is borrowed: reserve(2) on 5 borrowed trees still needs
  // room for 5.
  owned.grow_to(capacity < size_ ? size_ : capacity);
  for (size_t i = 0; i < size_; ++i) owned.push(data_[i]);
  data_ = nullptr;
  size_ = 0;
  *this = std::move(owned);
}


// `n` is the total wanted, not an addition. On a borrowing stream any non-zero `n` makes it copy
// its trees.
void TokenStream::reserve(size_t n) {
  if (capacity_ < n) grow_to(n);
}

// Room for `n` more trees, growing as pushes do, so that an append does not
// leave the stream full.
void TokenStream::reserve_more(size_t n) {
  // With 6 trees in room for 8, adding 5 needs 11 and grows to 16; adding 20 needs 26, more than
  // double, and grows to exactly 26.
  const size_t need = size_ + n;
  if (capacity_ >= need) return;
  size_t capacity = capacity_ == 0 ? 8 : 2 * capacity_;
  if (capacity < need) capacity = need;
  grow_to(capacity);
}

void TokenStream::truncate(size_t size) noexcept {
  if (capacity_ == 0) {
    // Borrowed trees are not this stream's to destroy.
    if (size_ > size) size_ = size;
    // A pointer left here with no size and no capacity would look like an owned buffer to grow_to,
    // which would free the lender's room.
    if (size_ == 0) data_ = nullptr;
    return;
  }
  while (size_ > size) data_[--size_].destroy();
}

TokenStream::TokenStream(const TokenStream& other) {
  reserve(other.size_);
  for (const TokenTree& tree : other) push(tree);
}

TokenStream& TokenStream::operator=(const TokenStream& other) {
  if (this != &other) {
    // Copied first: a throwing copy leaves this stream as it was.
    TokenStream copy(other);
    *this = std::move(copy);
  }
  return *this;
}

TokenStream& TokenStream::operator=(TokenStream&& other) noexcept {
  if (this != &other) {
    // Taken out first: `other` may live inside this stream.
    TokenStream taken(std::move(other));
    truncate(0);
    // truncate destroys the trees but keeps an owned buffer, so it is freed here; zero capacity
    // means there is none to free.
    if (capacity_ != 0) ::operator delete(data_);
    data_ = taken.data_;
    size_ = taken.size_;
    capacity_ = taken.capacity_;
    taken.data_ = nullptr;
    taken.size_ = taken.capacity_ = 0;
  }
  return *this;
}

TokenStream::~TokenStream() {
  if (capacity_ == 0) return;  // nothing, or borrowed trees
  truncate(0);
  ::operator delete(data_);
}

// A value pushed from a reference may live in this stream: it is copied
// (or taken) before the trees move to more room.
template <class T>
OPFORGE_INLINE inline void TokenStream::push_kept(T&& value) {
  // The test is `>=` because a borrowing stream has more trees than capacity: with 3 borrowed, 3
  // >= 0 sends the push through grow, which takes ownership first.
  if (size_ >= capacity_) {
    std::decay_t<T> kept(std::forward<T>(value));
    grow();
    new (&data_[size_]) TokenTree(std::move(kept));
  } else {
    new (&data_[size_]) TokenTree(std::forward<T>(value));
  }
  // Counted only once the tree is built, so a throwing copy leaves no half-made tree within the
  // size.
  ++size_;
}

void TokenStream::push(const TokenTree& tree) { push_kept(tree); }
void TokenStream::push(TokenTree&& tree) { push_kept(std::move(tree)); }
void TokenStream::push(Group&& group) { push_kept(std::move(group)); }
void TokenStream::push(const Ident& ident) { push_kept(ident); }
void TokenStream::push(Literal&& literal) { push_kept(std::move(literal)); }

void TokenStream::push(Ident&& ident) {
  if (size_ >= capacity_) grow();  // a bare Ident never lives in a stream
  new (&data_[size_]) TokenTree(std::move(ident));
  ++size_;
}

void TokenStream::push(Punct punct) {
  if (size_ >= capacity_) grow();
  new (&data_[size_]) TokenTree(punct);
  ++size_;
}

void TokenStream::append(const TokenStream& other) {
  if (&other == this) {
    const TokenStream copy(other);
    append(copy);
    return;
  }
  reserve_more(other.size_);
  for (const TokenTree& tree : other) push(tree);
}

void TokenStream::append(TokenStream&& other) {
  // Falling through with the stream itself would end in truncate(0) and empty it; copying first
  // doubles it instead.
  if (&other == this) {
    const TokenStream copy(other);
    append(copy);
    return;
  }
  // An empty stream takes the other's buffer whole. If `other` was borrowing, this stream now
  // borrows too, and the lender must outlive it.
  if (size_ == 0) {
    *this = std::move(other);
    return;
  }
  reserve_more(other.size_);
  if (other.capacity_ == 0) {
    // Borrowed trees are copied, not taken.
    for (const TokenTree& tree : std::as_const(other)) push(tree);
  } else {
    for (TokenTree& tree : other) push(std::move(tree));
  }
  // Destroys the moved-from trees, or just drops the view if they were borrowed. An owned buffer
  // stays with `other` for reuse.
  other.truncate(0);
}

String literal_source(const Literal& literal) {
  const String hashes(literal.raw_hashes, '#');
  String out;
  // The symbol already has its escapes as written in source, so it goes between the quotes
  // unchanged.
  auto quoted = [&](Str prefix, char quote) {
    out.append(prefix);
    out += quote;
    out += literal.symbol;
    out += quote;
  };
  // With prefix `br`, one hash and the symbol `x`, this gives `br#"x"#`; with no hashes it gives
  // `br"x"`.
  auto raw = [&](Str prefix) {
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
  // Applies to every kind: an integer `1` with suffix `u8` becomes `1u8`, and an empty suffix adds
  // nothing.
  out += literal.suffix;
  return out;
}

}  // namespace opforge::tokens
