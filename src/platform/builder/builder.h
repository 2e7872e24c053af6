// Builders for generated code. One helper per operator, so that the spacing
// of multi-character operators is written down once, here. Every token made
// here carries the call-site span, or the span the caller gives, which is
// one made by Span::call_site_at for the tokens of one field's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/support/inline.h"
#include "platform/support/slice.h"
#include "platform/support/str.h"
#include "platform/tokens/flat_stream.h"
#include "platform/tokens/token_stream.h"

namespace opforge::builder {

using tokens::Delimiter;
using tokens::FlatStream;
using tokens::Ident;
using tokens::Span;
using tokens::TokenStream;

// True when `text` is an identifier or keyword (ASCII or Unicode XID), or `_`.
bool is_valid_ident(Str text);

// A new identifier with the call-site span. Panics when `text` is not a
// valid identifier. A leading `r#` makes a raw identifier.
Ident make_ident(Str text);

// Appends a new identifier (see make_ident).
void push_ident(TokenStream& out, Str text, Span span = Span::call_site());
// Appends a copy of `ident`, span included.
void push_ident(TokenStream& out, const Ident& ident);
// Appends a copy of `ident` with `span` in place of its own.
void push_ident(TokenStream& out, const Ident& ident, Span span);

// Appends one punctuation character, marked alone.
void push_punct(TokenStream& out, char ch, Span span = Span::call_site());
// `::`, `->`, `=>`: the first character joined, the second alone.
void push_colon2(TokenStream& out, Span span = Span::call_site());
void push_rarrow(TokenStream& out);
void push_fat_arrow(TokenStream& out);
// A lifetime such as `'static`: a joined `'` followed by the identifier.
void push_lifetime(TokenStream& out, Str name);

// A string literal holding `text`, escaped as Rust source needs it.
void push_str_lit(TokenStream& out, Str text);
// An unsuffixed decimal integer literal.
void push_int_lit(TokenStream& out, uint64_t value, Span span = Span::call_site());

// Appends a new group holding `inner`.
void push_group(TokenStream& out, Delimiter delimiter, TokenStream inner,
                Span span = Span::call_site());
// Appends a new empty group and returns its stream, for the caller to fill
// before `out` changes again.
TokenStream& push_group(TokenStream& out, Delimiter delimiter, Span span = Span::call_site());
// Appends a copy of every tree of `stream`.
void push_stream(TokenStream& out, const TokenStream& stream);

// A run of fixed words and operators, read when the program is compiled
// from text as it would be written in Rust: `"::core::ops::"`,
// `"type Output ="`, `"&'static str"`. Words are ASCII identifiers or
// keywords; each other character is one punctuation token, joined to the
// next when another operator character follows it with no space between
// (the `::` of `::core` joined then alone, as push_colon2 makes it), and a
// `'` is joined to the word it starts. Groups are not written here. Text
// that does not read so does not compile.
class Fixed {
 public:
  // One token: a word of the text (`size` bytes from `offset`), or, when
  // `size` is 0, the punctuation character `ch`. Four bytes, so that the
  // run a call passes is small to set up at every optimisation level.
  struct Token {
    uint8_t offset = 0;
    uint8_t size = 0;
    char ch = 0;
    tokens::Spacing spacing = tokens::Spacing::kAlone;
  };

  template <size_t N>
  consteval Fixed(const char (&text)[N]) : text_(text) {
    static_assert(N - 1 <= 255, "a fixed run's words are addressed by one byte");
    read(Str(text, N - 1));
  }

  Slice<const Token> tokens() const { return {tokens_, size_}; }
  // The word of `token`; empty for punctuation.
  OPFORGE_INLINE Str word(const Token& token) const {
    return {text_ + token.offset, token.size};
  }

 private:
  static constexpr size_t kMaxTokens = 16;

  static consteval bool word_char(char c, bool first) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (!first && c >= '0' && c <= '9');
  }

  consteval void add(Token token) {
    if (size_ == kMaxTokens) throw "too many tokens in one fixed run";
    tokens_[size_++] = token;
  }

  consteval void read(Str text) {
    size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == ' ') {
        ++i;
      } else if (word_char(c, true)) {
        size_t end = i + 1;
        while (end < text.size() && word_char(text[end], false)) ++end;
        add(Token{.offset = static_cast<uint8_t>(i), .size = static_cast<uint8_t>(end - i)});
        i = end;
      } else if (c == '\'') {
        if (i + 1 == text.size() || !word_char(text[i + 1], true)) throw "a `'` starts a lifetime";
        add(Token{.ch = c, .spacing = tokens::Spacing::kJoint});
        ++i;
      } else if (tokens::is_punct_char(c)) {
        const bool joint = i + 1 < text.size() && text[i + 1] != '\'' &&
                           tokens::is_punct_char(text[i + 1]);
        add(Token{.ch = c, .spacing = joint ? tokens::Spacing::kJoint : tokens::Spacing::kAlone});
        ++i;
      } else {
        throw "not a word or an operator character";
      }
    }
  }

  const char* text_;
  Token tokens_[kMaxTokens] = {};
  uint8_t size_ = 0;
};

