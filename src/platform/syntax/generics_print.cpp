// The generic pieces of an impl header, printed from the parsed
// parameters (generics.cpp parses them) into a flat stream.
//
// Spacing: a token copied from the item keeps its joined flag only where
// the printed output does not put a new punctuation character right after
// it. So every separately kept punctuation token (`<`, `>`, `:`, `,`, `+`)
// and the last token of every kept fragment (type, bound, predicate,
// attribute) is printed alone; a `:` written as `T:>` would otherwise fuse
// with a following `::core` into `:::`. Tokens inside fragments keep their
// flags, and every token keeps its span.
#include "platform/syntax/generics.h"

namespace opforge::syntax {

using tokens::Span;
using tokens::Spacing;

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

void print_punct_or_new(FlatStream& out, const Optional<Punct>& p, char ch) {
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
    if (const auto* lt = def.param.as_lifetime()) {
      print_lifetime(*lt);
      print_comma(out, def);
      last_had_comma = def.comma.has_value();
    }
  }
  bool comma_checked = false;
  for (const ParamDef& def : generics.params) {
    if (def.param.kind() == GenericParam::Kind::kLifetime) continue;
    // A lifetime that was last in the source has no `,` of its own.
    if (!comma_checked && !last_had_comma) out.push(new_punct(','));
    comma_checked = true;
    print_other(def);
    print_comma(out, def);
  }
  print_punct_or_new(out, generics.gt_token, '>');
}

}  // namespace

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
        if (const auto* ty = def.param.as_type()) {
          print_attrs(out, ty->attrs);
          out.push(ty->ident);
          if (!ty->bounds.empty() || extra != nullptr) {
            print_punct_or_new(out, ty->colon_token, ':');
            print_bounds(out, ty->bounds);
          }
          if (extra != nullptr) {
            // As push_bound adds it: after a `+` of the source's, or a new one.
            if (needs_new_plus(ty->bounds)) out.push(new_punct('+'));
            const size_t start = out.size();
            extra->print(out, *ty, extra->context);
            last_alone(out, start);
          }
        } else {
          const auto& cp = *def.param.as_const_param();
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
        if (const auto* ty = def.param.as_type()) {
          out.push(ty->ident);
        } else {
          out.push(def.param.as_const_param()->ident);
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
