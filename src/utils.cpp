/*
 * Writes operator bounds and numbered binding names into a token stream, and checks that fields
 * carry names before handing out a view of them. Both push_op_bound overloads run through one
 * template, so a trait given as text or as an identifier yields the same path shape. Printing
 * bounded parameters reuses that function through a plain callback and an untyped context pointer.
 */
#include "utils.h"

#include "platform/builder/builder.h"
#include "platform/support/panic.h"
#include "platform/support/string.h"

namespace opforge::utils {

namespace {

template <class Trait>
void push_bound_of(tokens::FlatStream& out, const Trait& trait, OpBound bound,
                   const Ident& param) {
  if (bound == OpBound::kOpOutput) {
    builder::push_code<"::core::ops::$<Output = $>">(out, trait, param);
  } else {
    builder::push_code<"::core::ops::$">(out, trait);
  }
}

}  // namespace

void push_op_bound(tokens::FlatStream& out, Str trait, OpBound bound, const Ident& param) {
  push_bound_of(out, trait, bound, param);
}

void push_op_bound(tokens::FlatStream& out, const Ident& trait, OpBound bound, const Ident& param) {
  push_bound_of(out, trait, bound, param);
}

namespace {

struct OpBoundContext {
  Str trait;
  OpBound bound;
};

void print_op_bound(tokens::FlatStream& out, const syntax::TypeParam& param, const void* context) {
  const auto& c = *static_cast<const OpBoundContext*>(context);
  push_op_bound(out, c.trait, c.bound, param.ident);
}

}  // namespace

void print_bounded_impl_params(const GenericParams& generics, Str trait, OpBound bound,
                               tokens::FlatStream& out) {
  // Lives on this stack frame and is reached through a bare pointer in `extra`, so the callback
  // may run only during the print_impl_params call.
  const OpBoundContext context{trait, bound};
  const syntax::ExtraBound extra{&print_op_bound, &context};
  syntax::print_impl_params(generics, out, &extra);
}

FieldIdents field_idents(FieldList fields) {
  for (const FieldDef& field : fields) {
    // FieldIdents dereferences each identifier without testing it, so this loop is what makes its
    // indexing valid. An empty list passes.
    if (!field.ident) panic("Tried to get field names of a tuple struct");
  }
  return FieldIdents(fields);
}

namespace {

// The names of the usual runs, as static text.
constexpr Str kLeft[] = {"__l_0",  "__l_1",  "__l_2",  "__l_3", "__l_4",  "__l_5",
                         "__l_6",  "__l_7",  "__l_8",  "__l_9", "__l_10", "__l_11",
                         "__l_12", "__l_13", "__l_14", "__l_15"};
constexpr Str kRight[] = {"__r_0",  "__r_1",  "__r_2",  "__r_3", "__r_4",  "__r_5",
                          "__r_6",  "__r_7",  "__r_8",  "__r_9", "__r_10", "__r_11",
                          "__r_12", "__r_13", "__r_14", "__r_15"};
static_assert(count_of(kLeft) == NumberedVars::kInline &&
              count_of(kRight) == NumberedVars::kInline);

}  // namespace

NumberedVars::NumberedVars(tokens::FlatStream& out, size_t count, Str prefix) : count_(count) {
  if (count > kInline) {
    // Sized once, before its address is taken; a later resize could leave names_ dangling.
    more_.resize(count);
    names_ = more_.data();
  }
  const Str* known = prefix == "l_" ? kLeft : prefix == "r_" ? kRight : nullptr;
  for (size_t i = 0; i < count; ++i) {
    // With prefix "l_" and count 18, indices 0 to 15 come from the table, while 16 and 17 become
    // the kept texts "__l_16" and "__l_17".
    names_[i] = known != nullptr && i < kInline ? known[i] : out.keep({"__", prefix, Decimal(i)});
  }
}

}  // namespace opforge::utils
