#include "platform/builder/builder.h"

#include <cstddef>
#include <cstring>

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

bool is_valid_ident(Str text) { return is_identifier(text); }

Ident make_ident(Str text) {
  bool raw = false;
  Str name = text;
  if (name.size() > 2 && name.substr(0, 2) == "r#") {
    raw = true;
    name.remove_prefix(2);
  }
  if (!is_valid_ident(name)) {
    panic(fill("`{}` is not a valid identifier", text));
  }
  return Ident{.text = tokens::Text(name), .raw = raw, .span = Span::call_site()};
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

void push_str_lit(FlatStream& out, Str text) {
  // Printable ASCII other than `"` and `\` stands between the quotes as
  // it is; only other text needs escaping.
  bool plain = true;
  for (char c : text) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  }
  const Str symbol = plain ? out.keep(text) : out.keep(escape_debug(text));
  out.push_literal(LitKind::kStr, symbol, Span::call_site());
}

Str int_text(FlatStream& out, uint64_t value) {
  // One digit, as nearly every tuple position is, is static text.
  static constexpr Str kDigits = "0123456789";
  if (value < 10) return kDigits.substr(value, 1);
  return out.keep(Decimal(value));
}

void push_int_lit(FlatStream& out, uint64_t value, Span span) {
  out.push_literal(LitKind::kInteger, int_text(out, value), span);
}

}  // namespace opforge::builder
