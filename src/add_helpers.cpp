#include "add_helpers.h"

#include <cstdint>
#include <limits>

#include "platform/builder/builder.h"
#include "platform/support/panic.h"

namespace opforge::add_helpers {

using builder::push_fixed;
using builder::push_group;
using builder::push_ident;
using builder::push_int_lit;
using builder::push_punct;
using tokens::Delimiter;

ImplHeader print_header(const syntax::GenericParams& bounded) {
  ImplHeader header;
  syntax::print_impl_params(bounded, header.impl_generics);
  syntax::print_type_args(bounded, header.type_args);
  syntax::print_where_clause(bounded, header.where_clause);
  return header;
}

TokenStream impl_block(ImplHeader header, const Ident& trait, const Ident& item, TokenStream items) {
  TokenStream out;
  push_fixed(out, "impl");
  out.append(std::move(header.impl_generics));
  push_fixed(out, "::core::ops::");
  push_ident(out, trait);
  push_fixed(out, "for");
  push_ident(out, item);
  out.append(std::move(header.type_args));
  out.append(std::move(header.where_clause));
  push_group(out, Delimiter::kBrace, std::move(items));
  return out;
}

void push_inline_fn(TokenStream& out, const Ident& method) {
  push_fixed(out, "#");
  push_fixed(push_group(out, Delimiter::kBracket), "inline");
  push_fixed(out, "fn");
  push_ident(out, method);
}

Span field_span(const FieldDef& field) {
  if (field.ident) return Span::call_site_at(field.ident->span);
  if (!field.ty.empty()) return Span::call_site_at(field.ty[0].span());
  return Span::call_site();
}

TokenStream& push_trait_call(TokenStream& out, const Ident& trait, const Ident& method, Span span) {
  push_fixed(out, "::core::ops::", span);
  push_ident(out, trait, span);
  push_fixed(out, "::", span);
  push_ident(out, method, span);
  return push_group(out, Delimiter::kParenthesis, span);
}

namespace {

// `::core::ops::$TRAIT::$METHOD(self.$F, rhs.$F)`, where `push_field`
// appends $F.
template <class PushField>
void push_field_expr(TokenStream& out, const Ident& trait, const Ident& method, Receiver receiver,
                     Span span, PushField push_field) {
  TokenStream& args = push_trait_call(out, trait, method, span);
  if (receiver == Receiver::kMutRef) push_fixed(args, "&mut", span);
  push_fixed(args, "self.", span);
  push_field(args);
  push_fixed(args, ", rhs.", span);
  push_field(args);
}

}  // namespace

void push_tuple_expr(TokenStream& out, const FieldDef& field, size_t index, const Ident& trait,
                     const Ident& method, Receiver receiver) {
  // A tuple position is a 32-bit value in the compiler; the largest one is
  // out of range.
  if (index >= std::numeric_limits<uint32_t>::max()) panic("too many fields in a tuple struct");
  const Span span = field_span(field);
  push_field_expr(out, trait, method, receiver, span,
                  [&](TokenStream& o) { push_int_lit(o, index, span); });
}

const Ident& expr_field_name(const FieldDef& field) {
  if (!field.ident) panic("called `Option::unwrap()` on a `None` value");
  return *field.ident;
}

void push_struct_expr(TokenStream& out, const FieldDef& field, const Ident& trait,
                      const Ident& method, Receiver receiver) {
  const Ident& name = expr_field_name(field);
  push_field_expr(out, trait, method, receiver, field_span(field),
                  [&](TokenStream& o) { push_ident(o, name); });
}

}  // namespace opforge::add_helpers
