// What both derive families build alike: the impl block around the method,
// and the field-wise calls `::core::ops::$TRAIT::$METHOD(self.$F, rhs.$F)`
// for every field, in declaration order. They write one flat stream, in
// order; the trait's and method's names are viewed, so they must outlive
// the stream's use (static text, or text the stream keeps).
#pragma once

#include <cstddef>

#include "platform/support/str.h"
#include "platform/syntax/item.h"
#include "platform/tokens/flat_stream.h"
#include "utils.h"

namespace opforge::add_helpers {

using syntax::FieldDef;
using tokens::FlatStream;
using tokens::Ident;
using tokens::Span;
using tokens::TokenStream;

// Where open_impl_block put what the items refer to again.
struct ImplBlock {
  size_t body;                   // the brace group of the items, for close_group
  size_t args_first, args_last;  // the type arguments' entries
};

// `impl $IMPL_GENERICS ::core::ops::$TRAIT for $ITEM $TYPE_ARGS $WHERE {`,
// the impl parameters with `bound` added to every type parameter. The
// caller writes the items and closes the brace group.
ImplBlock open_impl_block(FlatStream& out, const syntax::GenericParams& generics,
                          utils::OpBound bound, Str trait, const Ident& item);

// `#[inline] fn $METHOD`
void push_inline_fn(FlatStream& out, Str method);

// The span of the tokens made for one field's call: resolved at the call
// site, so the generated names mean what they mean everywhere else in the
// impl, and placed at the field (its name, or a tuple field's type), so an
// error in the call points at the field it is about.
Span field_span(const FieldDef& field);

// `::core::ops::$TRAIT::$METHOD(`, every token made with `span`; returns
// where the argument group starts, for the caller to fill and close with
// `span`. Through the trait's path the call reaches the trait's method
// whatever inherent methods the field's type has or other traits are in
// scope.
size_t open_trait_call(FlatStream& out, Str trait, Str method, Span span);

// How the left operand is passed: `self.$F` by value for the binary
// operators, `&mut self.$F` for the compound assignments.
enum class Receiver { kValue, kMutRef };

// `::core::ops::$TRAIT::$METHOD(self.$I, rhs.$I)` for the tuple field at
// position `index` (`&mut self.$I` for kMutRef), placed at the field.
void push_tuple_expr(FlatStream& out, const FieldDef& field, size_t index, Str trait, Str method,
                     Receiver receiver);

// `::core::ops::$TRAIT::$METHOD(self.$F, rhs.$F)` for the named field $F
// (`&mut self.$F` for kMutRef), placed at the field.
void push_struct_expr(FlatStream& out, const FieldDef& field, Str trait, Str method,
                      Receiver receiver);
// The same call appended to a stream of trees.
void push_struct_expr(TokenStream& out, const FieldDef& field, const Ident& trait,
                      const Ident& method, Receiver receiver);

// The name of a field whose call push_struct_expr makes. Panics on a field
// without one.
const Ident& expr_field_name(const FieldDef& field);

}  // namespace opforge::add_helpers
