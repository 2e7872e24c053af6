#include "add_assign_like.h"

#include <vector>

#include "add_helpers.h"
#include "platform/builder/builder.h"
#include "platform/support/message.h"
#include "platform/support/panic.h"
#include "utils.h"

namespace opforge::add_assign_like {

using builder::push_fixed;
using builder::push_group;
using builder::push_ident;
using builder::push_punct;
using builder::push_stream;
using syntax::FieldShape;
using tokens::Delimiter;
using tokens::Ident;
using tokens::TokenStream;

std::string method_name(std::string_view trait_name) {
  return to_lower(trim_end_matches(trait_name, "Assign")) + "_assign";
}

TokenStream expand(const syntax::InputItem& input, std::string_view trait_name) {
  Ident trait_ident = builder::make_ident(trait_name);
  Ident method = builder::make_ident(method_name(trait_name));

  add_helpers::ImplHeader header =
      add_helpers::print_header(utils::add_extra_ty_param_bound_op(input.generics, trait_ident));

  const auto* data = std::get_if<syntax::DataStruct>(&input.data);
  if (data == nullptr) panic(fill("Only structs can use derive({})", trait_name));

  const Ident& item = input.ident;
  TokenStream items;
  add_helpers::push_inline_fn(items, method);
  TokenStream& params = push_group(items, Delimiter::kParenthesis);
  push_fixed(params, "&mut self, rhs:");
  push_ident(params, item);
  push_stream(params, header.type_args);
  TokenStream& statements = push_group(items, Delimiter::kBrace);
  const syntax::Punctuated<syntax::FieldDef>& fields = data->fields.fields;
  switch (data->fields.kind) {
    case FieldShape::Kind::kUnit:
      panic(fill("Unit structs cannot use derive({})", trait_name));
    case FieldShape::Kind::kNamed:
      for (const auto& pair : fields) {
        add_helpers::push_struct_expr(statements, pair.value, trait_ident, method,
                                      add_helpers::Receiver::kMutRef);
        push_punct(statements, ';');
      }
      break;
    case FieldShape::Kind::kUnnamed: {
      size_t k = 0;
      for (const auto& pair : fields) {
        add_helpers::push_tuple_expr(statements, pair.value, k++, trait_ident, method,
                                     add_helpers::Receiver::kMutRef);
        push_punct(statements, ';');
      }
      break;
    }
  }
  return add_helpers::impl_block(std::move(header), trait_ident, item, std::move(items));
}

}  // namespace opforge::add_assign_like
