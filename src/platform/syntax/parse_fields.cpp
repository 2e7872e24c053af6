// Field lists: the fields of a struct, union or variant, in braces or
// parentheses.
#include "platform/syntax/grammar.h"

namespace opforge::syntax {

using tokens::Delimiter;

namespace {

// `pub x: T`, `x: T` or `T`, after its attributes; a named field also
// `unsafe x: T` and `x: T = value`.
Status parse_field(Cursor& c, bool named, FieldDef& field) {
  OPFORGE_TRY(parse_outer_attrs(c, &field.attrs));
  OPFORGE_TRY(parse_visibility(c, field.vis));
  if (named) {
    if (c.is_keyword("unsafe")) field.unsafe_token = *c.bump().ident();
    Ident ident;
    OPFORGE_TRY(expect_ident(c, &ident));
    field.ident = ident;
    Punct colon;
    OPFORGE_TRY(expect_punct(c, ':', &colon));
    field.colon_token = colon;
  }
  {
    CaptureScope capture(c, field.ty);
    OPFORGE_TRY(parse_type(c));
  }
  if (named && c.is_op("=")) {
    field.eq_token = *c.bump().punct();
    field.default_value.emplace();
    CaptureScope capture(c, *field.default_value);
    OPFORGE_TRY(parse_expr(c));
  }
  return {};
}

// True for an identifier that is a whole type by itself when nothing but
// `,` or the end follows it: not one of the keywords that start other type
// forms.
bool is_type_word(const TokenTree& t) {
  const tokens::Ident* ident = t.ident();
  if (ident == nullptr) return false;
  if (ident->raw) return true;
  // By size and first byte: nearly every type name is answered by those.
  const char* p = ident->text.data();
  switch (ident->text.size()) {
    case 1:
      return p[0] != '_';
    case 2:
      return !(p[0] == 'f' && p[1] == 'n');
    case 3:
      return !((p[0] == 'f' && p[1] == 'o' && p[2] == 'r') ||
               (p[0] == 'd' && p[1] == 'y' && p[2] == 'n'));
    case 4:
      return !(p[0] == 'i' && ident->text == Str("impl"));
    case 6:
      return !((p[0] == 'u' && ident->text == Str("unsafe")) ||
               (p[0] == 'e' && ident->text == Str("extern")));
    default:
      return true;
  }
}

// The usual field, `pub a: u8,` or `pub u8,` (visibility optional, the
// type one identifier, the `,` optional at the end), read straight from the
// trees when nothing is recorded and no invisible group is in the way.
// Returns false, having consumed nothing, for every other field, which the
// full rules read.
bool take_plain_field(Cursor& c, bool named, Punctuated<FieldDef>::Pair& pair) {
  size_t n = 0;
  const TokenTree* t = c.plain(&n);
  if (t == nullptr) return false;
  size_t k = 0;
  const bool vis = n > 0 && is_pub(t[0]);
  if (vis) ++k;
  const tokens::Ident* name = nullptr;
  const tokens::Punct* colon = nullptr;
  if (named) {
    if (n < k + 3) return false;
    name = t[k].ident();
    colon = t[k + 1].punct();
    if (name == nullptr || colon == nullptr || colon->ch != ':') return false;
    k += 2;
  }
  if (k == n || !is_type_word(t[k])) return false;
  const size_t ty = k++;
  const tokens::Punct* comma = nullptr;
  if (k < n) {
    comma = t[k].punct();
    if (comma == nullptr || comma->ch != ',') return false;
    ++k;
  }
  FieldDef& field = pair.value;
  if (vis) c.keep(field.vis.tokens, t, 1);
  if (named) {
    field.ident = *name;
    field.colon_token = *colon;
  }
  c.keep(field.ty, t + ty, 1);
  if (comma != nullptr) pair.punct = *comma;
  c.skip_plain(k);
  return true;
}

}  // namespace

size_t separated_count(const Group& group) {
  size_t commas = 0;
  for (const TokenTree& t : group.stream) {
    if (t.is_punct(',')) ++commas;
  }
  return group.stream.empty() ? 0 : commas + 1;
}

Status parse_fields(const Group& group, const Cursor& parent, FieldShape& shape) {
  bool named = group.delimiter == Delimiter::kBrace;
  shape.kind = named ? FieldShape::Kind::kNamed : FieldShape::Kind::kUnnamed;
  shape.open = group.open;
  shape.close = group.close;
  Cursor c(group, parent);
  shape.fields.pairs.reserve(separated_count(group));
  // Each field is parsed in its place; on an error the item is dropped.
  while (!c.at_end()) {
    Punctuated<FieldDef>::Pair& pair = shape.fields.pairs.emplace_back();
    if (take_plain_field(c, named, pair)) continue;
    OPFORGE_TRY(parse_field(c, named, pair.value));
    if (c.is_punct(',')) {
      pair.punct = *c.bump().punct();
      continue;
    }
    if (!c.at_end()) return c.expected(named ? "`,` or `}` after a field" : "`,` or `)` after a field");
  }
  return {};
}

}  // namespace opforge::syntax
