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

namespace {

// `self.$F.$METHOD(rhs.$F)`, where `push_field` appends $F.
template <class PushField>
TokenStream field_expr(const Ident& method, PushField push_field) {
  TokenStream expr;
  push_ident(expr, "self");
  push_punct(expr, '.');
  push_field(expr);
  push_punct(expr, '.');
  push_ident(expr, method);
  TokenStream arg;
  push_ident(arg, "rhs");
  push_punct(arg, '.');
  push_field(arg);
  push_group(expr, Delimiter::kParenthesis, std::move(arg));
  return expr;
}

}  // namespace

std::vector<TokenStream> tuple_exprs(std::span<const FieldDef* const> fields, const Ident& method) {
  // A tuple position is a 32-bit value in the compiler; the largest one is
  // out of range.
  if (fields.size() >= std::numeric_limits<uint32_t>::max()) {
    panic("too many fields in a tuple struct");
  }
  std::vector<TokenStream> exprs;
  exprs.reserve(fields.size());
  for (uint32_t i = 0; i < fields.size(); ++i) {
    exprs.push_back(field_expr(method, [i](TokenStream& out) { push_int_lit(out, i); }));
  }
  return exprs;
}

std::vector<TokenStream> struct_exprs(std::span<const FieldDef* const> fields,
                                      const Ident& method) {
  std::vector<TokenStream> exprs;
  exprs.reserve(fields.size());
  for (const FieldDef* field : fields) {
    if (!field->ident) panic("called `Option::unwrap()` on a `None` value");
    const Ident& name = *field->ident;
    exprs.push_back(field_expr(method, [&name](TokenStream& out) { push_ident(out, name); }));
  }
  return exprs;
}

}  // namespace opforge::add_helpers
