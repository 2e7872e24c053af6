// What both derive families build alike: the impl block around the method,
// and the field-wise expressions `self.$F.$METHOD(rhs.$F)` for every field,
// in declaration order.
#pragma once

#include <span>
#include <vector>

#include "platform/syntax/item.h"

namespace opforge::add_helpers {

using syntax::FieldDef;
using tokens::Ident;
using tokens::TokenStream;

// The three printed pieces of an impl header, from the bounded copy of the
// item's generics.
struct ImplHeader {
  TokenStream impl_generics, type_args, where_clause;
};
ImplHeader print_header(const syntax::GenericParams& bounded);

// `impl $IMPL_GENERICS ::core::ops::$TRAIT for $ITEM $TYPE_ARGS $WHERE { $ITEMS }`
TokenStream impl_block(ImplHeader header, const Ident& trait, const Ident& item, TokenStream items);

// `#[inline] fn $METHOD`
void push_inline_fn(TokenStream& out, const Ident& method);

// `self.$I.$METHOD(rhs.$I)` for each position $I of `fields`.
std::vector<TokenStream> tuple_exprs(std::span<const FieldDef* const> fields, const Ident& method);

// `self.$F.$METHOD(rhs.$F)` for each named field $F. Panics on a field
// without a name.
std::vector<TokenStream> struct_exprs(std::span<const FieldDef* const> fields,
                                      const Ident& method);

}  // namespace opforge::add_helpers
