/*
 * Writes the impl of a compound assignment trait for a struct into a flat token stream: one method
 * taking `&mut self` and `rhs`, with one statement per field. Tokens are appended in reading
 * order, so each group opened must be closed after its contents, innermost first. Enums and unit
 * structs end in a panic before the impl is opened.
 */
#include "add_assign_like.h"

#include <cstring>

#include "add_helpers.h"
#include "platform/builder/builder.h"
#include "platform/support/message.h"
#include "platform/support/panic.h"
#include "utils.h"

namespace opforge::add_assign_like {

using builder::close_group;
using builder::open_group;
using syntax::FieldShape;
using tokens::Delimiter;
using tokens::FlatStream;
using tokens::Ident;
using tokens::TokenStream;

// Drops the suffix, lowers the rest and adds the new ending: "BitAndAssign" becomes "BitAnd",
// "bitand", then "bitand_assign".
String method_name(Str trait_name) {
  return to_lower(trim_end_matches(trait_name, "Assign")) + "_assign";
}

namespace {

// The method of each compound assignment trait, as static text.
struct TraitMethod {
  Str trait, method;
};
// Each method here must equal what method_name computes for its trait, since other names fall back
// to that function.
constexpr TraitMethod kMethods[] = {{"AddAssign", "add_assign"},
                                    {"SubAssign", "sub_assign"},
                                    {"BitAndAssign", "bitand_assign"},
                                    {"BitOrAssign", "bitor_assign"},
                                    {"BitXorAssign", "bitxor_assign"}};

}  // namespace

void expand(const syntax::InputItem& input, Str trait_name, FlatStream& out) {
  Str trait, method;
  for (const TraitMethod& known : kMethods) {
    // Sizes first: most of the names differ in size.
    if (known.trait.size() == trait_name.size() &&
        std::memcmp(known.trait.data(), trait_name.data(), trait_name.size()) == 0) {
      trait = known.trait;
      method = known.method;
      break;
    }
  }
  // No row matched. The identifiers built here are temporaries, so their text goes through
  // `out.keep` to remain usable in the pushes below.
  if (trait.empty()) {
    trait = out.keep(builder::make_ident(trait_name).text.view());
    method = out.keep(builder::make_ident(method_name(trait_name)).text.view());
  }

  const auto* data = input.data.as_struct();
  if (data == nullptr) panic(fill("Only structs can use derive({})", trait_name));
  if (data->fields.kind == FieldShape::Kind::kUnit) {
    panic(fill("Unit structs cannot use derive({})", trait_name));
  }

  const Ident& item = input.ident;
  const add_helpers::ImplBlock block =
      add_helpers::open_impl_block(out, input.generics, utils::OpBound::kOp, trait, item);
  // The pattern leaves the parameter list open, so the copied arguments land right after the
  // item's name, and closing `params` ends the list.
  const size_t params = builder::push_code<"#[inline] fn $(&mut self, rhs: $">(out, method, item);
  out.append_copy(block.args_first, block.args_last);
  close_group(out, params);
  const size_t statements = open_group(out, Delimiter::kBrace);
  const bool named = data->fields.kind == FieldShape::Kind::kNamed;
  const utils::FieldList fields =
      named ? utils::named_to_vec(data->fields.fields) : utils::unnamed_to_vec(data->fields.fields);
  // Position of a tuple field, counted from 0; named fields leave it untouched.
  size_t k = 0;
  for (const syntax::FieldDef& field : fields) {
    if (named) {
      add_helpers::push_struct_expr(out, field, trait, method, add_helpers::Receiver::kMutRef);
    } else {
      add_helpers::push_tuple_expr(out, field, k++, trait, method, add_helpers::Receiver::kMutRef);
    }
    builder::push_punct(out, ';');
  }
  close_group(out, statements);
  close_group(out, block.body);
}

TokenStream expand(const syntax::InputItem& input, Str trait_name) {
  FlatStream out;
  expand(input, trait_name, out);
  return out.to_stream();
}

}  // namespace opforge::add_assign_like
