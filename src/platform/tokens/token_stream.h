// The library's own token model: token streams and token trees, as the
// compiler hands them to a derive and takes them back. It knows nothing of
// the compiler; the bridge converts to and from the host's handles.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/support/inline.h"
#include "platform/support/str.h"
#include "platform/support/string.h"

namespace opforge::tokens {

// Where a token came from. Spans are opaque to the derives: a span received
// from the host goes back to it unchanged, and new tokens carry the call
// site of the derive.
class Span {
 public:
  enum class Kind : uint8_t {
    kCallSite,   // the derive's call site, filled in by the host layer
    kHost,       // a span handle received from the host
    kSynthetic,  // text lexed by this library (tests, the expand tool)
  };

  static constexpr Span call_site() noexcept { return Span(Kind::kCallSite, 0, 0); }
  static constexpr Span host(uint32_t handle) noexcept { return Span(Kind::kHost, handle, 0); }
  // `line` and `column` are 1-based positions in the lexed text.
  static constexpr Span synthetic(uint32_t line, uint32_t column) noexcept {
    return Span(Kind::kSynthetic, line, column);
  }
  // The call site's name resolution at the place of `where`, as the host's
  // `Span::call_site().located_at(where)`: names resolve as in generated
  // code, and errors point at `where`.
  static constexpr Span call_site_at(Span where) noexcept {
    if (where.kind_ == Kind::kCallSite) return call_site();
    where.at_call_site_ = true;
    return where;
  }

  OPFORGE_INLINE constexpr Kind kind() const { return kind_; }
  OPFORGE_INLINE constexpr bool is_call_site() const { return kind_ == Kind::kCallSite; }
  // True for a span made by call_site_at: the place is the host's (or the
  // lexed text's), the resolution the call site's.
  OPFORGE_INLINE constexpr bool at_call_site() const { return at_call_site_; }
  // The host's handle; meaningful for kHost spans only.
  OPFORGE_INLINE constexpr uint32_t handle() const { return a_; }
  // Position in the lexed text; meaningful for kSynthetic spans only.
  constexpr uint32_t line() const { return a_; }
  constexpr uint32_t column() const { return b_; }

  friend constexpr bool operator==(const Span&, const Span&) = default;

 private:
  constexpr Span(Kind kind, uint32_t a, uint32_t b) noexcept : kind_(kind), a_(a), b_(b) {}

  Kind kind_;
  bool at_call_site_ = false;
  uint32_t a_;
  uint32_t b_;
};

// Whether a punctuation character forms one operator with the next one, as
// the first characters of `::`, `->` and `=>` do.
enum class Spacing : uint8_t { kAlone, kJoint };

enum class Delimiter : uint8_t {
  kParenthesis,  // ( ... )
  kBrace,        // { ... }
  kBracket,      // [ ... ]
  kNone,         // invisible, as around a fragment captured by macro_rules!
};

// The text of an identifier or literal. Short text, which is nearly every name, is
// kept inside the value, so that copying a token copies bytes and
// allocates nothing; longer text is kept on the heap.
class Text {
 public:
  OPFORGE_INLINE Text() noexcept { rep_.bytes[kTag] = 0; }
  Text(Str text);
  Text(const char* text) : Text(Str(text)) {}
  // A String, std::string or std::string_view.
  template <class S>
    requires(std::is_convertible_v<const S&, Str> &&
             !std::is_convertible_v<const S&, const char*> && !std::is_same_v<S, Text>)
  Text(const S& text) : Text(Str(text)) {}
  OPFORGE_INLINE Text(const Text& other) {
    if (other.on_heap()) {
      copy_to_heap(other.view());
    } else {
      rep_ = other.rep_;
    }
  }
  OPFORGE_INLINE Text(Text&& other) noexcept : rep_(other.rep_) {
    other.rep_.bytes[kTag] = 0;
  }
  // Inline for the usual short texts: the bytes are copied as they are.
  OPFORGE_INLINE Text& operator=(const Text& other) {
    if (!on_heap() && !other.on_heap()) {
      rep_ = other.rep_;
      return *this;
    }
    return assign_slow(other);
  }
  OPFORGE_INLINE Text& operator=(Text&& other) noexcept {
    if (this != &other) {
      if (on_heap()) free_heap();
      rep_ = other.rep_;
      other.rep_.bytes[kTag] = 0;
    }
    return *this;
  }
  OPFORGE_INLINE ~Text() {
    if (on_heap()) free_heap();
  }

