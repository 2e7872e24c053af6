// Items: the struct, enum and union bodies, their fields and variants.
// Attributes and visibilities are in parse_attrs.cpp, the generic
// parameters and where clauses in generics.cpp.
#include "platform/syntax/parse.h"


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
      return !(p[0] == 'i' && ident->text == std::string_view("impl"));
    case 6:
      return !((p[0] == 'u' && ident->text == std::string_view("unsafe")) ||
               (p[0] == 'e' && ident->text == std::string_view("extern")));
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

// At most how many entries a comma-separated list in `group` has: one more
// than its commas outside inner groups (generic arguments count too, so it
// may be more). The list is reserved once rather than grown entry by entry.
size_t separated_count(const Group& group) {
  size_t commas = 0;
  for (const TokenTree& t : group.stream) {
    if (t.is_punct(',')) ++commas;
  }
  return group.stream.empty() ? 0 : commas + 1;
}

// The contents of `{ a: A, b: B }` or `(A, B)`.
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

// A variant: attributes, name, optional fields, optional `= discriminant`.
Status parse_variant(Cursor& c, VariantDef& variant) {
  // A name first, without attributes or visibility, is taken as it is.
  size_t n = 0;
  const TokenTree* t = c.plain(&n);
  if (t != nullptr && n > 0 && t[0].ident() != nullptr && !is_pub(t[0])) {
    variant.ident = *t[0].ident();
    c.skip_plain(1);
  } else {
    OPFORGE_TRY(parse_outer_attrs(c, &variant.attrs));
    OPFORGE_TRY(parse_visibility(c, variant.vis));
    OPFORGE_TRY(expect_ident(c, &variant.ident));
  }
  const TokenTree* next = c.peek();
  if (is_group(next, Delimiter::kBrace) || is_group(next, Delimiter::kParenthesis)) {
    OPFORGE_TRY(parse_fields(*c.bump().group(), c, variant.fields));
  }
  if (c.is_op("=")) {
    variant.eq_token = *c.bump().punct();
    variant.discriminant.emplace();
    CaptureScope capture(c, *variant.discriminant);
    OPFORGE_TRY(parse_expr(c));
  }
  return {};
}

Status parse_variants(const Group& group, const Cursor& parent, DataEnum& data) {
  Cursor c(group, parent);
  data.variants.pairs.reserve(separated_count(group));
  while (!c.at_end()) {
    Punctuated<VariantDef>::Pair& pair = data.variants.pairs.emplace_back();
    OPFORGE_TRY(parse_variant(c, pair.value));
    if (c.is_punct(',')) {
      pair.punct = *c.bump().punct();
      continue;
    }
    if (!c.at_end()) return c.expected("`,` or `}` after a variant");
  }
  return {};
}

// The brace group of a struct with named fields, an enum or a union.
Status expect_brace(Cursor& c, std::string_view what, const Group** out) {
  if (!is_group(c.peek(), Delimiter::kBrace)) return c.expected(what);
  *out = c.bump().group();
  return {};
}

Status parse_struct_body(Cursor& c, InputItem& item) {
  DataStruct data;
  GenericParams& generics = item.generics;
  if (is_group(c.peek(), Delimiter::kParenthesis)) {
    OPFORGE_TRY(parse_fields(*c.bump().group(), c, data.fields));
    // A tuple struct's where clause follows its fields.
    bool had_where = c.is_keyword("where");
    OPFORGE_TRY(parse_where_clause(c, generics.where_clause));
    if (!c.is_punct(';')) return c.expected(had_where ? "`;`" : "`where` or `;`");
    data.semi_token = *c.bump().punct();
  } else {
    bool had_where = c.is_keyword("where");
    OPFORGE_TRY(parse_where_clause(c, generics.where_clause));
    if (is_group(c.peek(), Delimiter::kBrace)) {
      OPFORGE_TRY(parse_fields(*c.bump().group(), c, data.fields));
    } else if (c.is_punct(';')) {
      data.semi_token = *c.bump().punct();
    } else {
      return c.expected(had_where ? "`{` or `;`" : "`where`, `{`, `(` or `;`");
    }
  }
  item.data = std::move(data);
  return {};
}

Status parse_item_into(Cursor& c, InputItem& item) {
  OPFORGE_TRY(parse_outer_attrs(c, &item.attrs));
  OPFORGE_TRY(parse_visibility(c, item.vis));
  if (!c.is_keyword("struct") && !c.is_keyword("enum") && !c.is_keyword("union")) {
    return c.expected("`struct`, `enum` or `union`");
  }
  item.keyword = *c.bump().ident();
  OPFORGE_TRY(expect_ident(c, &item.ident));
  OPFORGE_TRY(parse_generic_params(c, item.generics));
  // One of `struct`, `enum` and `union`: told apart by the first letter.
  const char keyword = item.keyword.text.data()[0];
  if (keyword == 's') {
    OPFORGE_TRY(parse_struct_body(c, item));
  } else {
    bool had_where = c.is_keyword("where");
    OPFORGE_TRY(parse_where_clause(c, item.generics.where_clause));
    const Group* body = nullptr;
    OPFORGE_TRY(expect_brace(c, had_where ? "`{`" : "`where` or `{`", &body));
    if (keyword == 'e') {
      DataEnum data;
      OPFORGE_TRY(parse_variants(*body, c, data));
      item.data = std::move(data);
    } else {
      DataUnion data;
      OPFORGE_TRY(parse_fields(*body, c, data.fields));
      item.data = std::move(data);
    }
  }
  if (!c.at_end()) {
    return Error("unexpected token " + c.describe_next() + " after the item", c.span());
  }
  return {};
}

}  // namespace

namespace {

Status parse_whole_item(const tokens::TokenStream& input, InputItem& out, bool borrow,
                        bool nesting_checked) {
  if (!nesting_checked) OPFORGE_TRY(check_nesting(input));
  Cursor c(input, Span::call_site());
  if (borrow) c.borrow_fragments();
  return parse_item_into(c, out);
}

}  // namespace

std::optional<Error> parse_item(const tokens::TokenStream& input, InputItem& out,
                                bool nesting_checked) {
  Status status = parse_whole_item(input, out, /*borrow=*/true, nesting_checked);
  if (!status.ok()) return std::move(status.error());
  return std::nullopt;
}

Result<InputItem, Error> parse_item(const tokens::TokenStream& input) {
  InputItem item;
  Status status = parse_whole_item(input, item, /*borrow=*/false, /*nesting_checked=*/false);
  if (!status.ok()) return Err<Error>{std::move(status.error())};
  return item;
}

}  // namespace opforge::syntax
