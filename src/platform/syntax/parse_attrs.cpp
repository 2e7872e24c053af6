// Outer attributes and visibilities, and the expectations of single tokens
// the other grammar rules share.
#include "platform/syntax/grammar.h"

namespace opforge::syntax {

using tokens::Delimiter;

namespace {

String quoted(char ch) { return String("`") + ch + "`"; }

// An invisible group made from a `$v:vis` fragment: empty, or exactly one
// visibility.
bool is_visibility_group(const TokenTree& tree, const Cursor& c) {
  if (!is_none_group(tree)) return false;
  Cursor inner(*tree.group(), c);
  if (inner.at_end()) return true;
  if (!inner.is_keyword("pub")) return false;
  Visibility vis;
  return parse_visibility(inner, vis).ok() && inner.at_end();
}

// The parenthesised part of `pub(crate)`, `pub(self)`, `pub(super)` or
// `pub(in path)`. Anything else after `pub` is not part of the visibility:
// in `struct S(pub (u8, u16));` the group is the field's type.
bool is_restriction(const Group& group, const Cursor& c) {
  if (group.delimiter != Delimiter::kParenthesis) return false;
  Cursor inner(group, c);
  if (inner.is_keyword("in")) return true;
  return (inner.is_keyword("crate") || inner.is_keyword("self") || inner.is_keyword("super")) &&
         inner.peek(1) == nullptr;
}

Status parse_restriction(const Group& group, const Cursor& c) {
  Cursor inner(group, c);
  if (inner.is_keyword("in")) {
    inner.bump();
    OPFORGE_TRY(parse_path(inner, PathStyle::kType));
  } else {
    inner.bump();
  }
  return expect_end(inner, ')');
}

}  // namespace

Status expect_punct(Cursor& c, char ch, Punct* out) {
  // `::` is one token to the reader, so a `:` that starts one is not a `:`.
  if (!c.is_punct(ch) || (ch == ':' && c.is_path_sep())) return c.expected(quoted(ch));
  const Punct& p = *c.bump().punct();
  if (out != nullptr) *out = p;
  return {};
}

Status expect_ident(Cursor& c, Ident* out) {
  if (!c.is_ident()) return c.expected("identifier");
  const Ident& i = *c.bump().ident();
  if (out != nullptr) *out = i;
  return {};
}

Status expect_end(Cursor& c, char close) {
  if (!c.at_end()) return c.expected(quoted(close));
  return {};
}

Status parse_outer_attrs(Cursor& c, Attributes* out) {
  while (c.is_punct('#')) {
    Attribute attr;
    {
      CaptureScope capture(c, attr.tokens);
      c.bump();
      if (!is_group(c.peek(), Delimiter::kBracket)) return c.expected("`[`");
      c.bump();
    }
    if (out != nullptr) out->push_back(std::move(attr));
  }
  return {};
}

Status parse_visibility(Cursor& c, Visibility& out) {
  // Plain `pub` before anything but a group, or no visibility before
  // anything but an invisible group, is told from the next two trees.
  size_t n = 0;
  if (const TokenTree* t = c.plain(&n); t != nullptr && n >= 2 && t[1].group() == nullptr) {
    if (is_pub(t[0])) {
      c.keep(out.tokens, t, 1);
      c.skip_plain(1);
      return {};
    }
    if (t[0].group() == nullptr) return {};
  }
  const TokenTree* tree = c.peek_tree();
  if (tree != nullptr && is_visibility_group(*tree, c)) {
    CaptureScope capture(c, out.tokens);
    c.bump_tree();
    return {};
  }
  if (!c.is_keyword("pub")) return {};
  CaptureScope capture(c, out.tokens);
  c.bump();
  const TokenTree* next = c.peek();
  if (next != nullptr && next->group() != nullptr && is_restriction(*next->group(), c)) {
    OPFORGE_TRY(parse_restriction(*c.bump().group(), c));
  }
  return {};
}

}  // namespace opforge::syntax
