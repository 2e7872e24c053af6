// The copies of the parsed item's parts that utils.h declares beside the
// printer the generators use: the bounded copies of the generic parameters,
// the flat field lists and the numbered binding names. No derive calls them
// (they print the bounds in place and walk the item's own fields), so the
// cargo package's build leaves this file out (build.rs, SKIPPED).
#include <string>

#include "platform/builder/builder.h"
#include "platform/support/panic.h"
#include "utils.h"

namespace opforge::utils {

using builder::push_ident;
using builder::push_punct;

namespace {

// `::core::ops::$TRAIT`
TokenStream ops_path(const Ident& trait_ident) {
  TokenStream path;
  builder::push_fixed(path, "::core::ops::");
  push_ident(path, trait_ident);
  return path;
}

}  // namespace

GenericParams add_extra_type_param_bound_op_output(const GenericParams& generics,
                                                   const Ident& trait_ident) {
  GenericParams bounded = generics;
  // `::core::ops::$TRAIT<Output = $PARAM>`, built once and copied for each
  // type parameter with the parameter's name in place. Built here, it is a
  // bound by construction: it is not parsed again.
  syntax::BoundDef bound{.tokens = ops_path(trait_ident)};
  TokenStream& tokens = bound.tokens;
  push_punct(tokens, '<');
  push_ident(tokens, "Output");
  push_punct(tokens, '=');
  const size_t name_at = tokens.size();
  push_ident(tokens, "Output");
  push_punct(tokens, '>');
  syntax::visit_type_params(bounded, [&](syntax::TypeParam& param) {
    syntax::BoundDef copy = bound;
    *copy.tokens[name_at].ident() = param.ident;
    syntax::push_bound(param, std::move(copy));
  });
  return bounded;
}

GenericParams add_extra_ty_param_bound_op(const GenericParams& generics, const Ident& trait_ident) {
  GenericParams bounded = generics;
  // A path built here is a bound by construction: it is not parsed again.
  const syntax::BoundDef bound{.tokens = ops_path(trait_ident)};
  syntax::visit_type_params(bounded, [&](syntax::TypeParam& param) { syntax::push_bound(param, bound); });
  return bounded;
}

GenericParams add_extra_ty_param_bound(const GenericParams& generics, const TokenStream& bound) {
  GenericParams bounded = generics;
  // Parsed once, before any parameter is visited: a bad bound fails even
  // for an item without type parameters.
  syntax::BoundDef parsed = syntax::make_bound(bound);
  syntax::visit_type_params(bounded,
                            [&](syntax::TypeParam& param) { syntax::push_bound(param, parsed); });
  return bounded;
}

namespace {

PodVector<const FieldDef*> to_vec(const syntax::Punctuated<FieldDef>& fields) {
  PodVector<const FieldDef*> list;
  list.reserve(fields.size());
  for (const auto& pair : fields) list.push_back(&pair.value);
  return list;
}

}  // namespace

PodVector<const FieldDef*> unnamed_to_vec(const syntax::Punctuated<FieldDef>& fields) {
  return to_vec(fields);
}

PodVector<const FieldDef*> named_to_vec(const syntax::Punctuated<FieldDef>& fields) {
  return to_vec(fields);
}

PodVector<const Ident*> field_idents(Slice<const FieldDef* const> fields) {
  PodVector<const Ident*> idents;
  idents.reserve(fields.size());
  for (const FieldDef* field : fields) {
    if (!field->ident) panic("Tried to get field names of a tuple struct");
    idents.push_back(&*field->ident);
  }
  return idents;
}

Vector<Ident> numbered_vars(size_t count, Str prefix) {
  Vector<Ident> vars;
  vars.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string name = "__";
    name += prefix;
    name += std::to_string(i);
    vars.push_back(builder::make_ident(name));
  }
  return vars;
}

}  // namespace opforge::utils
