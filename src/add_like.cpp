#include "add_like.h"

#include <string>

#include "add_helpers.h"
#include "platform/builder/builder.h"
#include "platform/support/message.h"
#include "platform/support/panic.h"
#include "utils.h"

namespace opforge::add_like {

using builder::push_comma_separated;
using builder::push_comma_separated_n;
using builder::push_fixed;
using builder::push_group;
using builder::push_ident;
using builder::push_punct;
using builder::push_stream;
using builder::push_str_lit;
using syntax::FieldShape;
using tokens::Delimiter;

namespace {

// `($LEFT, $RIGHT)` of a match arm's pattern.
TokenStream pattern_pair(TokenStream left, TokenStream right) {
  TokenStream out;
  TokenStream& pair = push_group(out, Delimiter::kParenthesis);
  pair = std::move(left);
  push_punct(pair, ',');
  pair.append(std::move(right));
  return out;
}

// `$ITEM::$VARIANT`
TokenStream variant_path(const Ident& item, const Ident& variant) {
  TokenStream path;
  push_ident(path, item);
  push_fixed(path, "::");
  push_ident(path, variant);
  return path;
}

// `::core::ops::$TRAIT::$METHOD(__l_k, __r_k)`, placed at the variant's
// field k.
void push_combined(TokenStream& out, const Ident& left, const Ident& right, const Ident& trait,
                   const Ident& method, const FieldDef& field) {
  const tokens::Span span = add_helpers::field_span(field);
  TokenStream& args = add_helpers::push_trait_call(out, trait, method, span);
  push_ident(args, left, span);
  push_punct(args, ',', span);
  push_ident(args, right, span);
}

// `=> { ::core::result::Result::Ok($RESULT) }`
void push_ok_result(TokenStream& arm, TokenStream result) {
  push_fixed(arm, "=>");
  TokenStream& body = push_group(arm, Delimiter::kBrace);
  push_fixed(body, "::core::result::Result::Ok");
  push_group(body, Delimiter::kParenthesis, std::move(result));
}

// `=> ::core::result::Result::Err("$MESSAGE")`
void push_err_result(TokenStream& arm, const std::string& message) {
  push_fixed(arm, "=> ::core::result::Result::Err");
  push_str_lit(push_group(arm, Delimiter::kParenthesis), message);
}

TokenStream tuple_arm(const TokenStream& path, const syntax::Punctuated<FieldDef>& fields,
                      const Ident& trait, const Ident& method) {
  std::vector<const FieldDef*> list = utils::unnamed_to_vec(fields);
  std::vector<Ident> left = utils::numbered_vars(list.size(), "l_");
  std::vector<Ident> right = utils::numbered_vars(list.size(), "r_");
  // Two bindings per field, in step.
  OPFORGE_CHECK(left.size() == list.size() && right.size() == list.size());
  auto side = [&](const std::vector<Ident>& vars) {
    TokenStream pattern = path;
    push_comma_separated(push_group(pattern, Delimiter::kParenthesis), vars,
                         [](TokenStream& o, const Ident& v) { push_ident(o, v); });
    return pattern;
  };
  TokenStream arm = pattern_pair(side(left), side(right));
  TokenStream result = path;
  push_comma_separated_n(push_group(result, Delimiter::kParenthesis), list.size(),
                         [&](TokenStream& o, size_t k) {
                           push_combined(o, left[k], right[k], trait, method, *list[k]);
                         });
  push_ok_result(arm, std::move(result));
  return arm;
}

TokenStream named_arm(const TokenStream& path, const syntax::Punctuated<FieldDef>& fields,
                      const Ident& trait, const Ident& method) {
  std::vector<const FieldDef*> list = utils::named_to_vec(fields);
  std::vector<const Ident*> names = utils::field_idents(list);
  std::vector<Ident> left = utils::numbered_vars(list.size(), "l_");
  std::vector<Ident> right = utils::numbered_vars(list.size(), "r_");
  // One name and two bindings per field, in step.
  OPFORGE_CHECK(names.size() == list.size() && left.size() == list.size() &&
                right.size() == list.size());
  auto side = [&](const std::vector<Ident>& vars) {
    TokenStream pattern = path;
    push_comma_separated_n(push_group(pattern, Delimiter::kBrace), names.size(),
                           [&](TokenStream& o, size_t k) {
                             push_ident(o, *names[k]);
                             push_punct(o, ':');
                             push_ident(o, vars[k]);
                           });
    return pattern;
  };
  TokenStream arm = pattern_pair(side(left), side(right));
  TokenStream result = path;
  push_comma_separated_n(push_group(result, Delimiter::kBrace), names.size(),
                         [&](TokenStream& o, size_t k) {
                           push_ident(o, *names[k]);
                           push_punct(o, ':');
                           push_combined(o, left[k], right[k], trait, method, *list[k]);
                         });
  push_ok_result(arm, std::move(result));
  return arm;
}

TokenStream unit_arm(const TokenStream& path, const Ident& method) {
  TokenStream arm = pattern_pair(path, path);
  push_err_result(arm, fill("Cannot {}() unit variants", method.text));
  return arm;
}

}  // namespace

TokenStream tuple_content(const Ident& item, std::span<const FieldDef* const> fields,
                          const Ident& trait, const Ident& method) {
  TokenStream out;
  push_ident(out, item);
  push_comma_separated_n(push_group(out, Delimiter::kParenthesis), fields.size(),
                         [&](TokenStream& o, size_t k) {
                           add_helpers::push_tuple_expr(o, *fields[k], k, trait, method,
                                                        add_helpers::Receiver::kValue);
                         });
  return out;
}

TokenStream struct_content(const Ident& item, std::span<const FieldDef* const> fields,
                           const Ident& trait, const Ident& method) {
  TokenStream out;
  push_ident(out, item);
  push_comma_separated(push_group(out, Delimiter::kBrace), fields,
                       [&](TokenStream& o, const FieldDef* field) {
                         push_ident(o, add_helpers::expr_field_name(*field));
                         push_punct(o, ':');
                         add_helpers::push_struct_expr(o, *field, trait, method,
                                                       add_helpers::Receiver::kValue);
                       });
  return out;
}

TokenStream enum_content(const Ident& item, const syntax::Punctuated<syntax::VariantDef>& variants,
                         const Ident& trait, const Ident& method) {
  TokenStream out;
  push_fixed(out, "match");
  push_fixed(push_group(out, Delimiter::kParenthesis), "self, rhs");
  TokenStream& arms = push_group(out, Delimiter::kBrace);
  push_comma_separated(arms, variants, [&](TokenStream& o, const auto& pair) {
    const syntax::VariantDef& variant = pair.value;
    TokenStream path = variant_path(item, variant.ident);
    switch (variant.fields.kind) {
      case FieldShape::Kind::kUnnamed:
        o.append(tuple_arm(path, variant.fields.fields, trait, method));
        break;
      case FieldShape::Kind::kNamed:
        o.append(named_arm(path, variant.fields.fields, trait, method));
        break;
      case FieldShape::Kind::kUnit:
        o.append(unit_arm(path, method));
        break;
    }
  });
  if (variants.size() > 1) {
    push_fixed(arms, ", _");
    push_err_result(arms, fill("Trying to {} mismatched enum variants", method.text));
  }
  return out;
}

TokenStream expand(const InputItem& input, std::string_view trait_name) {
  std::string_view trimmed = trim_end_matches(trait_name, "Self");
  Ident trait_ident = builder::make_ident(trimmed);
  Ident method = builder::make_ident(to_lower(trimmed));

  add_helpers::ImplHeader header = add_helpers::print_header(
      utils::add_extra_type_param_bound_op_output(input.generics, trait_ident));

  const Ident& item = input.ident;
  TokenStream self_type;
  push_ident(self_type, item);
  push_stream(self_type, header.type_args);

  TokenStream output, body;
  if (const auto* s = std::get_if<syntax::DataStruct>(&input.data)) {
    switch (s->fields.kind) {
      case FieldShape::Kind::kUnit:
        panic(fill("Unit structs cannot use derive({})", trimmed));
      case FieldShape::Kind::kNamed:
        output = self_type;
        body = struct_content(item, utils::named_to_vec(s->fields.fields), trait_ident, method);
        break;
      case FieldShape::Kind::kUnnamed:
        output = self_type;
        body = tuple_content(item, utils::unnamed_to_vec(s->fields.fields), trait_ident, method);
        break;
    }
  } else if (const auto* e = std::get_if<syntax::DataEnum>(&input.data)) {
    // ::core::result::Result<$ITEM $TYPE_ARGS, &'static str>
    push_fixed(output, "::core::result::Result<");
    push_stream(output, self_type);
    push_fixed(output, ", &'static str>");
    body = enum_content(item, e->variants, trait_ident, method);
  } else {
    panic(fill("Only structs and enums can use derive({})", trimmed));
  }

  TokenStream items;
  push_fixed(items, "type Output =");
  push_stream(items, output);
  push_fixed(items, ";");
  add_helpers::push_inline_fn(items, method);
  TokenStream& params = push_group(items, Delimiter::kParenthesis);
  push_fixed(params, "self, rhs:");
  push_stream(params, self_type);
  push_fixed(items, "->");
  push_stream(items, output);
  push_group(items, Delimiter::kBrace, std::move(body));
  return add_helpers::impl_block(std::move(header), trait_ident, item, std::move(items));
}

}  // namespace opforge::add_like
