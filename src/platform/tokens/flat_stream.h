// A token stream in one flat array: what the derives write their output
// into and the host layers send from. Groups are an open entry and a close
// entry around their contents, so writing a group allocates nothing, and a
// run of tokens can be copied as bytes. Token text is viewed, not owned: it
// points into the parsed item, into static text, or into the stream's own
// store of text made while writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/support/inline.h"
#include "platform/support/str.h"
#include "platform/support/vector.h"
#include "platform/tokens/token_stream.h"

namespace opforge::tokens {

// One entry of a flat stream. Trivially copyable.
struct FlatToken {
  enum class Kind : uint8_t { kIdent, kPunct, kLiteral, kOpen, kClose };

  Kind kind = Kind::kPunct;
  // kPunct: the character; kOpen and kClose: the Delimiter; kLiteral: the
  // LitKind.
  uint8_t tag = 0;
  // kPunct: the Spacing; kIdent: 1 for a raw identifier; kLiteral: the
  // number of `#` of a raw string literal.
  uint8_t flag = 0;
  // kIdent and kPunct: true when the text is known to be one the host
  // accepts (the generators' own words), so the host layer need not check.
  bool valid = false;
  // kIdent: the text's size; kLiteral: the symbol's size; kOpen: how many
  // entries after it its kClose is.
  uint32_t size = 0;
  // kIdent: the text; kLiteral: the symbol.
  const char* text = nullptr;
  // kLiteral: the suffix, empty when there is none.
  const char* suffix = nullptr;
  uint32_t suffix_size = 0;
  // The token's span; kOpen: the opening delimiter's; kClose: the closing
  // delimiter's.
  Span span = Span::call_site();
  // kOpen: the whole group's span.
  Span entire = Span::call_site();

  OPFORGE_INLINE Str text_view() const { return {text, size}; }
  OPFORGE_INLINE Str suffix_view() const { return {suffix, suffix_size}; }
  OPFORGE_INLINE bool is_punct(char ch) const {
    return kind == Kind::kPunct && tag == static_cast<uint8_t>(ch);
  }
};

// The entry of a literal, viewing its symbol and suffix.
inline FlatToken flat_literal(const Literal& literal) {
  return FlatToken{.kind = FlatToken::Kind::kLiteral,
                   .tag = static_cast<uint8_t>(literal.kind),
                   .flag = literal.raw_hashes,
                   .size = static_cast<uint32_t>(literal.symbol.size()),
                   .text = literal.symbol.data(),
                   .suffix = literal.suffix.data(),
                   .suffix_size = static_cast<uint32_t>(literal.suffix.size()),
                   .span = literal.span};
}

// A flat token stream. Entries are appended in order; a group is opened,
// filled and closed. Text handed in must outlive the stream's use, or be
// stored with `keep`.
class FlatStream {
 public:
  FlatStream() noexcept = default;
  // Starts with the room for `capacity` entries at `room`, which the caller
  // keeps and which must outlive this stream and any stream moved from it;
  // the stream takes room of its own only beyond it. A derive's output
  // nearly always fits in room on the caller's stack.
  FlatStream(FlatToken* room, size_t capacity) noexcept
      : data_(room), capacity_(capacity), given_(room) {}
  FlatStream(FlatStream&& other) noexcept;
  FlatStream& operator=(FlatStream&& other) noexcept;
  FlatStream(const FlatStream&) = delete;
  FlatStream& operator=(const FlatStream&) = delete;
  ~FlatStream();

  OPFORGE_INLINE bool empty() const { return size_ == 0; }
  OPFORGE_INLINE size_t size() const { return size_; }
  OPFORGE_INLINE const FlatToken& operator[](size_t i) const { return data_[i]; }
  OPFORGE_INLINE FlatToken& operator[](size_t i) { return data_[i]; }
  OPFORGE_INLINE const FlatToken* begin() const { return data_; }
  OPFORGE_INLINE const FlatToken* end() const { return data_ + size_; }

