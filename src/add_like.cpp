#include "add_like.h"

#include <initializer_list>
#include <string>

#include "add_helpers.h"
#include "platform/builder/builder.h"
#include "platform/support/message.h"
#include "platform/support/panic.h"
#include "platform/support/pod_vector.h"
#include "utils.h"

namespace opforge::add_like {

using builder::close_group;
using builder::open_group;
using builder::push_comma_separated;
using builder::push_fixed;
using builder::push_ident;
using builder::push_punct;
using builder::push_str_lit;
using builder::push_word;
using syntax::FieldShape;
using tokens::Delimiter;
using tokens::Span;

namespace {

// Variants of up to this many fields name their bindings without an
// allocation.
constexpr size_t kInlineBindings = 16;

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

// `=> ::core::result::Result::Err("$MESSAGE")`, the message joined from
// its parts.
void push_err_result(FlatStream& out, std::initializer_list<std::string_view> message) {
  push_fixed(out, "=> ::core::result::Result::Err");
  const size_t args = open_group(out, Delimiter::kParenthesis);
  push_str_lit(out, out.keep(message));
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

// `__l_k` or `__r_k` (`side` 0 or 1), kept by `out`.
std::string_view binding(FlatStream& out, int side, size_t k) {
  static constexpr std::string_view kDigits = "0123456789";
  if (k < 10) return out.keep({side == 0 ? "__l_" : "__r_", kDigits.substr(k, 1)});
  return out.keep({side == 0 ? "__l_" : "__r_", std::to_string(k)});
}

// The two bindings of each of `count` fields, `__l_k` at 2k and `__r_k` at
// 2k + 1: made once, read by both halves of an arm; held inline for the
// usual arm.
class Bindings {
 public:
  Bindings(FlatStream& out, size_t count) {
    if (count > kInlineBindings) {
      more_.resize(2 * count);
      names_ = more_.data();
    }
    for (size_t k = 0; k < count; ++k) {
      names_[2 * k] = binding(out, 0, k);
      names_[2 * k + 1] = binding(out, 1, k);
    }
  }
  Bindings(const Bindings&) = delete;
  Bindings& operator=(const Bindings&) = delete;

  const std::string_view* names() const { return names_; }

 private:
  std::string_view inline_[2 * kInlineBindings];
  PodVector<std::string_view> more_;
  std::string_view* names_ = inline_;
};

// The arm of a variant with fields: `$V(__l_0, ..)` or `$V { a: __l_0, .. }`
// for each side, then `Ok($V(..))` of the field-wise calls.
void fields_arm(FlatStream& out, const Ident& item, const Ident& variant,
                const syntax::Punctuated<FieldDef>& fields, bool named, std::string_view trait,
                std::string_view method) {
  if (named) {
    for (const auto& pair : fields) {
      if (!pair.value.ident) panic("Tried to get field names of a tuple struct");
    }
  }
  const Delimiter delimiter = named ? Delimiter::kBrace : Delimiter::kParenthesis;
  // Two bindings per field, in step: made once, read by both halves.
  const Bindings bindings(out, fields.size());
  const std::string_view* bound = bindings.names();
  // `name:` before a named field's part.
  const auto push_name = [named](FlatStream& o, const FieldDef& field) {
    if (!named) return;
    push_ident(o, *field.ident);
    push_punct(o, ':');
  };
  push_pattern_pair(out, [&](int side) {
    push_variant_path(out, item, variant);
    const size_t group = open_group(out, delimiter);
    size_t k = 0;
    push_comma_separated(out, fields, [&](FlatStream& o, const auto& pair) {
      push_name(o, pair.value);
      push_word(o, bound[2 * k + side]);
      ++k;
    });
    close_group(out, group);
  });
  push_ok_result(out, [&] {
    push_variant_path(out, item, variant);
    const size_t group = open_group(out, delimiter);
    size_t k = 0;
    push_comma_separated(out, fields, [&](FlatStream& o, const auto& pair) {
      push_name(o, pair.value);
      push_combined(o, bound[2 * k], bound[2 * k + 1], trait, method, pair.value);
      ++k;
    });
    close_group(out, group);
  });
}

void unit_arm(FlatStream& out, const Ident& item, const Ident& variant, std::string_view method) {
  push_pattern_pair(out, [&](int) { push_variant_path(out, item, variant); });
  push_err_result(out, {"Cannot ", method, "() unit variants"});
}

}  // namespace

void tuple_content(FlatStream& out, const Ident& item,
                   const syntax::Punctuated<FieldDef>& fields, std::string_view trait,
                   std::string_view method) {
  push_ident(out, item);
  const size_t group = open_group(out, Delimiter::kParenthesis);
  size_t k = 0;
  push_comma_separated(out, fields, [&](FlatStream& o, const auto& pair) {
    add_helpers::push_tuple_expr(o, pair.value, k++, trait, method, add_helpers::Receiver::kValue);
  });
  close_group(out, group);
}

void struct_content(FlatStream& out, const Ident& item,
                    const syntax::Punctuated<FieldDef>& fields, std::string_view trait,
                    std::string_view method) {
  push_ident(out, item);
  const size_t group = open_group(out, Delimiter::kBrace);
  push_comma_separated(out, fields, [&](FlatStream& o, const auto& pair) {
    push_ident(o, add_helpers::expr_field_name(pair.value));
    push_punct(o, ':');
    add_helpers::push_struct_expr(o, pair.value, trait, method, add_helpers::Receiver::kValue);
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
        fields_arm(o, item, variant.ident, variant.fields.fields, false, trait, method);
        break;
      case FieldShape::Kind::kNamed:
        fields_arm(o, item, variant.ident, variant.fields.fields, true, trait, method);
        break;
      case FieldShape::Kind::kUnit:
        unit_arm(o, item, variant.ident, method);
        break;
    }
  });
  if (variants.size() > 1) {
    push_fixed(out, ", _");
    push_err_result(out, {"Trying to ", method, " mismatched enum variants"});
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
    struct_content(out, item, s->fields.fields, trait, method);
  } else {
    tuple_content(out, item, s->fields.fields, trait, method);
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
