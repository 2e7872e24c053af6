#include "platform/builder/builder.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/support/message.h"
#include "platform/support/panic.h"
#include "platform/support/unicode.h"

namespace opforge::builder {

using tokens::Group;
using tokens::Literal;
using tokens::LitKind;
using tokens::Punct;
using tokens::Spacing;
using tokens::Span;

bool is_valid_ident(std::string_view text) { return is_identifier(text); }

Ident make_ident(std::string_view text) {
  bool raw = false;
  std::string_view name = text;
  if (name.size() > 2 && name.substr(0, 2) == "r#") {
    raw = true;
    name.remove_prefix(2);
  }
  if (!is_valid_ident(name)) {
    panic(fill("`{}` is not a valid identifier", text));
  }
  return Ident{.text = tokens::Text(name), .raw = raw, .span = Span::call_site()};
}

void push_ident(TokenStream& out, std::string_view text, Span span) {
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

// Off the derives' path, which writes flat streams.
void push_fixed(TokenStream& out, const Fixed& fixed, Span span) {
  for (const Fixed::Token& token : fixed.tokens()) {
    if (token.size == 0) {
      out.push(Punct{.ch = token.ch, .spacing = token.spacing, .span = span});
    } else {
      out.push(Ident{.text = tokens::Text(fixed.word(token)), .raw = false, .span = span});
    }
  }
}

// Flattened: each entry is written in place in the stream, without the
// calls of its helpers at the build script's -Og.
[[gnu::flatten]] void push_fixed(FlatStream& out, const Fixed& fixed, Span span) {
  const std::span<const Fixed::Token> tokens = fixed.tokens();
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

void code::respan(FlatToken* entries, size_t count, Span span) {
  // An entry's span and whole span lie side by side: one copy each.
  static_assert(offsetof(FlatToken, entire) == offsetof(FlatToken, span) + sizeof(Span));
  const Span both[2] = {span, span};
  FlatToken* t = entries;
  FlatToken* const end = entries + count;
  // Four entries a turn: runs are a few to twenty entries long.
  for (; end - t >= 4; t += 4) {
    std::memcpy(static_cast<void*>(&t[0].span), both, sizeof both);
    std::memcpy(static_cast<void*>(&t[1].span), both, sizeof both);
    std::memcpy(static_cast<void*>(&t[2].span), both, sizeof both);
    std::memcpy(static_cast<void*>(&t[3].span), both, sizeof both);
  }
  for (; t != end; ++t) std::memcpy(static_cast<void*>(&t->span), both, sizeof both);
}

void push_str_lit(FlatStream& out, std::string_view text) {
  // Printable ASCII other than `"` and `\` stands between the quotes as
  // it is; only other text needs escaping.
  bool plain = true;
  for (char c : text) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  }
  const std::string_view symbol = plain ? out.keep(text) : out.keep(escape_debug(text));
  out.push_literal(LitKind::kStr, symbol, Span::call_site());
}

std::string_view int_text(FlatStream& out, uint64_t value) {
  // One digit, as nearly every tuple position is, is static text.
  static constexpr std::string_view kDigits = "0123456789";
  if (value < 10) return kDigits.substr(value, 1);
  return out.keep(std::to_string(value));
}

void push_int_lit(FlatStream& out, uint64_t value, Span span) {
  out.push_literal(LitKind::kInteger, int_text(out, value), span);
}

void push_lifetime(TokenStream& out, std::string_view name) {
  out.push(Punct{.ch = '\'', .spacing = Spacing::kJoint});
  push_ident(out, name);
}

void push_str_lit(TokenStream& out, std::string_view text) {
  // The symbol of a string literal is its source text between the quotes,
  // so everything that cannot stand there as written is escaped.
  out.push(Literal{.kind = LitKind::kStr, .symbol = escape_debug(text)});
}

void push_int_lit(TokenStream& out, uint64_t value, Span span) {
  out.push(Literal{.kind = LitKind::kInteger, .symbol = std::to_string(value), .span = span});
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

}  // namespace opforge::builder
