/*
 * Writes the Rust tokens both operator families share: the impl header, the start of a method and
 * the trait call for one field. open_impl_block runs first and leaves its brace group open; the
 * caller closes it through the returned body index once the items are written. Tuple and struct
 * fields meet in one template, which varies only in how it passes the left operand.
 */
#include "add_helpers.h"

#include <cstdint>

#include "platform/builder/builder.h"
#include "platform/support/panic.h"

namespace opforge::add_helpers {

using builder::close_group;
using builder::open_group;
using tokens::Delimiter;

using builder::IntLit;
using builder::push_code;
using builder::push_code_at;

ImplBlock open_impl_block(FlatStream& out, const syntax::GenericParams& generics,
                          utils::OpBound bound, Str trait, const Ident& item) {
  push_code<"impl">(out);
  utils::print_bounded_impl_params(generics, trait, bound, out);
  push_code<"::core::ops::$ for $">(out, trait, item);
  ImplBlock block;
  // Taken before and after the type arguments, the two sizes bound a half-open range of entries,
  // so the caller can copy `<T>` later without printing the generics again.
  block.args_first = out.size();
  syntax::print_type_args(generics, out);
  block.args_last = out.size();
  syntax::print_where_clause(generics, out);
  block.body = open_group(out, Delimiter::kBrace);
  return block;
}

void push_inline_fn(FlatStream& out, Str method) { push_code<"#[inline] fn $">(out, method); }

Span field_span(const FieldDef& field) {
  if (field.ident) return Span::call_site_at(field.ident->span);
  // The emptiness test guards the read of the type's first token.
  if (!field.ty.empty()) return Span::call_site_at(field.ty[0].span());
  return Span::call_site();
}

size_t open_trait_call(FlatStream& out, Str trait, Str method, Span span) {
  return push_code_at<"::core::ops::$::$(">(out, span, trait, method);
}

namespace {

// `::core::ops::$TRAIT::$METHOD(self.$F, rhs.$F)`, $F being `field`: the
// field's name (Ident) or a tuple position (IntLit).
template <class Field>
void push_field_expr(FlatStream& out, Str trait, Str method, Receiver receiver, Span span,
                     const Field& field) {
  if (receiver == Receiver::kMutRef) {
    // The placeholders take the arguments in order, so the field is passed twice: once after
    // `self.` and once after `rhs.`. Only the left operand is borrowed; the right one is passed by
    // value.
    push_code_at<"::core::ops::$::$(&mut self.$, rhs.$)">(out, span, trait, method, field, field);
  } else {
    push_code_at<"::core::ops::$::$(self.$, rhs.$)">(out, span, trait, method, field, field);
  }
}

}  // namespace

void push_tuple_expr(FlatStream& out, const FieldDef& field, size_t index, Str trait, Str method,
                     Receiver receiver) {
  // A tuple position is a 32-bit value in the compiler; the largest one is
  // out of range.
  if (index >= UINT32_MAX) panic("too many fields in a tuple struct");
  push_field_expr(out, trait, method, receiver, field_span(field),
                  IntLit{builder::int_text(out, index)});
}

const Ident& expr_field_name(const FieldDef& field) {
  if (!field.ident) panic("called `Option::unwrap()` on a `None` value");
  return *field.ident;
}

void push_struct_expr(FlatStream& out, const FieldDef& field, Str trait, Str method,
                      Receiver receiver) {
  const Ident& name = expr_field_name(field);
  push_field_expr(out, trait, method, receiver, field_span(field), name);
}

void push_struct_expr(TokenStream& out, const FieldDef& field, const Ident& trait,
                      const Ident& method, Receiver receiver) {
  FlatStream flat;
  push_struct_expr(flat, field, trait.text.view(), method.text.view(), receiver);
  // The trees are made while `flat` and the names it views are still alive.
  out.append(flat.to_stream());
}

}  // namespace opforge::add_helpers