// Appends the tokens of `fixed`, each with `span`.
void push_fixed(TokenStream& out, const Fixed& fixed, Span span = Span::call_site());

// The text of a code run (see push_code), held by value so that it can be
// a template argument.
template <size_t N>
struct CodeText {
  char chars[N] = {};
  consteval CodeText(const char (&text)[N]) {
    for (size_t i = 0; i < N; ++i) chars[i] = text[i];
  }
};

// The argument for a `$` of a code run that stands for an unsuffixed
// integer literal, its digits viewed.
struct IntLit {
  Str digits;
};

namespace code {

using tokens::FlatToken;

// The entries a code run appends, worked out when the program is compiled.
struct Shape {
  static constexpr size_t kMax = 48;
  FlatToken entries[kMax] = {};
  uint8_t holes[kMax] = {};
  size_t count = 0;
  size_t hole_count = 0;
  // The group the run leaves open, if any: the entry of its opening.
  size_t open = 0;
};

consteval bool word_char(char c, bool first) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (!first && c >= '0' && c <= '9');
}

// An operator character of a run; `$` marks a hole instead.
consteval bool op_char(char c) { return c != '$' && tokens::is_punct_char(c); }

consteval Shape read(const char* text, size_t size) {
  Shape shape;
  size_t opens[8] = {};
  size_t depth = 0;
  const auto add = [&](FlatToken token) {
    if (shape.count == Shape::kMax) throw "too many tokens in one code run";
    shape.entries[shape.count++] = token;
  };
  size_t i = 0;
  while (i < size) {
    const char c = text[i];
    const auto delimiter = c == '(' || c == ')'   ? tokens::Delimiter::kParenthesis
                           : c == '[' || c == ']' ? tokens::Delimiter::kBracket
                                                  : tokens::Delimiter::kBrace;
    if (c == ' ') {
      ++i;
    } else if (word_char(c, true)) {
      size_t end = i + 1;
      while (end < size && word_char(text[end], false)) ++end;
      add(FlatToken{.kind = FlatToken::Kind::kIdent,
                    .valid = true,
                    .size = static_cast<uint32_t>(end - i),
                    .text = text + i});
      i = end;
    } else if (c == '$') {
      shape.holes[shape.hole_count++] = static_cast<uint8_t>(shape.count);
      add(FlatToken{.kind = FlatToken::Kind::kIdent, .valid = true});
      ++i;
    } else if (c == '(' || c == '[' || c == '{') {
      if (depth == 8) throw "groups nest too deep in one code run";
      opens[depth++] = shape.count;
      add(FlatToken{.kind = FlatToken::Kind::kOpen, .tag = static_cast<uint8_t>(delimiter)});
      ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) throw "a code run closes only the groups it opens";
      const size_t at = opens[--depth];
      if (shape.entries[at].tag != static_cast<uint8_t>(delimiter)) throw "mismatched delimiters";
      shape.entries[at].size = static_cast<uint32_t>(shape.count - at);
      add(FlatToken{.kind = FlatToken::Kind::kClose, .tag = static_cast<uint8_t>(delimiter)});
      ++i;
    } else if (c == '\'') {
      if (i + 1 == size || !word_char(text[i + 1], true)) throw "a `'` starts a lifetime";
      add(FlatToken{.kind = FlatToken::Kind::kPunct,
                    .tag = static_cast<uint8_t>(c),
                    .flag = static_cast<uint8_t>(tokens::Spacing::kJoint),
                    .valid = true});
      ++i;
    } else if (op_char(c)) {
      const bool joint = i + 1 < size && text[i + 1] != '\'' && op_char(text[i + 1]);
      add(FlatToken{.kind = FlatToken::Kind::kPunct,
                    .tag = static_cast<uint8_t>(c),
                    .flag = static_cast<uint8_t>(joint ? tokens::Spacing::kJoint
                                                       : tokens::Spacing::kAlone),
                    .valid = true});
      ++i;
    } else {
      throw "not a word, an operator character, a delimiter or a hole";
    }
  }
  if (depth > 1) throw "a code run leaves at most one group open";
  shape.open = depth == 1 ? opens[0] : shape.count;
  return shape;
}

// A run's entries and holes, one copy in the program for each text.
template <CodeText T>
struct Run {
  static constexpr Shape shape = read(T.chars, sizeof(T.chars) - 1);
  static constexpr size_t count = shape.count;
  static constexpr size_t open = shape.open;
  static constexpr size_t hole_count = shape.hole_count;
  // A run without holes keeps one unused place.
  struct Entries {
    FlatToken at[count];
  };
  struct Holes {
    uint8_t at[hole_count == 0 ? 1 : hole_count];
  };
  static constexpr Entries entries = [] {
    Entries a{};
    for (size_t i = 0; i < count; ++i) a.at[i] = shape.entries[i];
    return a;
  }();
  static constexpr Holes holes = [] {
    Holes a{};
    for (size_t i = 0; i < hole_count; ++i) a.at[i] = shape.holes[i];
    return a;
  }();
};

