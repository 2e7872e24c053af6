// Items: the struct, enum and union bodies and the variants. The field lists
// are in parse_fields.cpp, attributes and visibilities in parse_attrs.cpp,
// the generic parameters and where clauses in generics.cpp.
#include "platform/syntax/parse.h"


#include "platform/syntax/grammar.h"

namespace opforge::syntax {

using tokens::Delimiter;

namespace {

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
Status expect_brace(Cursor& c, Str what, const Group** out) {
  if (!is_group(c.peek(), Delimiter::kBrace)) return c.expected(what);
  *out = c.bump().group();
  return {};
}

Status parse_struct_body(Cursor& c, InputItem& item) {
  DataStruct& data = item.data.make_struct();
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
      OPFORGE_TRY(parse_variants(*body, c, item.data.make_enum()));
    } else {
      OPFORGE_TRY(parse_fields(*body, c, item.data.make_union().fields));
    }
  }
  if (!c.at_end()) {
    return Error("unexpected token " + c.describe_next() + " after the item", c.span());
  }
  return {};
}

}  // namespace

Status parse_whole_item(const tokens::TokenStream& input, InputItem& out, bool borrow,
                        bool nesting_checked) {
  if (!nesting_checked) OPFORGE_TRY(check_nesting(input));
  Cursor c(input, Span::call_site());
  if (borrow) c.borrow_fragments();
  return parse_item_into(c, out);
}

Optional<Error> parse_item(const tokens::TokenStream& input, InputItem& out,
                                bool nesting_checked) {
  Status status = parse_whole_item(input, out, /*borrow=*/true, nesting_checked);
  if (!status.ok()) return std::move(status.error());
  return kNone;
}

}  // namespace opforge::syntax
