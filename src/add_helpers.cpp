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