  OPFORGE_INLINE const char* data() const {
    return on_heap() ? heap_data() : rep_.bytes;
  }
  OPFORGE_INLINE size_t size() const {
    return on_heap() ? heap_size() : static_cast<uint8_t>(rep_.bytes[kTag]);
  }
  // The longest text kept inside the value; a longer one is on the heap.
  static constexpr size_t kInlineSize = 23;
  // A text of at most 16 bytes, copied with a few word moves, no call.
  OPFORGE_INLINE static Text short_text(const char* text, size_t size) {
    Text t;
    char* to = t.rep_.bytes;
    if (size >= 8) {
      uint64_t a, b;
      std::memcpy(&a, text, 8);
      std::memcpy(&b, text + size - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + size - 8, &b, 8);
    } else if (size >= 4) {
      uint32_t a, b;
      std::memcpy(&a, text, 4);
      std::memcpy(&b, text + size - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + size - 4, &b, 4);
    } else if (size != 0) {
      to[0] = text[0];
      to[size / 2] = text[size / 2];
      to[size - 1] = text[size - 1];
    }
    t.rep_.bytes[kTag] = static_cast<char>(size);
    return t;
  }

  bool empty() const { return size() == 0; }
  OPFORGE_INLINE Str view() const { return {data(), size()}; }
  // A std::string or std::string_view of the text; a Str views a Text
  // through its own constructor.
  template <str_detail::FromPointerAndSize S>
  operator S() const {
    return S(data(), size());
  }
  String str() const { return String(view()); }

  // Sizes first: the parser asks whether a name is one keyword or
  // another at nearly every token, and most answers are a size apart.
  OPFORGE_INLINE friend bool operator==(const Text& a, Str b) {
    const size_t size = a.size();
    return size == b.size() && (size == 0 || std::memcmp(a.data(), b.data(), size) == 0);
  }
  friend bool operator==(const Text& a, const Text& b) { return a == b.view(); }
  friend bool operator==(const Text& a, const char* b) { return a == Str(b); }
  template <class S>
    requires(std::is_convertible_v<const S&, Str> && !std::is_same_v<S, Text>)
  friend bool operator==(const Text& a, const S& b) {
    return a.view() == Str(b);
  }

 private:
  // Inline: the text in bytes[0..23), its length in the tag byte. On the
  // heap: a pointer and a length in the first 16 bytes, kOnHeap in the tag.
  static constexpr size_t kTag = kInlineSize;
  static constexpr char kOnHeap = static_cast<char>(0xff);

  OPFORGE_INLINE bool on_heap() const { return rep_.bytes[kTag] == kOnHeap; }
  OPFORGE_INLINE char* heap_data() const {
    char* data;
    std::memcpy(&data, rep_.bytes, sizeof data);
    return data;
  }
  OPFORGE_INLINE size_t heap_size() const {
    size_t size;
    std::memcpy(&size, rep_.bytes + sizeof(char*), sizeof size);
    return size;
  }
  void copy_to_heap(Str text);
  Text& assign_slow(const Text& other);
  void free_heap() noexcept;

  // Trivially copyable: an inline text is copied as these bytes.
  struct Rep {
    alignas(8) char bytes[24];
  };
  Rep rep_;
};

// An identifier or keyword. `text` never holds the `r#` of a raw identifier;
// `raw` says whether it was written with one.
struct Ident {
  Text text;
  bool raw = false;
  Span span = Span::call_site();

  friend bool operator==(const Ident&, const Ident&) = default;
};

// One punctuation character.
struct Punct {
  char ch = 0;
  Spacing spacing = Spacing::kAlone;
  Span span = Span::call_site();

  OPFORGE_INLINE bool joint() const { return spacing == Spacing::kJoint; }
  friend bool operator==(const Punct&, const Punct&) = default;
};

enum class LitKind : uint8_t {
  kByte,        // b'x'
  kChar,        // 'x'
  kInteger,     // 1, 0x1f, 1u8
  kFloat,       // 1.0, 1e3, 2.5f32
  kStr,         // "x"
  kStrRaw,      // r#"x"#
  kByteStr,     // b"x"
  kByteStrRaw,  // br#"x"#
  kCStr,        // c"x"
  kCStrRaw,     // cr#"x"#
  kErr,         // a literal the host could not read
};

// A literal as the host models it: `symbol` is the text between the quotes
// (escapes as written) or the number without its suffix.
struct Literal {
  LitKind kind = LitKind::kInteger;
  Text symbol;
  Text suffix;            // empty when there is none
  uint8_t raw_hashes = 0; // the number of `#` of a raw string literal
  Span span = Span::call_site();

