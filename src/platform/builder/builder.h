// Builders for generated code. One helper per operator, so that the spacing
// of multi-character operators is written down once, here. Every token made
// here carries the call-site span, or the span the caller gives, which is
// one made by Span::call_site_at for the tokens of one field's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/tokens/flat_stream.h"
#include "platform/tokens/token_stream.h"

namespace opforge::builder {

using tokens::Delimiter;
using tokens::FlatStream;
using tokens::Ident;
using tokens::Span;
using tokens::TokenStream;

// True when `text` is an identifier or keyword (ASCII or Unicode XID), or `_`.
bool is_valid_ident(std::string_view text);

// A new identifier with the call-site span. Panics when `text` is not a
// valid identifier. A leading `r#` makes a raw identifier.
Ident make_ident(std::string_view text);

// Appends a new identifier (see make_ident).
void push_ident(TokenStream& out, std::string_view text, Span span = Span::call_site());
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
void push_lifetime(TokenStream& out, std::string_view name);

// A string literal holding `text`, escaped as Rust source needs it.
void push_str_lit(TokenStream& out, std::string_view text);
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
    read(std::string_view(text, N - 1));
  }

  std::span<const Token> tokens() const { return {tokens_, size_}; }
  // The word of `token`; empty for punctuation.
  [[gnu::always_inline]] std::string_view word(const Token& token) const {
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

  consteval void read(std::string_view text) {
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

// Appends the tokens of `fixed`, each with `span`.
void push_fixed(FlatStream& out, const Fixed& fixed, Span span = Span::call_site());

// The same helpers writing a flat stream. Identifiers are viewed: `ident`
// and `text` must outlive the stream's use (static text, the parsed item,
// or text the stream keeps).
inline void push_ident(FlatStream& out, const Ident& ident) {
  out.push(ident);
}
inline void push_ident(FlatStream& out, const Ident& ident, Span span) {
  out.push_ident(ident.text.view(), ident.raw, span);
}
// A word known to be an identifier, not raw.
inline void push_word(FlatStream& out, std::string_view text,
                                             Span span = Span::call_site()) {
  out.push_ident(text, false, span, /*valid=*/true);
}
// `ch` is one of the characters a punctuation token can hold.
inline void push_punct(FlatStream& out, char ch,
                                              Span span = Span::call_site()) {
  out.push_punct(ch, tokens::Spacing::kAlone, span, /*valid=*/true);
}
void push_str_lit(FlatStream& out, std::string_view text);
void push_int_lit(FlatStream& out, uint64_t value, Span span = Span::call_site());
// Opens a new group with `span` for its delimiters; returns where it
// starts, for close_group.
inline size_t open_group(FlatStream& out, Delimiter delimiter,
                                                Span span = Span::call_site()) {
  return out.open(delimiter, span, span);
}
inline void close_group(FlatStream& out, size_t at,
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
