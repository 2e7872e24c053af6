// What both derive families build alike: the impl block around the method,
// and the field-wise calls `::core::ops::$TRAIT::$METHOD(self.$F, rhs.$F)`
// for every field, in declaration order.
#pragma once

#include <cstddef>

#include "platform/syntax/item.h"

namespace opforge::add_helpers {

using syntax::FieldDef;
using tokens::Ident;
using tokens::Span;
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

// The span of the tokens made for one field's call: resolved at the call
// site, so the generated names mean what they mean everywhere else in the
// impl, and placed at the field (its name, or a tuple field's type), so an
// error in the call points at the field it is about.
Span field_span(const FieldDef& field);

// `::core::ops::$TRAIT::$METHOD(...)`, every token made with `span`; returns
// the stream of the argument group, for the caller to fill before `out`
// changes again. Through the trait's path the call reaches the trait's
// method whatever inherent methods the field's type has or other traits
// are in scope.
TokenStream& push_trait_call(TokenStream& out, const Ident& trait, const Ident& method, Span span);

// How the left operand is passed: `self.$F` by value for the binary
// operators, `&mut self.$F` for the compound assignments.
enum class Receiver { kValue, kMutRef };

// `::core::ops::$TRAIT::$METHOD(self.$I, rhs.$I)` for the tuple field at
// position `index` (`&mut self.$I` for kMutRef), placed at the field.
void push_tuple_expr(TokenStream& out, const FieldDef& field, size_t index, const Ident& trait,
                     const Ident& method, Receiver receiver);

// `::core::ops::$TRAIT::$METHOD(self.$F, rhs.$F)` for the named field $F
// (`&mut self.$F` for kMutRef), placed at the field.
void push_struct_expr(TokenStream& out, const FieldDef& field, const Ident& trait,
                      const Ident& method, Receiver receiver);

// The name of a field whose call push_struct_expr makes. Panics on a field
// without one.
const Ident& expr_field_name(const FieldDef& field);

}  // namespace opforge::add_helpers
