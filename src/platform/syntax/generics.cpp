// Generic parameter lists and where clauses: their grammar, the bounds
// added to type parameters, and the generic pieces of an impl header
// printed from the parsed parameters.
//
// Spacing: a token copied from the item keeps its joined flag only where
// the printed output does not put a new punctuation character right after
// it. So every separately kept punctuation token (`<`, `>`, `:`, `,`, `+`)
// and the last token of every kept fragment (type, bound, predicate,
// attribute) is printed alone; a `:` written as `T:>` would otherwise fuse
// with a following `::core` into `:::`. Tokens inside fragments keep their
// flags, and every token keeps its span.
#include "platform/support/panic.h"
#include "platform/syntax/cursor.h"
#include "platform/syntax/generics.h"
#include "platform/syntax/grammar.h"

namespace opforge::syntax {

using tokens::Delimiter;
using tokens::Spacing;

// ---- grammar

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
    LifetimeParam param;
    param.attrs = std::move(attrs);
    OPFORGE_TRY(parse_lifetime_param(c, param));
    def.param = std::move(param);
  } else if (c.is_keyword("const")) {
    ConstParam param;
    param.attrs = std::move(attrs);
    OPFORGE_TRY(parse_const_param(c, param));
    def.param = std::move(param);
  } else if (c.is_ident()) {
    TypeParam param;
    param.attrs = std::move(attrs);
    OPFORGE_TRY(parse_type_param(c, param));
    def.param = std::move(param);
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
  def.param.emplace<TypeParam>().ident = *ident;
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
  const std::string_view text = ident->text;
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

Status parse_where_clause(Cursor& c, std::optional<WhereClause>& out) {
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

// ---- printing

namespace {

using tokens::FlatStream;
using tokens::FlatToken;

Punct alone(Punct p) {
  p.spacing = Spacing::kAlone;
  return p;
}

// A punctuation character the printer supplies.
Punct new_punct(char ch) {
  return Punct{.ch = ch, .spacing = Spacing::kAlone, .span = Span::call_site()};
}

void print_punct(FlatStream& out, const Punct& p) { out.push(alone(p)); }

void print_punct_or_new(FlatStream& out, const std::optional<Punct>& p, char ch) {
  out.push(p ? alone(*p) : new_punct(ch));
}

// Marks the last entry alone when it is punctuation written after `start`.
void last_alone(FlatStream& out, size_t start) {
  if (out.size() > start) {
    FlatToken& last = out[out.size() - 1];
    if (last.kind == FlatToken::Kind::kPunct) last.flag = static_cast<uint8_t>(Spacing::kAlone);
  }
}

void print_fragment(FlatStream& out, const TokenStream& fragment) {
  size_t start = out.size();
  out.append(fragment);
  last_alone(out, start);
}

void print_attrs(FlatStream& out, const Attributes& attrs) {
  for (const Attribute& a : attrs) print_fragment(out, a.tokens);
}

void print_bounds(FlatStream& out, const Punctuated<BoundDef>& bounds) {
  for (const auto& pair : bounds) {
    print_fragment(out, pair.value.tokens);
    if (pair.punct) print_punct(out, *pair.punct);
  }
}

void print_comma(FlatStream& out, const ParamDef& def) {
  if (def.comma) print_punct(out, *def.comma);
}

// The two passes shared by the impl parameters and the type arguments:
// lifetimes first, whatever their position in the source, then the type
// and const parameters in source order.
template <class PrintLifetime, class PrintOther>
void print_params(const GenericParams& generics, FlatStream& out, PrintLifetime print_lifetime,
                  PrintOther print_other) {
  if (generics.params.empty()) return;
  print_punct_or_new(out, generics.lt_token, '<');
  bool last_had_comma = true;
  for (const ParamDef& def : generics.params) {
    if (const auto* lt = std::get_if<LifetimeParam>(&def.param)) {
      print_lifetime(*lt);
      print_comma(out, def);
      last_had_comma = def.comma.has_value();
    }
  }
  bool comma_checked = false;
  for (const ParamDef& def : generics.params) {
    if (std::holds_alternative<LifetimeParam>(def.param)) continue;
    // A lifetime that was last in the source has no `,` of its own.
    if (!comma_checked && !last_had_comma) out.push(new_punct(','));
    comma_checked = true;
    print_other(def);
    print_comma(out, def);
  }
  print_punct_or_new(out, generics.gt_token, '>');
}

}  // namespace

void push_bound(TypeParam& param, BoundDef bound) {
  if (param.bounds.empty()) {
    // `T:` with no bounds: its `:` now stands before the new bound.
    if (param.colon_token) param.colon_token->spacing = Spacing::kAlone;
  } else {
    auto& last = param.bounds.pairs.back();
    if (last.punct) {
      // The source's trailing `+` now stands before the new bound.
      last.punct->spacing = Spacing::kAlone;
    } else {
      last.punct = new_punct('+');
    }
  }
  param.bounds.pairs.push_back({.value = std::move(bound), .punct = std::nullopt});
}

void print_impl_params(const GenericParams& generics, FlatStream& out, const ExtraBound* extra) {
  print_params(
      generics, out,
      [&](const LifetimeParam& lt) {
        print_attrs(out, lt.attrs);
        print_fragment(out, lt.lifetime);
        if (!lt.bounds.empty()) {
          print_punct_or_new(out, lt.colon_token, ':');
          print_bounds(out, lt.bounds);
        }
      },
      [&](const ParamDef& def) {
        if (const auto* ty = std::get_if<TypeParam>(&def.param)) {
          print_attrs(out, ty->attrs);
          out.push(ty->ident);
          if (!ty->bounds.empty() || extra != nullptr) {
            print_punct_or_new(out, ty->colon_token, ':');
            print_bounds(out, ty->bounds);
          }
          if (extra != nullptr) {
            // As push_bound adds it: after a `+` of the source's, or a new one.
            if (!ty->bounds.empty() && !ty->bounds.pairs.back().punct) out.push(new_punct('+'));
            const size_t start = out.size();
            extra->print(out, *ty, extra->context);
            last_alone(out, start);
          }
        } else {
          const auto& cp = std::get<ConstParam>(def.param);
          print_attrs(out, cp.attrs);
          out.push(cp.const_token);
          out.push(cp.ident);
          print_punct(out, cp.colon_token);
          print_fragment(out, cp.ty);
        }
      });
}

void print_type_args(const GenericParams& generics, FlatStream& out) {
  print_params(
      generics, out, [&](const LifetimeParam& lt) { print_fragment(out, lt.lifetime); },
      [&](const ParamDef& def) {
        if (const auto* ty = std::get_if<TypeParam>(&def.param)) {
          out.push(ty->ident);
        } else {
          out.push(std::get<ConstParam>(def.param).ident);
        }
      });
}

void print_where_clause(const GenericParams& generics, FlatStream& out) {
  const auto& clause = generics.where_clause;
  if (!clause || clause->predicates.empty()) return;
  out.push(clause->where_token);
  for (const auto& pair : clause->predicates) {
    print_fragment(out, pair.value);
    if (pair.punct) print_punct(out, *pair.punct);
  }
}

}  // namespace opforge::syntax
