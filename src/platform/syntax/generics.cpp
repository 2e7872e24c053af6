// Generic parameter lists and where clauses: their grammar. The impl
// header's generic pieces are printed from them in generics_print.cpp.
#include "platform/syntax/cursor.h"
#include "platform/syntax/generics.h"
#include "platform/syntax/grammar.h"

namespace opforge::syntax {

using tokens::Delimiter;

namespace {

// `'a: 'b + 'c`, after its attributes.
Status parse_lifetime_param(Cursor& c, LifetimeParam& param) {
  {
    CaptureScope capture(c, param.lifetime);
    OPFORGE_TRY(parse_lifetime(c));
  }
  if (c.is_punct(':') && !c.is_path_sep()) {
    param.colon_token = *c.bump().punct();
    OPFORGE_TRY(parse_lifetime_bounds(c, &param.bounds));
  }
  return {};
}

// `T: Copy + Clone = u8`, after its attributes.
Status parse_type_param(Cursor& c, TypeParam& param) {
  OPFORGE_TRY(expect_ident(c, &param.ident));
  if (c.is_punct(':') && !c.is_path_sep()) {
    param.colon_token = *c.bump().punct();
    OPFORGE_TRY(parse_bounds(c, &param.bounds));
  }
  if (c.is_op("=")) {
    param.eq_token = *c.bump().punct();
    param.default_type.emplace();
    CaptureScope capture(c, *param.default_type);
    OPFORGE_TRY(parse_type(c));
  }
  return {};
}

// `const N: usize = 3`, after its attributes.
Status parse_const_param(Cursor& c, ConstParam& param) {
  param.const_token = *c.bump().ident();
  OPFORGE_TRY(expect_ident(c, &param.ident));
  OPFORGE_TRY(expect_punct(c, ':', &param.colon_token));
  {
    CaptureScope capture(c, param.ty);
    OPFORGE_TRY(parse_type(c));
  }
  if (c.is_op("=")) {
    param.eq_token = *c.bump().punct();
    param.default_value.emplace();
    CaptureScope capture(c, *param.default_value);
    OPFORGE_TRY(parse_const_arg(c));
  }
  return {};
}

Status parse_generic_param(Cursor& c, ParamDef& def) {
  Attributes attrs;
  OPFORGE_TRY(parse_outer_attrs(c, &attrs));
  if (c.is_lifetime()) {
    LifetimeParam& param = def.param.make_lifetime();
    param.attrs = std::move(attrs);
    OPFORGE_TRY(parse_lifetime_param(c, param));
  } else if (c.is_keyword("const")) {
    ConstParam& param = def.param.make_const_param();
    param.attrs = std::move(attrs);
    OPFORGE_TRY(parse_const_param(c, param));
  } else if (c.is_ident()) {
    TypeParam& param = def.param.make_type();
    param.attrs = std::move(attrs);
    OPFORGE_TRY(parse_type_param(c, param));
  } else {
    return c.expected("generic parameter");
  }
  return {};
}

// One `where` predicate: `T: A + B`, `'a: 'b`, `for<'a> &'a T: Tr`.
Status parse_where_predicate(Cursor& c) {
  OPFORGE_TRY(parse_outer_attrs(c, nullptr));
  if (c.is_lifetime()) {
    OPFORGE_TRY(parse_lifetime(c));
    OPFORGE_TRY(expect_punct(c, ':'));
    return parse_lifetime_bounds(c, nullptr);
  }
  if (c.is_keyword("for")) OPFORGE_TRY(parse_for_binder(c));
  OPFORGE_TRY(parse_type(c));
  if (!c.is_punct(':') || c.is_path_sep()) return c.expected("`:`");
  c.bump();
  return parse_bounds(c, nullptr);
}

// A type parameter written as its name alone, `T,` or `T` before `>`,
// read straight from the trees when nothing is recorded and no invisible
// group is in the way; the `,` is taken too. Returns false, having
// consumed nothing, for every other parameter, which the full rules read.
bool take_plain_type_param(Cursor& c, ParamDef& def) {
  size_t n = 0;
  const TokenTree* t = c.plain(&n);
  if (t == nullptr || n < 2) return false;
  const tokens::Ident* ident = t[0].ident();
  const tokens::Punct* next = t[1].punct();
  if (ident == nullptr || next == nullptr || (next->ch != ',' && next->ch != '>')) return false;
  if (!ident->raw && ident->text == "const") return false;
  def.param.make_type().ident = *ident;
  if (next->ch == ',') {
    def.comma = *next;
    c.skip_plain(2);
  } else {
    c.skip_plain(1);
  }
  return true;
}

// A word that is a one-segment path wherever a type or a trait bound is
// read: an identifier written with an ASCII capital, as type parameters and
// traits are, other than `Self`.
bool is_capital_word(const TokenTree& t) {
  const tokens::Ident* ident = t.ident();
  if (ident == nullptr || ident->raw) return false;
  const Str text = ident->text;
  return !text.empty() && text[0] >= 'A' && text[0] <= 'Z' && text != "Self";
}

// The usual predicate, `T: Trait` with one word on each side, followed by
// `,` (taken too), the body or the end, read straight from the trees when
// nothing is recorded and no invisible group is in the way. Returns false,
// having consumed nothing, for every other predicate, which the full rules
// read.
bool take_plain_predicate(Cursor& c, Punctuated<TokenStream>::Pair& pair) {
  size_t n = 0;
  const TokenTree* t = c.plain(&n);
  if (t == nullptr || n < 3) return false;
  if (!is_capital_word(t[0]) || !t[1].is_punct(':') || !is_capital_word(t[2])) return false;
  const tokens::Punct* comma = nullptr;
  if (n > 3) {
    const TokenTree& next = t[3];
    if (next.is_punct(',')) {
      comma = next.punct();
    } else if (!next.is_punct(';') && !is_group(&next, Delimiter::kBrace)) {
      return false;
    }
  }
  c.keep(pair.value, t, 3);
  if (comma != nullptr) pair.punct = *comma;
  c.skip_plain(comma != nullptr ? 4 : 3);
  return true;
}

}  // namespace

Status parse_generic_params(Cursor& c, GenericParams& out) {
  if (!c.is_punct('<')) return {};
  out.lt_token = *c.bump().punct();
  // Room for the usual few parameters at once.
  out.params.reserve(4);
  for (;;) {
    if (c.is_punct('>')) break;
    ParamDef& def = out.params.emplace_back();
    if (take_plain_type_param(c, def)) {
      if (def.comma) continue;
      break;
    }
    OPFORGE_TRY(parse_generic_param(c, def));
    if (c.is_punct(',')) {
      def.comma = *c.bump().punct();
      continue;
    }
    if (!c.is_punct('>')) return c.expected("`,` or `>` after a generic parameter");
  }
  out.gt_token = *c.bump().punct();
  return {};
}

Status parse_where_clause(Cursor& c, Optional<WhereClause>& out) {
  if (!c.is_keyword("where")) return {};
  WhereClause clause{.where_token = *c.bump().ident(), .predicates = {}};
  // Room for the usual few predicates at once.
  clause.predicates.pairs.reserve(4);
  // The clause ends at the item's body or `;`.
  while (!c.at_end() && !c.is_punct(';') && !is_group(c.peek(), Delimiter::kBrace)) {
    Punctuated<TokenStream>::Pair pair;
    if (take_plain_predicate(c, pair)) {
      const bool more = pair.punct.has_value();
      clause.predicates.pairs.push_back(std::move(pair));
      if (more) continue;
      break;
    }
    {
      CaptureScope capture(c, pair.value);
      OPFORGE_TRY(parse_where_predicate(c));
    }
    if (c.is_punct(',')) {
      pair.punct = *c.bump().punct();
      clause.predicates.pairs.push_back(std::move(pair));
      continue;
    }
    clause.predicates.pairs.push_back(std::move(pair));
    break;
  }
  out = std::move(clause);
  return {};
}

}  // namespace opforge::syntax
