#include "add_helpers.h"

#include <cstdint>
#include <limits>

#include "platform/builder/builder.h"
#include "platform/support/panic.h"

namespace opforge::add_helpers {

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
  push_ident(out, "impl");
  out.append(std::move(header.impl_generics));
  builder::push_core_path(out, {"ops"});
  builder::push_colon2(out);
  push_ident(out, trait);
  push_ident(out, "for");
  push_ident(out, item);
  out.append(std::move(header.type_args));
  out.append(std::move(header.where_clause));
  push_group(out, Delimiter::kBrace, std::move(items));
  return out;
}

void push_inline_fn(TokenStream& out, const Ident& method) {
  push_punct(out, '#');
  TokenStream attr;
  push_ident(attr, "inline");
  push_group(out, Delimiter::kBracket, std::move(attr));
  push_ident(out, "fn");
  push_ident(out, method);
}

Span field_span(const FieldDef& field) {
  if (field.ident) return Span::call_site_at(field.ident->span);
  if (!field.ty.empty()) return Span::call_site_at(field.ty[0].span());
  return Span::call_site();
}

void push_trait_call(TokenStream& out, const Ident& trait, const Ident& method, TokenStream args,
                     Span span) {
  builder::push_core_path(out, {"ops"}, span);
  builder::push_colon2(out, span);
  push_ident(out, trait, span);
  builder::push_colon2(out, span);
  push_ident(out, method, span);
  push_group(out, Delimiter::kParenthesis, std::move(args), span);
}

namespace {

// `::core::ops::$TRAIT::$METHOD(self.$F, rhs.$F)`, where `push_field`
// appends $F.
template <class PushField>
TokenStream field_expr(const Ident& trait, const Ident& method, Receiver receiver, Span span,
                       PushField push_field) {
  TokenStream args;
  if (receiver == Receiver::kMutRef) {
    push_punct(args, '&', span);
    push_ident(args, "mut", span);
  }
  push_ident(args, "self", span);
  push_punct(args, '.', span);
  push_field(args);
  push_punct(args, ',', span);
  push_ident(args, "rhs", span);
  push_punct(args, '.', span);
  push_field(args);
  TokenStream expr;
  push_trait_call(expr, trait, method, std::move(args), span);
  return expr;
}

}  // namespace

std::vector<TokenStream> tuple_exprs(std::span<const FieldDef* const> fields, const Ident& trait,
                                     const Ident& method, Receiver receiver) {
  // A tuple position is a 32-bit value in the compiler; the largest one is
  // out of range.
  if (fields.size() >= std::numeric_limits<uint32_t>::max()) {
    panic("too many fields in a tuple struct");
  }
  std::vector<TokenStream> exprs;
  exprs.reserve(fields.size());
  for (uint32_t i = 0; i < fields.size(); ++i) {
    exprs.push_back(field_expr(trait, method, receiver, field_span(*fields[i]),
                               [i, &fields](TokenStream& out) {
                                 push_int_lit(out, i, field_span(*fields[i]));
                               }));
  }
  return exprs;
}

std::vector<TokenStream> struct_exprs(std::span<const FieldDef* const> fields, const Ident& trait,
                                      const Ident& method, Receiver receiver) {
  std::vector<TokenStream> exprs;
  exprs.reserve(fields.size());
  for (const FieldDef* field : fields) {
    if (!field->ident) panic("called `Option::unwrap()` on a `None` value");
    const Ident& name = *field->ident;
    exprs.push_back(field_expr(trait, method, receiver, field_span(*field),
                               [&name](TokenStream& out) { push_ident(out, name); }));
  }
  return exprs;
}

}  // namespace opforge::add_helpers
