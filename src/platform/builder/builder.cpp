#include "platform/builder/builder.h"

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
  return Ident{.text = std::string(name), .raw = raw, .span = Span::call_site()};
}

void push_ident(TokenStream& out, std::string_view text) { out.push(make_ident(text)); }

void push_ident(TokenStream& out, const Ident& ident) { out.push(ident); }

namespace {

void push_spaced(TokenStream& out, char ch, Spacing spacing) {
  out.push(Punct{.ch = ch, .spacing = spacing, .span = Span::call_site()});
}

}  // namespace

void push_punct(TokenStream& out, char ch) { push_spaced(out, ch, Spacing::kAlone); }

void push_colon2(TokenStream& out) {
  push_spaced(out, ':', Spacing::kJoint);
  push_spaced(out, ':', Spacing::kAlone);
}

void push_rarrow(TokenStream& out) {
  push_spaced(out, '-', Spacing::kJoint);
  push_spaced(out, '>', Spacing::kAlone);
}

void push_fat_arrow(TokenStream& out) {
  push_spaced(out, '=', Spacing::kJoint);
  push_spaced(out, '>', Spacing::kAlone);
}

void push_core_path(TokenStream& out, std::initializer_list<std::string_view> segments) {
  push_colon2(out);
  push_ident(out, "core");
  for (std::string_view segment : segments) {
    push_colon2(out);
    push_ident(out, segment);
  }
}

void push_lifetime(TokenStream& out, std::string_view name) {
  push_spaced(out, '\'', Spacing::kJoint);
  push_ident(out, name);
}

void push_str_lit(TokenStream& out, std::string_view text) {
  // The symbol of a string literal is its source text between the quotes,
  // so everything that cannot stand there as written is escaped.
  out.push(Literal{.kind = LitKind::kStr, .symbol = escape_debug(text)});
}

void push_int_lit(TokenStream& out, uint64_t value) {
  out.push(Literal{.kind = LitKind::kInteger, .symbol = std::to_string(value)});
}

void push_group(TokenStream& out, Delimiter delimiter, TokenStream inner) {
  out.push(Group{.delimiter = delimiter, .stream = std::move(inner)});
}

void push_stream(TokenStream& out, const TokenStream& stream) { out.append(stream); }

}  // namespace opforge::builder