// A word of the generator's own: the run's span, known valid.
OPFORGE_INLINE inline void fill(FlatToken& t, Str word) {
  t.size = static_cast<uint32_t>(word.size());
  t.text = word.data();
}
// An identifier of the item: its own text, rawness and span.
OPFORGE_INLINE inline void fill(FlatToken& t, const Ident& ident) {
  t.flag = static_cast<uint8_t>(ident.raw ? 1 : 0);
  t.valid = false;
  t.size = static_cast<uint32_t>(ident.text.size());
  t.text = ident.text.data();
  t.span = ident.span;
}
OPFORGE_INLINE inline void fill(FlatToken& t, IntLit literal) {
  t.kind = FlatToken::Kind::kLiteral;
  t.tag = static_cast<uint8_t>(tokens::LitKind::kInteger);
  t.valid = false;
  t.size = static_cast<uint32_t>(literal.digits.size());
  t.text = literal.digits.data();
}

// Gives every entry of a run `span` (a group's whole span too).
void respan(FlatToken* entries, size_t count, Span span);

}  // namespace code

// Appends the run of code `T` with every token at `span`: words and
// operators as push_fixed reads them, groups whose delimiters the text
// writes, and a `$` for each of `holes` in order, which is a word of the
// generator's (Str, at `span`), an identifier of the item
// (Ident, its own span kept) or an integer literal (IntLit). The run is
// worked out when the program is compiled and appended as one copy of its
// entries. A run may leave one group open; its position is returned, for
// close_group.
template <CodeText T, class... Holes>
OPFORGE_INLINE inline size_t push_code_at(FlatStream& out, Span span,
                                          const Holes&... holes) {
  using R = code::Run<T>;
  static_assert(sizeof...(Holes) == R::hole_count, "one argument for each `$` of the run");
  const size_t base = out.size();
  tokens::FlatToken* at = out.extend(R::count);
  std::memcpy(static_cast<void*>(at), R::entries.at, sizeof(R::entries.at));
  if (!span.is_call_site()) code::respan(at, R::count, span);
  [[maybe_unused]] const uint8_t* hole = R::holes.at;
  (code::fill(at[*hole++], holes), ...);
  return base + R::open;
}
// The same run at the call site.
template <CodeText T, class... Holes>
OPFORGE_INLINE inline size_t push_code(FlatStream& out, const Holes&... holes) {
  return push_code_at<T>(out, Span::call_site(), holes...);
}

// Appends the tokens of `fixed`, each with `span`.
void push_fixed(FlatStream& out, const Fixed& fixed, Span span = Span::call_site());

// The same helpers writing a flat stream. Identifiers are viewed: `ident`
// and `text` must outlive the stream's use (static text, the parsed item,
// or text the stream keeps).
OPFORGE_INLINE inline void push_ident(FlatStream& out, const Ident& ident) {
  out.push(ident);
}
OPFORGE_INLINE inline void push_ident(FlatStream& out, const Ident& ident,
                                      Span span) {
  out.push_ident(ident.text.view(), ident.raw, span);
}
// A word known to be an identifier, not raw.
OPFORGE_INLINE inline void push_word(FlatStream& out, Str text,
                                     Span span = Span::call_site()) {
  out.push_ident(text, false, span, /*valid=*/true);
}
// `ch` is one of the characters a punctuation token can hold.
OPFORGE_INLINE inline void push_punct(FlatStream& out, char ch,
                                      Span span = Span::call_site()) {
  out.push_punct(ch, tokens::Spacing::kAlone, span, /*valid=*/true);
}
void push_str_lit(FlatStream& out, Str text);
void push_int_lit(FlatStream& out, uint64_t value, Span span = Span::call_site());
// The decimal digits of `value`: static text for one digit, else kept by
// `out`.
Str int_text(FlatStream& out, uint64_t value);
// Opens a new group with `span` for its delimiters; returns where it
// starts, for close_group.
OPFORGE_INLINE inline size_t open_group(FlatStream& out, Delimiter delimiter,
                                        Span span = Span::call_site()) {
  return out.open(delimiter, span, span);
}
OPFORGE_INLINE inline void close_group(FlatStream& out, size_t at,
                                       Span span = Span::call_site()) {
  out.close(at, span);
}
// Views every tree of `stream`.
inline void push_stream(FlatStream& out, const TokenStream& stream) { out.append(stream); }

// Appends `items` separated by single `,` characters, none after the last.
template <class Out, class Range, class Emit>
void push_comma_separated(Out& out, const Range& items, Emit emit) {
  bool first = true;
  for (const auto& item : items) {
    if (!first) push_punct(out, ',');
    first = false;
    emit(out, item);
  }
}

}  // namespace opforge::builder
