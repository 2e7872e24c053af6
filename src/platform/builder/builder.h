// Builders for generated code. One helper per operator, so that the spacing
// of multi-character operators is written down once, here. Every token made
// here carries the call-site span, or the span the caller gives, which is
// one made by Span::call_site_at for the tokens of one field's code.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/tokens/token_stream.h"

namespace opforge::builder {

using tokens::Delimiter;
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
// `::core::a::b...`: an absolute path into the core library.
void push_core_path(TokenStream& out, std::initializer_list<std::string_view> segments,
                    Span span = Span::call_site());
// A lifetime such as `'static`: a joined `'` followed by the identifier.
void push_lifetime(TokenStream& out, std::string_view name);

// A string literal holding `text`, escaped as Rust source needs it.
void push_str_lit(TokenStream& out, std::string_view text);
// An unsuffixed decimal integer literal.
void push_int_lit(TokenStream& out, uint64_t value, Span span = Span::call_site());

// Appends a new group holding `inner`.
void push_group(TokenStream& out, Delimiter delimiter, TokenStream inner,
                Span span = Span::call_site());
// Appends a copy of every tree of `stream`.
void push_stream(TokenStream& out, const TokenStream& stream);

// Appends `items` separated by single `,` characters, none after the last.
template <class Range, class Emit>
void push_comma_separated(TokenStream& out, const Range& items, Emit emit) {
  bool first = true;
  for (const auto& item : items) {
    if (!first) push_punct(out, ',');
    first = false;
    emit(out, item);
  }
}

}  // namespace opforge::builder
