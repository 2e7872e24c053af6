#include "add_like.h"

#include <string>

#include "add_helpers.h"
#include "platform/builder/builder.h"
#include "platform/support/message.h"
#include "platform/support/panic.h"
#include "utils.h"

namespace opforge::add_like {

using builder::close_group;
using builder::open_group;
using builder::push_comma_separated;
using builder::push_comma_separated_n;
using builder::push_fixed;
using builder::push_ident;
using builder::push_punct;
using builder::push_str_lit;
using builder::push_word;
using syntax::FieldShape;
using tokens::Delimiter;
using tokens::Span;

namespace {

// `$ITEM::$VARIANT`
void push_variant_path(FlatStream& out, const Ident& item, const Ident& variant) {
  push_ident(out, item);
  push_fixed(out, "::");
  push_ident(out, variant);
}

// `::core::ops::$TRAIT::$METHOD(__l_k, __r_k)`, placed at the variant's
// field k.
void push_combined(FlatStream& out, std::string_view left, std::string_view right,
                   std::string_view trait, std::string_view method, const FieldDef& field) {
  const Span span = add_helpers::field_span(field);
  const size_t args = add_helpers::open_trait_call(out, trait, method, span);
  push_word(out, left, span);
  push_punct(out, ',', span);
  push_word(out, right, span);
  close_group(out, args, span);
}

// `=> { ::core::result::Result::Ok($RESULT) }`, where `push_result`
// appends $RESULT.
template <class PushResult>
void push_ok_result(FlatStream& out, PushResult push_result) {
  push_fixed(out, "=>");
  const size_t body = open_group(out, Delimiter::kBrace);
  push_fixed(out, "::core::result::Result::Ok");
  const size_t result = open_group(out, Delimiter::kParenthesis);
  push_result();
  close_group(out, result);
  close_group(out, body);
}

// `=> ::core::result::Result::Err("$MESSAGE")`
void push_err_result(FlatStream& out, const std::string& message) {
  push_fixed(out, "=> ::core::result::Result::Err");
  const size_t args = open_group(out, Delimiter::kParenthesis);
  push_str_lit(out, message);
  close_group(out, args);
}

// `($LEFT, $RIGHT)` of a match arm's pattern, where `push_side(k)` appends
// side k (0 left, 1 right).
template <class PushSide>
void push_pattern_pair(FlatStream& out, PushSide push_side) {
  const size_t pair = open_group(out, Delimiter::kParenthesis);
  push_side(0);
  push_punct(out, ',');
  push_side(1);
  close_group(out, pair);
}

void tuple_arm(FlatStream& out, const Ident& item, const Ident& variant,
               const syntax::Punctuated<FieldDef>& fields, std::string_view trait,
               std::string_view method) {
  std::vector<const FieldDef*> list = utils::unnamed_to_vec(fields);
  std::vector<std::string_view> left = utils::numbered_vars(out, list.size(), "l_");
  std::vector<std::string_view> right = utils::numbered_vars(out, list.size(), "r_");
  // Two bindings per field, in step.
  OPFORGE_CHECK(left.size() == list.size() && right.size() == list.size());
  push_pattern_pair(out, [&](int side) {
    const std::vector<std::string_view>& vars = side == 0 ? left : right;
    push_variant_path(out, item, variant);
    const size_t group = open_group(out, Delimiter::kParenthesis);
    push_comma_separated(out, vars, [](FlatStream& o, std::string_view v) { push_word(o, v); });
    close_group(out, group);
  });
  push_ok_result(out, [&] {
    push_variant_path(out, item, variant);
    const size_t group = open_group(out, Delimiter::kParenthesis);
    push_comma_separated_n(out, list.size(), [&](FlatStream& o, size_t k) {
      push_combined(o, left[k], right[k], trait, method, *list[k]);
    });
    close_group(out, group);
  });
}

void named_arm(FlatStream& out, const Ident& item, const Ident& variant,
               const syntax::Punctuated<FieldDef>& fields, std::string_view trait,
               std::string_view method) {
  std::vector<const FieldDef*> list = utils::named_to_vec(fields);
  std::vector<const Ident*> names = utils::field_idents(list);
  std::vector<std::string_view> left = utils::numbered_vars(out, list.size(), "l_");
  std::vector<std::string_view> right = utils::numbered_vars(out, list.size(), "r_");
  // One name and two bindings per field, in step.
  OPFORGE_CHECK(names.size() == list.size() && left.size() == list.size() &&
                right.size() == list.size());
  push_pattern_pair(out, [&](int side) {
    const std::vector<std::string_view>& vars = side == 0 ? left : right;
    push_variant_path(out, item, variant);
    const size_t group = open_group(out, Delimiter::kBrace);
    push_comma_separated_n(out, names.size(), [&](FlatStream& o, size_t k) {
      push_ident(o, *names[k]);
      push_punct(o, ':');
      push_word(o, vars[k]);
    });
    close_group(out, group);
  });
  push_ok_result(out, [&] {
    push_variant_path(out, item, variant);
    const size_t group = open_group(out, Delimiter::kBrace);
    push_comma_separated_n(out, names.size(), [&](FlatStream& o, size_t k) {
      push_ident(o, *names[k]);
      push_punct(o, ':');
      push_combined(o, left[k], right[k], trait, method, *list[k]);
    });
    close_group(out, group);
  });
}

void unit_arm(FlatStream& out, const Ident& item, const Ident& variant, std::string_view method) {
  push_pattern_pair(out, [&](int) { push_variant_path(out, item, variant); });
  push_err_result(out, fill("Cannot {}() unit variants", method));
}

}  // namespace

void tuple_content(FlatStream& out, const Ident& item, std::span<const FieldDef* const> fields,
                   std::string_view trait, std::string_view method) {
  push_ident(out, item);
  const size_t group = open_group(out, Delimiter::kParenthesis);
  push_comma_separated_n(out, fields.size(), [&](FlatStream& o, size_t k) {
    add_helpers::push_tuple_expr(o, *fields[k], k, trait, method, add_helpers::Receiver::kValue);
  });
  close_group(out, group);
}

void struct_content(FlatStream& out, const Ident& item, std::span<const FieldDef* const> fields,
                    std::string_view trait, std::string_view method) {
  push_ident(out, item);
  const size_t group = open_group(out, Delimiter::kBrace);
  push_comma_separated(out, fields, [&](FlatStream& o, const FieldDef* field) {
    push_ident(o, add_helpers::expr_field_name(*field));
    push_punct(o, ':');
    add_helpers::push_struct_expr(o, *field, trait, method, add_helpers::Receiver::kValue);
  });
  close_group(out, group);
}

void enum_content(FlatStream& out, const Ident& item,
                  const syntax::Punctuated<syntax::VariantDef>& variants, std::string_view trait,
                  std::string_view method) {
  push_fixed(out, "match");
  const size_t scrutinee = open_group(out, Delimiter::kParenthesis);
  push_fixed(out, "self, rhs");
  close_group(out, scrutinee);
  const size_t arms = open_group(out, Delimiter::kBrace);
  push_comma_separated(out, variants, [&](FlatStream& o, const auto& pair) {
    const syntax::VariantDef& variant = pair.value;
    switch (variant.fields.kind) {
      case FieldShape::Kind::kUnnamed:
        tuple_arm(o, item, variant.ident, variant.fields.fields, trait, method);
        break;
      case FieldShape::Kind::kNamed:
        named_arm(o, item, variant.ident, variant.fields.fields, trait, method);
        break;
      case FieldShape::Kind::kUnit:
        unit_arm(o, item, variant.ident, method);
        break;
    }
  });
  if (variants.size() > 1) {
    push_fixed(out, ", _");
    push_err_result(out, fill("Trying to {} mismatched enum variants", method));
  }
  close_group(out, arms);
}

TokenStream enum_content(const Ident& item, const syntax::Punctuated<syntax::VariantDef>& variants,
                         const Ident& trait, const Ident& method) {
  FlatStream out;
  enum_content(out, item, variants, trait.text.view(), method.text.view());
  return out.to_stream();
}

void expand(const InputItem& input, std::string_view trait_name, FlatStream& out) {
  std::string_view trimmed = trim_end_matches(trait_name, "Self");
  const std::string_view trait = out.keep(builder::make_ident(trimmed).text.view());
  const std::string_view method = out.keep(builder::make_ident(to_lower(trimmed)).text.view());

  const Ident& item = input.ident;
  const add_helpers::ImplBlock block =
      add_helpers::open_impl_block(out, input.generics, utils::OpBound::kOpOutput, trait, item);
  // `$ITEM $TYPE_ARGS`
  auto push_self_type = [&] {
    push_ident(out, item);
    out.append_copy(block.args_first, block.args_last);
  };

  const auto* s = std::get_if<syntax::DataStruct>(&input.data);
  const auto* e = std::get_if<syntax::DataEnum>(&input.data);
  if (s != nullptr && s->fields.kind == FieldShape::Kind::kUnit) {
    panic(fill("Unit structs cannot use derive({})", trimmed));
  }
  if (s == nullptr && e == nullptr) panic(fill("Only structs and enums can use derive({})", trimmed));

  push_fixed(out, "type Output =");
  const size_t output_first = out.size();
  if (s != nullptr) {
    push_self_type();
  } else {
    // ::core::result::Result<$ITEM $TYPE_ARGS, &'static str>
    push_fixed(out, "::core::result::Result<");
    push_self_type();
    push_fixed(out, ", &'static str>");
  }
  const size_t output_last = out.size();
  push_fixed(out, ";");
  add_helpers::push_inline_fn(out, method);
  const size_t params = open_group(out, Delimiter::kParenthesis);
  push_fixed(out, "self, rhs:");
  push_self_type();
  close_group(out, params);
  push_fixed(out, "->");
  out.append_copy(output_first, output_last);
  const size_t body = open_group(out, Delimiter::kBrace);
  if (s == nullptr) {
    enum_content(out, item, e->variants, trait, method);
  } else if (s->fields.kind == FieldShape::Kind::kNamed) {
    struct_content(out, item, utils::named_to_vec(s->fields.fields), trait, method);
  } else {
    tuple_content(out, item, utils::unnamed_to_vec(s->fields.fields), trait, method);
  }
  close_group(out, body);
  close_group(out, block.body);
}

TokenStream expand(const InputItem& input, std::string_view trait_name) {
  FlatStream out;
  expand(input, trait_name, out);
  return out.to_stream();
}

}  // namespace opforge::add_like
