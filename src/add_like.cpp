#include "add_like.h"

#include <string>

#include "add_helpers.h"
#include "platform/builder/builder.h"
#include "platform/support/message.h"
#include "platform/support/panic.h"
#include "utils.h"

namespace opforge::add_like {

using builder::push_colon2;
using builder::push_comma_separated;
using builder::push_fat_arrow;
using builder::push_group;
using builder::push_ident;
using builder::push_lifetime;
using builder::push_punct;
using builder::push_rarrow;
using builder::push_stream;
using builder::push_str_lit;
using syntax::FieldShape;
using tokens::Delimiter;

namespace {

// `::core::result::Result::$VARIANT`
void push_result_variant(TokenStream& out, std::string_view variant) {
  builder::push_core_path(out, {"result", "Result", variant});
}

// `($LEFT, $RIGHT)` of a match arm's pattern.
TokenStream pattern_pair(TokenStream left, TokenStream right) {
  TokenStream pair = std::move(left);
  push_punct(pair, ',');
  pair.append(std::move(right));
  TokenStream out;
  push_group(out, Delimiter::kParenthesis, std::move(pair));
  return out;
}

// `$ITEM::$VARIANT`
TokenStream variant_path(const Ident& item, const Ident& variant) {
  TokenStream path;
  push_ident(path, item);
  push_colon2(path);
  push_ident(path, variant);
  return path;
}

// `::core::ops::$TRAIT::$METHOD(__l_k, __r_k)`, placed at the variant's
// field k.
void push_combined(TokenStream& out, const Ident& left, const Ident& right, const Ident& trait,
                   const Ident& method, const FieldDef& field) {
  const tokens::Span span = add_helpers::field_span(field);
  TokenStream args;
  push_ident(args, left, span);
  push_punct(args, ',', span);
  push_ident(args, right, span);
  add_helpers::push_trait_call(out, trait, method, std::move(args), span);
}

// `=> { ::core::result::Result::Ok($RESULT) }`
void push_ok_result(TokenStream& arm, TokenStream result) {
  push_fat_arrow(arm);
  TokenStream body;
  push_result_variant(body, "Ok");
  push_group(body, Delimiter::kParenthesis, std::move(result));
  push_group(arm, Delimiter::kBrace, std::move(body));
}

// `=> ::core::result::Result::Err("$MESSAGE")`
void push_err_result(TokenStream& arm, const std::string& message) {
  push_fat_arrow(arm);
  push_result_variant(arm, "Err");
  TokenStream arg;
  push_str_lit(arg, message);
  push_group(arm, Delimiter::kParenthesis, std::move(arg));
}

TokenStream tuple_arm(const TokenStream& path, const syntax::Punctuated<FieldDef>& fields,
                      const Ident& trait, const Ident& method) {
  std::vector<const FieldDef*> list = utils::unnamed_to_vec(fields);
  std::vector<Ident> left = utils::numbered_vars(list.size(), "l_");
  std::vector<Ident> right = utils::numbered_vars(list.size(), "r_");
  auto side = [&](const std::vector<Ident>& vars) {
    TokenStream list;
    push_comma_separated(list, vars, [](TokenStream& o, const Ident& v) { push_ident(o, v); });
    TokenStream pattern = path;
    push_group(pattern, Delimiter::kParenthesis, std::move(list));
    return pattern;
  };
  TokenStream arm = pattern_pair(side(left), side(right));
  TokenStream args;
  for (size_t k = 0; k < left.size() && k < right.size(); ++k) {
    if (k > 0) push_punct(args, ',');
    push_combined(args, left[k], right[k], trait, method, *list[k]);
  }
  TokenStream result = path;
  push_group(result, Delimiter::kParenthesis, std::move(args));
  push_ok_result(arm, std::move(result));
  return arm;
}

TokenStream named_arm(const TokenStream& path, const syntax::Punctuated<FieldDef>& fields,
                      const Ident& trait, const Ident& method) {
  std::vector<const FieldDef*> list = utils::named_to_vec(fields);
  std::vector<const Ident*> names = utils::field_idents(list);
  std::vector<Ident> left = utils::numbered_vars(list.size(), "l_");
  std::vector<Ident> right = utils::numbered_vars(list.size(), "r_");
  auto side = [&](const std::vector<Ident>& vars) {
    TokenStream entries;
    for (size_t k = 0; k < names.size() && k < vars.size(); ++k) {
      if (k > 0) push_punct(entries, ',');
      push_ident(entries, *names[k]);
      push_punct(entries, ':');
      push_ident(entries, vars[k]);
    }
    TokenStream pattern = path;
    push_group(pattern, Delimiter::kBrace, std::move(entries));
    return pattern;
  };
  TokenStream arm = pattern_pair(side(left), side(right));
  TokenStream entries;
  for (size_t k = 0; k < names.size() && k < left.size() && k < right.size(); ++k) {
    if (k > 0) push_punct(entries, ',');
    push_ident(entries, *names[k]);
    push_punct(entries, ':');
    push_combined(entries, left[k], right[k], trait, method, *list[k]);
  }
  TokenStream result = path;
  push_group(result, Delimiter::kBrace, std::move(entries));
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
  std::vector<TokenStream> exprs =
      add_helpers::tuple_exprs(fields, trait, method, add_helpers::Receiver::kValue);
  TokenStream args;
  for (size_t k = 0; k < exprs.size(); ++k) {
    if (k > 0) push_punct(args, ',');
    args.append(std::move(exprs[k]));
  }
  TokenStream out;
  push_ident(out, item);
  push_group(out, Delimiter::kParenthesis, std::move(args));
  return out;
}

TokenStream struct_content(const Ident& item, std::span<const FieldDef* const> fields,
                           const Ident& trait, const Ident& method) {
  // The expressions come first, so a field without a name fails there.
  std::vector<TokenStream> exprs =
      add_helpers::struct_exprs(fields, trait, method, add_helpers::Receiver::kValue);
  std::vector<const Ident*> names = utils::field_idents(fields);
  TokenStream entries;
  for (size_t k = 0; k < names.size() && k < exprs.size(); ++k) {
    if (k > 0) push_punct(entries, ',');
    push_ident(entries, *names[k]);
    push_punct(entries, ':');
    entries.append(std::move(exprs[k]));
  }
  TokenStream out;
  push_ident(out, item);
  push_group(out, Delimiter::kBrace, std::move(entries));
  return out;
}

TokenStream enum_content(const Ident& item, const syntax::Punctuated<syntax::VariantDef>& variants,
                         const Ident& trait, const Ident& method) {
  std::vector<TokenStream> arms;
  arms.reserve(variants.size() + 1);
  for (const auto& pair : variants) {
    const syntax::VariantDef& variant = pair.value;
    TokenStream path = variant_path(item, variant.ident);
    switch (variant.fields.kind) {
      case FieldShape::Kind::kUnnamed:
        arms.push_back(tuple_arm(path, variant.fields.fields, trait, method));
        break;
      case FieldShape::Kind::kNamed:
        arms.push_back(named_arm(path, variant.fields.fields, trait, method));
        break;
      case FieldShape::Kind::kUnit:
        arms.push_back(unit_arm(path, method));
        break;
    }
  }
  if (variants.size() > 1) {
    TokenStream wildcard;
    push_ident(wildcard, "_");
    push_err_result(wildcard, fill("Trying to {} mismatched enum variants", method.text));
    arms.push_back(std::move(wildcard));
  }
  TokenStream arm_list;
  for (size_t k = 0; k < arms.size(); ++k) {
    if (k > 0) push_punct(arm_list, ',');
    arm_list.append(std::move(arms[k]));
  }
  TokenStream scrutinee;
  push_ident(scrutinee, "self");
  push_punct(scrutinee, ',');
  push_ident(scrutinee, "rhs");
  TokenStream out;
  push_ident(out, "match");
  push_group(out, Delimiter::kParenthesis, std::move(scrutinee));
  push_group(out, Delimiter::kBrace, std::move(arm_list));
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
    builder::push_core_path(output, {"result", "Result"});
    push_punct(output, '<');
    push_stream(output, self_type);
    push_punct(output, ',');
    push_punct(output, '&');
    push_lifetime(output, "static");
    push_ident(output, "str");
    push_punct(output, '>');
    body = enum_content(item, e->variants, trait_ident, method);
  } else {
    panic(fill("Only structs and enums can use derive({})", trimmed));
  }

  TokenStream items;
  push_ident(items, "type");
  push_ident(items, "Output");
  push_punct(items, '=');
  push_stream(items, output);
  push_punct(items, ';');
  add_helpers::push_inline_fn(items, method);
  TokenStream params;
  push_ident(params, "self");
  push_punct(params, ',');
  push_ident(params, "rhs");
  push_punct(params, ':');
  push_stream(params, self_type);
  push_group(items, Delimiter::kParenthesis, std::move(params));
  push_rarrow(items);
  push_stream(items, output);
  push_group(items, Delimiter::kBrace, std::move(body));
  return add_helpers::impl_block(std::move(header), trait_ident, item, std::move(items));
}

}  // namespace opforge::add_like