  friend bool operator==(const Literal&, const Literal&) = default;
};

// A literal as it is written in source: `"a\n"`, `r#"x"#`, `b'a'`, `1u8`.
String literal_source(const Literal& literal);

// True for the characters a punctuation token can hold: those that form
// operators, and the `'` that starts a lifetime.
OPFORGE_INLINE constexpr bool is_punct_char(char c) {
  switch (c) {
    case '=': case '<': case '>': case '!': case '~': case '+': case '-': case '*':
    case '/': case '%': case '^': case '&': case '|': case '@': case '.': case ',':
    case ';': case ':': case '#': case '$': case '?': case '\'':
      return true;
    default:
      return false;
  }
}

// False for the words that cannot be written with `r#`: `_` and the path
// roots `self`, `Self`, `super`, `crate` and `$crate`.
constexpr bool can_be_raw(Str word) {
  return word != "_" && word != "self" && word != "Self" && word != "super" && word != "crate" &&
         word != "$crate";
}

class TokenTree;
struct Group;

// How deep groups may nest in a stream the library takes in, from the
// compiler or from text: deeper input is refused, with a panic or an error,
// as it is read, so every walk over a tree (copies, destruction, the parser)
// stays well within the compiler thread's stack. rustc's own default
// recursion limit for nested types is 128, and its expression parser runs
// out of stack near 1,100 levels of parentheses.
inline constexpr size_t kMaxNesting = 256;
// What refusing such input says, wherever it is read.
inline constexpr Str kTooDeeplyNested = "too deeply nested: more than 256 levels of delimiters";
static_assert(kMaxNesting == 256, "kTooDeeplyNested names the limit");

// An ordered sequence of token trees, in one buffer of its own.
class TokenStream {
 public:
  TokenStream() noexcept = default;
  TokenStream(const TokenStream& other);
  TokenStream(TokenStream&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  TokenStream& operator=(const TokenStream& other);
  TokenStream& operator=(TokenStream&& other) noexcept;
  ~TokenStream();

  using iterator = TokenTree*;
  using const_iterator = const TokenTree*;

  OPFORGE_INLINE bool empty() const { return size_ == 0; }
  OPFORGE_INLINE size_t size() const { return size_; }
  const TokenTree& operator[](size_t i) const;
  TokenTree& operator[](size_t i);
  const TokenTree& back() const;
  TokenTree& back();

  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();
  OPFORGE_INLINE const TokenTree* data() const { return data_; }
  OPFORGE_INLINE TokenTree* data() { return data_; }

  void push(const TokenTree& tree);
  void push(TokenTree&& tree);
  // Each builds its tree in place, saving the move of a whole tree.
  void push(Group&& group);
  void push(Ident&& ident);
  void push(const Ident& ident);
  void push(Punct punct);
  void push(Literal&& literal);
  // Appends a copy of every tree of `other`.
  void append(const TokenStream& other);
  // Appends the trees of `other`, moving them.
  void append(TokenStream&& other);
  void reserve(size_t n);
  // Removes the trees from position `size` on.
  void truncate(size_t size) noexcept;
  // Views the `size` trees at `trees` (size > 0) in place of its own, which
  // it must not have: the trees must outlive this stream and every copy
  // of its texts. Reading a borrowed stream reads them; a copy of it owns
  // its trees, and a change first copies them into room of its own.
  OPFORGE_INLINE void borrow(const TokenTree* trees, size_t size) noexcept {
    data_ = const_cast<TokenTree*>(trees);
    size_ = size;
  }

  friend bool operator==(const TokenStream&, const TokenStream&);

 private:
  // Room for at least one more tree: most streams the derives build hold a
  // handful, so the first room is for eight.
  // Pushes `value`, which may live in this stream.
  template <class T>
  void push_kept(T&& value);
  void grow();
  void grow_to(size_t capacity);
  // Copies borrowed trees into room for `capacity`.
  void own_borrowed(size_t capacity);
  void reserve_more(size_t n);

  // A stream with trees and no capacity borrows them.
  TokenTree* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A delimited group and its contents. `open`, `close` and `entire` are the
// spans of the two delimiters and of the whole group.
struct Group {
  Delimiter delimiter = Delimiter::kParenthesis;
  TokenStream stream;
  Span open = Span::call_site();
  Span close = Span::call_site();
  Span entire = Span::call_site();

  friend bool operator==(const Group&, const Group&) = default;
};

// One token tree: a group, an identifier, a punctuation character or a
// literal. A tagged union rather than a std::variant: every file walks
// trees, and the variant's machinery cost each of them compile time and,
// where the compiler does not inline it, run time.
class TokenTree {
 public:
  enum class Kind : uint8_t { kGroup, kIdent, kPunct, kLiteral };

  // An empty parenthesised group.
  TokenTree();
  TokenTree(Group&& group);
  TokenTree(const Group& group);
  TokenTree(Ident&& ident);
  TokenTree(const Ident& ident);
  TokenTree(Punct punct);
  TokenTree(Literal&& literal);
  TokenTree(const Literal& literal);
  TokenTree(const TokenTree& other);
  TokenTree(TokenTree&& other) noexcept;
  TokenTree& operator=(const TokenTree& other);
  TokenTree& operator=(TokenTree&& other) noexcept;
  ~TokenTree();

  OPFORGE_INLINE Kind kind() const { return kind_; }

  OPFORGE_INLINE const Group* group() const { return kind_ == Kind::kGroup ? &u_.group : nullptr; }
  OPFORGE_INLINE const Ident* ident() const { return kind_ == Kind::kIdent ? &u_.ident : nullptr; }
  OPFORGE_INLINE const Punct* punct() const { return kind_ == Kind::kPunct ? &u_.punct : nullptr; }
  OPFORGE_INLINE const Literal* literal() const { return kind_ == Kind::kLiteral ? &u_.literal : nullptr; }
  OPFORGE_INLINE Group* group() { return kind_ == Kind::kGroup ? &u_.group : nullptr; }
  OPFORGE_INLINE Ident* ident() { return kind_ == Kind::kIdent ? &u_.ident : nullptr; }
  OPFORGE_INLINE Punct* punct() { return kind_ == Kind::kPunct ? &u_.punct : nullptr; }
  OPFORGE_INLINE Literal* literal() { return kind_ == Kind::kLiteral ? &u_.literal : nullptr; }

  // True for the punctuation character `ch`.
  OPFORGE_INLINE bool is_punct(char ch) const {
    const Punct* p = punct();
    return p != nullptr && p->ch == ch;
  }
  // True for the identifier or keyword `text` written without `r#`.
  OPFORGE_INLINE bool is_keyword(Str text) const {
    const Ident* i = ident();
    return i != nullptr && !i->raw && i->text == text;
  }

  // The span of the tree (a group's entire span).
  OPFORGE_INLINE Span span() const {
    switch (kind_) {
      case Kind::kGroup:
        return u_.group.entire;
      case Kind::kIdent:
        return u_.ident.span;
      case Kind::kPunct:
        return u_.punct.span;
      case Kind::kLiteral:
        return u_.literal.span;
    }
    return Span::call_site();
  }

  friend bool operator==(const TokenTree& a, const TokenTree& b);

  // Trees made in place at `slot`, which holds nothing yet, for readers
  // that fill room of their own: no tree is built and then moved.
  OPFORGE_INLINE static void make_punct(TokenTree* slot, char ch, Spacing spacing,
                                        Span span) {
    Punct* p = new (&slot->u_.punct) Punct;
    p->ch = ch;
    p->spacing = spacing;
    p->span = span;
    slot->kind_ = Kind::kPunct;
  }
  // `text` as it is, kept inside the tree when short.
  OPFORGE_INLINE static void make_ident(TokenTree* slot, const char* text, size_t size,
                                        bool raw, Span span) {
    Ident* i = new (&slot->u_.ident)
        Ident{size <= 16 ? Text::short_text(text, size) : Text(Str(text, size))};
    i->raw = raw;
    i->span = span;
    slot->kind_ = Kind::kIdent;
  }
  // A group with an empty stream.
  OPFORGE_INLINE static Group* make_group(TokenTree* slot, Delimiter delimiter, Span open,
                                          Span close, Span entire);

 private:
  // Streams destroy their trees with destroy() inlined.
  friend class TokenStream;

  // Copies `other`, or for an rvalue takes its contents, into this tree's
  // storage, which holds nothing yet.
  void construct_from(const TokenTree& other);
  void construct_from(TokenTree&& other) noexcept;
  void destroy() noexcept;

  union Storage {
    Storage() {}
    ~Storage() {}
    Group group;
    Ident ident;
    Punct punct;
    Literal literal;
  } u_;
  Kind kind_;
};

OPFORGE_INLINE inline Group* TokenTree::make_group(TokenTree* slot, Delimiter delimiter,
                                                   Span open, Span close, Span entire) {
  Group* g = new (&slot->u_.group) Group;
  g->delimiter = delimiter;
  g->open = open;
  g->close = close;
  g->entire = entire;
  slot->kind_ = Kind::kGroup;
  return g;
}

// TokenStream's members that need TokenTree complete.
OPFORGE_INLINE inline const TokenTree& TokenStream::operator[](size_t i) const {
  return data_[i];
}
OPFORGE_INLINE inline TokenTree& TokenStream::operator[](size_t i) { return data_[i]; }
OPFORGE_INLINE inline const TokenTree& TokenStream::back() const {
  return data_[size_ - 1];
}
OPFORGE_INLINE inline TokenTree& TokenStream::back() { return data_[size_ - 1]; }
OPFORGE_INLINE inline TokenStream::const_iterator TokenStream::begin() const {
  return data_;
}
OPFORGE_INLINE inline TokenStream::const_iterator TokenStream::end() const {
  return data_ + size_;
}
OPFORGE_INLINE inline TokenStream::iterator TokenStream::begin() { return data_; }
OPFORGE_INLINE inline TokenStream::iterator TokenStream::end() { return data_ + size_; }

}  // namespace opforge::tokens
