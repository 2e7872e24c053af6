#include "add_assign_like.h"

#include <vector>

#include "add_helpers.h"
#include "platform/builder/builder.h"
#include "platform/support/message.h"
#include "platform/support/panic.h"
#include "utils.h"

namespace opforge::add_assign_like {

using builder::push_colon2;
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

  std::vector<TokenStream> exprs;
  switch (data->fields.kind) {
    case FieldShape::Kind::kUnit:
      panic(fill("Unit structs cannot use derive({})", trait_name));
    case FieldShape::Kind::kNamed:
      exprs = add_helpers::struct_exprs(utils::named_to_vec(data->fields.fields), trait_ident,
                                        method, add_helpers::Receiver::kMutRef);
      break;
    case FieldShape::Kind::kUnnamed:
      exprs = add_helpers::tuple_exprs(utils::unnamed_to_vec(data->fields.fields), trait_ident,
                                       method, add_helpers::Receiver::kMutRef);
      break;
  }

  const Ident& item = input.ident;
  TokenStream statements;
  for (TokenStream& expr : exprs) {
    statements.append(std::move(expr));
    push_punct(statements, ';');
  }

  TokenStream items;
  add_helpers::push_inline_fn(items, method);
  TokenStream params;
  push_punct(params, '&');
  push_ident(params, "mut");
  push_ident(params, "self");
  push_punct(params, ',');
  push_ident(params, "rhs");
  push_punct(params, ':');
  push_ident(params, item);
  push_stream(params, header.type_args);
  push_group(items, Delimiter::kParenthesis, std::move(params));
  push_group(items, Delimiter::kBrace, std::move(statements));
  return add_helpers::impl_block(std::move(header), trait_ident, item, std::move(items));
}

}  // namespace opforge::add_assign_like