  // Appends one entry and returns it, for the caller to fill.
  OPFORGE_INLINE FlatToken& add() {
    if (size_ == capacity_) grow(size_ + 1);
    return data_[size_++];
  }
  OPFORGE_INLINE void push(const FlatToken& token) { add() = token; }
  // Appends `n` entries and returns the first, for the caller to fill.
  OPFORGE_INLINE FlatToken* extend(size_t n) {
    if (capacity_ - size_ < n) grow(size_ + n);
    FlatToken* at = data_ + size_;
    size_ += n;
    return at;
  }
  OPFORGE_INLINE void push_ident(Str text, bool raw, Span span, bool valid = false) {
    FlatToken& t = add();
    t.kind = FlatToken::Kind::kIdent;
    t.flag = static_cast<uint8_t>(raw ? 1 : 0);
    t.valid = valid;
    t.size = static_cast<uint32_t>(text.size());
    t.text = text.data();
    t.span = span;
  }
  OPFORGE_INLINE void push_punct(char ch, Spacing spacing, Span span,
                                 bool valid = false) {
    FlatToken& t = add();
    t.kind = FlatToken::Kind::kPunct;
    t.tag = static_cast<uint8_t>(ch);
    t.flag = static_cast<uint8_t>(spacing);
    t.valid = valid;
    t.span = span;
  }
  // An unsuffixed literal viewing `symbol`.
  void push_literal(LitKind kind, Str symbol, Span span) {
    FlatToken& t = add();
    t = FlatToken{.kind = FlatToken::Kind::kLiteral,
                  .tag = static_cast<uint8_t>(kind),
                  .flag = 0,
                  .size = static_cast<uint32_t>(symbol.size()),
                  .text = symbol.data(),
                  .span = span};
  }
  // Views `ident`'s text, which must outlive the stream's use.
  OPFORGE_INLINE void push(const Ident& ident) {
    push_ident(ident.text.view(), ident.raw, ident.span);
  }
  OPFORGE_INLINE void push(const Punct& punct) {
    push_punct(punct.ch, punct.spacing, punct.span);
  }
  // Views `literal`'s texts, which must outlive the stream's use.
  void push(const Literal& literal);
  // Opens a group; returns where it starts, for `close`.
  OPFORGE_INLINE size_t open(Delimiter delimiter, Span open, Span entire) {
    const size_t at = size_;
    FlatToken& t = add();
    t.kind = FlatToken::Kind::kOpen;
    t.tag = static_cast<uint8_t>(delimiter);
    t.size = 0;
    t.span = open;
    t.entire = entire;
    return at;
  }
  // Closes the group opened at `at`.
  OPFORGE_INLINE void close(size_t at, Span close) {
    const uint8_t delimiter = data_[at].tag;
    data_[at].size = static_cast<uint32_t>(size_ - at);
    FlatToken& t = add();
    t.kind = FlatToken::Kind::kClose;
    t.tag = delimiter;
    t.span = close;
  }

  // Appends a copy of entries [first, last) of this stream, which hold
  // whole groups.
  void append_copy(size_t first, size_t last);
  // Views every tree of `stream`, which must outlive the stream's use.
  void append(const TokenStream& stream);
  // Keeps `stream` with this stream and views its trees.
  void append_kept(TokenStream stream);

  // A copy of `text` that lives as long as the stream.
  Str keep(Str text);
  // The same for the parts of a text, joined.
  Str keep(std::initializer_list<Str> parts);

  void reserve(size_t n) {
    if (n > capacity_) grow(n);
  }
  // The entries as token trees, texts copied.
  TokenStream to_stream() const;

 private:
  void grow(size_t at_least);

  // Blocks of text made by `keep`; each starts with the previous block's
  // address.
  struct Block;

  FlatToken* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  // The caller's room, never freed here; null when there is none.
  FlatToken* given_ = nullptr;
  Block* blocks_ = nullptr;
  size_t block_used_ = 0;
  size_t block_size_ = 0;
  Vector<TokenStream> kept_;
};

}  // namespace opforge::tokens
