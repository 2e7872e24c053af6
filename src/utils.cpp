/*
 * Prints impl parameters with an operator bound added by handing syntax::print_impl_params a
 * callback and its context, so no bounded copy of the generics is built.
 */
#include "utils.h"

#include "platform/builder/builder.h"
#include "platform/support/panic.h"

namespace opforge::utils {

namespace {

struct OpBoundContext {
  Str trait;
  OpBound bound;
};

// `::core::ops::$TRAIT`, then `<Output = $PARAM>` for kOpOutput: the tokens
// ops_path and add_extra_type_param_bound_op_output build.
void print_op_bound(tokens::FlatStream& out, const syntax::TypeParam& param, const void* context) {
  const auto& c = *static_cast<const OpBoundContext*>(context);
  if (c.bound == OpBound::kOpOutput) {
    // The arguments fill the `$` holes in order: trait `Add` on parameter `T` gives
    // `::core::ops::Add<Output = T>`.
    builder::push_code<"::core::ops::$<Output = $>">(out, c.trait, param.ident);
  } else {
    builder::push_code<"::core::ops::$">(out, c.trait);
  }
}

}  // namespace

void print_bounded_impl_params(const GenericParams& generics, Str trait, OpBound bound,
                               tokens::FlatStream& out) {
  const OpBoundContext context{trait, bound};
  // Holds only the address of `context`, whose type must match the cast in print_op_bound.
  const syntax::ExtraBound extra{&print_op_bound, &context};
  syntax::print_impl_params(generics, out, &extra);
}

}  // namespace opforge::utils
