// The builders that write token trees: the tests and tools build streams
// with them; the derives write flat streams (builder.cpp). Also the flat
// form of push_fixed, which only tests use now (the derives write code runs).
#include "platform/builder/builder.h"


#include "platform/support/message.h"

namespace opforge::builder {

using tokens::Group;
using tokens::Literal;
using tokens::LitKind;
using tokens::Punct;
using tokens::Spacing;
using tokens::Span;

void push_ident(TokenStream& out, Str text, Span span) {
  Ident ident = make_ident(text);
  ident.span = span;
  out.push(std::move(ident));
}

void push_ident(TokenStream& out, const Ident& ident) { out.push(ident); }

void push_ident(TokenStream& out, const Ident& ident, Span span) {
  Ident copy = ident;
  copy.span = span;
  out.push(std::move(copy));
}

void push_punct(TokenStream& out, char ch, Span span) {
  out.push(Punct{.ch = ch, .spacing = Spacing::kAlone, .span = span});
}

void push_colon2(TokenStream& out, Span span) { push_fixed(out, "::", span); }
void push_rarrow(TokenStream& out) { push_fixed(out, "->"); }
void push_fat_arrow(TokenStream& out) { push_fixed(out, "=>"); }

void push_fixed(TokenStream& out, const Fixed& fixed, Span span) {
  for (const Fixed::Token& token : fixed.tokens()) {
    if (token.size == 0) {
      out.push(Punct{.ch = token.ch, .spacing = token.spacing, .span = span});
    } else {
      out.push(Ident{.text = tokens::Text(fixed.word(token)), .raw = false, .span = span});
    }
  }
}

void push_lifetime(TokenStream& out, Str name) {
  out.push(Punct{.ch = '\'', .spacing = Spacing::kJoint});
  push_ident(out, name);
}

void push_str_lit(TokenStream& out, Str text) {
  // The symbol of a string literal is its source text between the quotes,
  // so everything that cannot stand there as written is escaped.
  out.push(Literal{.kind = LitKind::kStr, .symbol = escape_debug(text)});
}

void push_int_lit(TokenStream& out, uint64_t value, Span span) {
  out.push(Literal{.kind = LitKind::kInteger, .symbol = Decimal(value), .span = span});
}

void push_group(TokenStream& out, Delimiter delimiter, TokenStream inner, Span span) {
  out.push(Group{
      .delimiter = delimiter, .stream = std::move(inner), .open = span, .close = span, .entire = span});
}

TokenStream& push_group(TokenStream& out, Delimiter delimiter, Span span) {
  out.push(Group{.delimiter = delimiter, .stream = {}, .open = span, .close = span, .entire = span});
  return out[out.size() - 1].group()->stream;
}

void push_stream(TokenStream& out, const TokenStream& stream) { out.append(stream); }

void push_fixed(FlatStream& out, const Fixed& fixed, Span span) {
  const Slice<const Fixed::Token> tokens = fixed.tokens();
  out.reserve(out.size() + tokens.size());
  // The run's words and characters were checked when it was compiled.
  for (const Fixed::Token& token : tokens) {
    if (token.size == 0) {
      out.push_punct(token.ch, token.spacing, span, /*valid=*/true);
    } else {
      out.push_ident(fixed.word(token), false, span, /*valid=*/true);
    }
  }
}

}  // namespace opforge::builder
