#include "add_helpers.h"

#include <cstdint>
#include <limits>

#include "platform/builder/builder.h"
#include "platform/support/panic.h"

namespace opforge::add_helpers {

using builder::close_group;
using builder::open_group;
using builder::push_fixed;
using builder::push_ident;
using builder::push_int_lit;
using builder::push_punct;
using builder::push_word;
using tokens::Delimiter;

ImplBlock open_impl_block(FlatStream& out, const syntax::GenericParams& generics,
                          utils::OpBound bound, std::string_view trait, const Ident& item) {
  push_fixed(out, "impl");
  utils::print_bounded_impl_params(generics, trait, bound, out);
  push_fixed(out, "::core::ops::");
  push_word(out, trait);
  push_fixed(out, "for");
  push_ident(out, item);
  ImplBlock block;
  block.args_first = out.size();
  syntax::print_type_args(generics, out);
  block.args_last = out.size();
  syntax::print_where_clause(generics, out);
  block.body = open_group(out, Delimiter::kBrace);
  return block;
}

void push_inline_fn(FlatStream& out, std::string_view method) {
  push_fixed(out, "#");
  const size_t attr = open_group(out, Delimiter::kBracket);
  push_fixed(out, "inline");
  close_group(out, attr);
  push_fixed(out, "fn");
  push_word(out, method);
}

Span field_span(const FieldDef& field) {
  if (field.ident) return Span::call_site_at(field.ident->span);
  if (!field.ty.empty()) return Span::call_site_at(field.ty[0].span());
  return Span::call_site();
}

size_t open_trait_call(FlatStream& out, std::string_view trait, std::string_view method,
                       Span span) {
  push_fixed(out, "::core::ops::", span);
  push_word(out, trait, span);
  push_fixed(out, "::", span);
  push_word(out, method, span);
  return open_group(out, Delimiter::kParenthesis, span);
}

namespace {

// `::core::ops::$TRAIT::$METHOD(self.$F, rhs.$F)`, where `push_field`
// appends $F.
template <class PushField>
void push_field_expr(FlatStream& out, std::string_view trait, std::string_view method,
                     Receiver receiver, Span span, PushField push_field) {
  const size_t args = open_trait_call(out, trait, method, span);
  if (receiver == Receiver::kMutRef) push_fixed(out, "&mut", span);
  push_fixed(out, "self.", span);
  push_field(out);
  push_fixed(out, ", rhs.", span);
  push_field(out);
  close_group(out, args, span);
}

}  // namespace

void push_tuple_expr(FlatStream& out, const FieldDef& field, size_t index, std::string_view trait,
                     std::string_view method, Receiver receiver) {
  // A tuple position is a 32-bit value in the compiler; the largest one is
  // out of range.
  if (index >= std::numeric_limits<uint32_t>::max()) panic("too many fields in a tuple struct");
  const Span span = field_span(field);
  push_field_expr(out, trait, method, receiver, span,
                  [&](FlatStream& o) { push_int_lit(o, index, span); });
}

const Ident& expr_field_name(const FieldDef& field) {
  if (!field.ident) panic("called `Option::unwrap()` on a `None` value");
  return *field.ident;
}

void push_struct_expr(FlatStream& out, const FieldDef& field, std::string_view trait,
                      std::string_view method, Receiver receiver) {
  const Ident& name = expr_field_name(field);
  push_field_expr(out, trait, method, receiver, field_span(field),
                  [&](FlatStream& o) { push_ident(o, name); });
}

void push_struct_expr(TokenStream& out, const FieldDef& field, const Ident& trait,
                      const Ident& method, Receiver receiver) {
  FlatStream flat;
  push_struct_expr(flat, field, trait.text.view(), method.text.view(), receiver);
  out.append(flat.to_stream());
}

}  // namespace opforge::add_helpers
