// The field-wise expressions shared by both derive families:
// `self.$F.$METHOD(rhs.$F)` for every field, in declaration order.
#pragma once

#include <span>
#include <vector>

#include "platform/syntax/item.h"

namespace opforge::add_helpers {

using syntax::FieldDef;
using tokens::Ident;
using tokens::TokenStream;

// `self.$I.$METHOD(rhs.$I)` for each position $I of `fields`.
std::vector<TokenStream> tuple_exprs(std::span<const FieldDef* const> fields, const Ident& method);

// `self.$F.$METHOD(rhs.$F)` for each named field $F. Panics on a field
// without a name.
std::vector<TokenStream> struct_exprs(std::span<const FieldDef* const> fields,
                                      const Ident& method);

}  // namespace opforge::add_helpers
