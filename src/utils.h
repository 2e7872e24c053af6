// Operations on the parsed item shared by every generator: the bounded copy
// of the generic parameters, flat field lists and numbered binding names.
#pragma once

#include <cstddef>

#include "platform/support/pod_vector.h"
#include "platform/support/slice.h"
#include "platform/support/str.h"
#include "platform/support/vector.h"
#include "platform/syntax/item.h"
#include "platform/tokens/flat_stream.h"

namespace opforge::utils {

using syntax::FieldDef;
using syntax::GenericParams;
using tokens::Ident;
using tokens::TokenStream;

// A copy of `generics` with `::core::ops::$TRAIT<Output = $PARAM>` appended
// to the bounds of every type parameter, `$PARAM` naming that parameter.
GenericParams add_extra_type_param_bound_op_output(const GenericParams& generics,
                                                   const Ident& trait_ident);

// A copy of `generics` with `::core::ops::$TRAIT` appended to the bounds of
// every type parameter.
GenericParams add_extra_ty_param_bound_op(const GenericParams& generics, const Ident& trait_ident);

// A copy of `generics` with `bound`, parsed once as one bound, appended to
// the bounds of every type parameter. Panics when `bound` is not one bound.
GenericParams add_extra_ty_param_bound(const GenericParams& generics, const TokenStream& bound);

// Which bound print_bounded_impl_params adds: `::core::ops::$TRAIT`, or
// `::core::ops::$TRAIT<Output = $PARAM>`.
enum class OpBound { kOp, kOpOutput };

// The impl parameters of `generics` with the bound added to every type
// parameter, as printing the bounded copies above prints them, without
// the copy. `trait` is viewed: it must outlive `out`'s use.
void print_bounded_impl_params(const GenericParams& generics, Str trait, OpBound bound,
                               tokens::FlatStream& out);

// The fields of a tuple-shaped or brace-shaped field list, in declaration
// order, borrowed from the item.
PodVector<const FieldDef*> unnamed_to_vec(const syntax::Punctuated<FieldDef>& fields);
PodVector<const FieldDef*> named_to_vec(const syntax::Punctuated<FieldDef>& fields);

// The identifiers of named fields, borrowed from the item. Panics on a field
// without one.
PodVector<const Ident*> field_idents(Slice<const FieldDef* const> fields);

// `count` new identifiers "__" + prefix + index (0, 1, ...), call-site span.
Vector<Ident> numbered_vars(size_t count, Str prefix);

}  // namespace opforge::utils
