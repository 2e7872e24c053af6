#include "add_assign_like.h"


#include "add_helpers.h"
#include "platform/builder/builder.h"
#include "platform/support/message.h"
#include "platform/support/panic.h"
#include "utils.h"

namespace opforge::add_assign_like {

using builder::close_group;
using builder::open_group;
using builder::push_fixed;
using builder::push_ident;
using builder::push_punct;
using syntax::FieldShape;
using tokens::Delimiter;
using tokens::FlatStream;
using tokens::Ident;
using tokens::TokenStream;

std::string method_name(std::string_view trait_name) {
  return to_lower(trim_end_matches(trait_name, "Assign")) + "_assign";
}

void expand(const syntax::InputItem& input, std::string_view trait_name, FlatStream& out) {
  const std::string_view trait = out.keep(builder::make_ident(trait_name).text.view());
  const std::string_view method =
      out.keep(builder::make_ident(method_name(trait_name)).text.view());

  const auto* data = std::get_if<syntax::DataStruct>(&input.data);
  if (data == nullptr) panic(fill("Only structs can use derive({})", trait_name));
  if (data->fields.kind == FieldShape::Kind::kUnit) {
    panic(fill("Unit structs cannot use derive({})", trait_name));
  }

  const Ident& item = input.ident;
  const add_helpers::ImplBlock block =
      add_helpers::open_impl_block(out, input.generics, utils::OpBound::kOp, trait, item);
  add_helpers::push_inline_fn(out, method);
  const size_t params = open_group(out, Delimiter::kParenthesis);
  push_fixed(out, "&mut self, rhs:");
  push_ident(out, item);
  out.append_copy(block.args_first, block.args_last);
  close_group(out, params);
  const size_t statements = open_group(out, Delimiter::kBrace);
  size_t k = 0;
  for (const auto& pair : data->fields.fields) {
    if (data->fields.kind == FieldShape::Kind::kNamed) {
      add_helpers::push_struct_expr(out, pair.value, trait, method, add_helpers::Receiver::kMutRef);
    } else {
      add_helpers::push_tuple_expr(out, pair.value, k++, trait, method,
                                   add_helpers::Receiver::kMutRef);
    }
    push_punct(out, ';');
  }
  close_group(out, statements);
  close_group(out, block.body);
}

TokenStream expand(const syntax::InputItem& input, std::string_view trait_name) {
  FlatStream out;
  expand(input, trait_name, out);
  return out.to_stream();
}

}  // namespace opforge::add_assign_like
