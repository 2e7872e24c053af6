// The bounded copies of the generic parameters and the owned list of
// numbered identifiers, for the tests and tools that read token trees. Each
// is made from the pieces the derives print with (utils.cpp): the same
// bound for each parameter, the same names, so a copy printed gives the
// tokens the derives write. The derives never copy, so the cargo package's
// build leaves this file out.
#include "platform/builder/builder.h"
#include "utils.h"

namespace opforge::utils {

namespace {

// A copy of `generics` with the operator bound of `trait_ident` appended
// to every type parameter. Built from known words, the bound is one by
// construction: it is not parsed again.
GenericParams with_op_bound(const GenericParams& generics, const Ident& trait_ident,
                            OpBound bound) {
  GenericParams bounded = generics;
  syntax::visit_type_params(bounded, [&](syntax::TypeParam& param) {
    tokens::FlatStream tokens;
    push_op_bound(tokens, trait_ident, bound, param.ident);
    syntax::push_bound(param, syntax::BoundDef{.tokens = tokens.to_stream()});
  });
  return bounded;
}

}  // namespace

GenericParams add_extra_type_param_bound_op_output(const GenericParams& generics,
                                                   const Ident& trait_ident) {
  return with_op_bound(generics, trait_ident, OpBound::kOpOutput);
}

GenericParams add_extra_ty_param_bound_op(const GenericParams& generics, const Ident& trait_ident) {
  return with_op_bound(generics, trait_ident, OpBound::kOp);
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

Vector<Ident> numbered_vars(size_t count, Str prefix) {
  tokens::FlatStream texts;
  const NumberedVars names(texts, count, prefix);
  Vector<Ident> vars;
  vars.reserve(count);
  for (size_t i = 0; i < count; ++i) vars.push_back(builder::make_ident(names[i]));
  return vars;
}

}  // namespace opforge::utils
