/*
 * Writes the impl of a binary operator trait for a struct or enum as one run of flat tokens.
 * expand settles the trait and method names, opens the impl block, writes the Output type and the
 * method's signature, then leaves the body to struct_content, tuple_content or enum_content
 * according to the item's shape. Struct bodies combine self and rhs field by field, while enum
 * bodies match on the pair and combine the variables bound by each arm. Everything is appended in
 * order, so a group's opening position must be kept and given to close_group, innermost group
 * first. Names are viewed, not owned, by the tokens and must stay alive as long as the stream is
 * used.
 */
#include "add_like.h"

#include <cstring>
#include <initializer_list>

#include "add_helpers.h"
#include "platform/builder/builder.h"
#include "platform/support/message.h"
#include "platform/support/panic.h"
#include "utils.h"

namespace opforge::add_like {

using builder::close_group;
using builder::open_group;
using builder::push_code;
using builder::push_code_at;
using builder::push_comma_separated;
using builder::push_punct;
using builder::push_str_lit;
using syntax::FieldShape;
using tokens::Delimiter;
using tokens::Span;

namespace {

// The method of each binary operator trait, and the messages of its enum
// arms, as static text.
struct TraitMethod {
  Str trait, method, unit, mismatched;
};
// The messages must read the same as the ones joined in unit_arm and enum_content for a method
// missing here: "Cannot " + "add" + "() unit variants" is the first row's unit text. Change both
// together.
constexpr TraitMethod kMethods[] = {
    {"Add", "add", "Cannot add() unit variants", "Trying to add mismatched enum variants"},
    {"Sub", "sub", "Cannot sub() unit variants", "Trying to sub mismatched enum variants"},
    {"BitAnd", "bitand", "Cannot bitand() unit variants",
     "Trying to bitand mismatched enum variants"},
    {"BitOr", "bitor", "Cannot bitor() unit variants", "Trying to bitor mismatched enum variants"},
    {"BitXor", "bitxor", "Cannot bitxor() unit variants",
     "Trying to bitxor mismatched enum variants"},
};

// The known trait whose method is `method`, or null.
const TraitMethod* known_method(Str method) {
  for (const TraitMethod& known : kMethods) {
    if (known.method == method) return &known;
  }
  return nullptr;
}

// `::core::ops::$TRAIT::$METHOD(__l_k, __r_k)`, placed at the variant's
// field k.
void push_combined(FlatStream& out, Str left, Str right, Str trait, Str method,
                   const FieldDef& field) {
  push_code_at<"::core::ops::$::$($, $)">(out, add_helpers::field_span(field), trait, method, left,
                                        right);
}

// `=> ::core::result::Result::Err("$MESSAGE")`: `known`, static text that
// needs no escaping, when given; else the message joined from its parts.
void push_err_result(FlatStream& out, Str known, std::initializer_list<Str> message) {
  const size_t args = push_code<"=> ::core::result::Result::Err(">(out);
  // An empty `known` selects the joined message. That text is built here and has no other owner,
  // so the stream keeps it for the literal to view.
  if (!known.empty()) {
    out.push_literal(tokens::LitKind::kStr, known, Span::call_site());
  } else {
    push_str_lit(out, out.keep(message));
  }
  close_group(out, args);
}

// `$ITEM::$VARIANT(` or `$ITEM::$VARIANT {`, the group left open.
size_t open_variant(FlatStream& out, const Ident& item, const Ident& variant, bool named) {
  return named ? push_code<"$::${">(out, item, variant) : push_code<"$::$(">(out, item, variant);
}

// The arm of a variant with fields: `$V(__l_0, ..)` or `$V { a: __l_0, .. }`
// for each side, then `Ok($V(..))` of the field-wise calls.
void fields_arm(FlatStream& out, const Ident& item, const Ident& variant,
                const syntax::FieldShape& shape, Str trait, Str method) {
  const bool named = shape.kind == FieldShape::Kind::kNamed;
  const utils::FieldList fields =
      named ? utils::named_to_vec(shape.fields) : utils::unnamed_to_vec(shape.fields);
  // Checked before anything is written; unused for a tuple variant.
  const utils::FieldIdents names = utils::field_idents(named ? fields : utils::FieldList());
  // One variable per field and side, so field k of the left value meets field k of the right: with
  // two fields, `__l_0` pairs with `__r_0` and `__l_1` with `__r_1`. The prefixes must differ, as
  // both sets are bound in one pattern.
  const utils::NumberedVars left(out, fields.size(), "l_");
  const utils::NumberedVars right(out, fields.size(), "r_");
  // The parentheses form the tuple pattern matched against `(self, rhs)`. For a tuple variant V of
  // E with two fields this writes `(E::V(__l_0, __l_1), E::V(__r_0, __r_1))`.
  const size_t pair = open_group(out, Delimiter::kParenthesis);
  for (const utils::NumberedVars* side : {&left, &right}) {
    if (side == &right) push_punct(out, ',');
    const size_t group = open_variant(out, item, variant, named);
    for (size_t k = 0; k < fields.size(); ++k) {
      if (named) {
        k == 0 ? push_code<"$: $">(out, names[k], (*side)[k])
               : push_code<", $: $">(out, names[k], (*side)[k]);
      } else {
        k == 0 ? push_code<"$">(out, (*side)[k]) : push_code<", $">(out, (*side)[k]);
      }
    }
    close_group(out, group);
  }
  close_group(out, pair);
  // Three nested groups stay open while the calls are written: the arm's braces, the argument of
  // `Ok` and the variant's own fields. They are closed below in the reverse order.
  const size_t body = push_code<"=> {">(out);
  const size_t result = push_code<"::core::result::Result::Ok(">(out);
  const size_t group = open_variant(out, item, variant, named);
  for (size_t k = 0; k < fields.size(); ++k) {
    if (k != 0) push_punct(out, ',');
    if (named) push_code<"$:">(out, names[k]);
    push_combined(out, left[k], right[k], trait, method, fields[k]);
  }
  close_group(out, group);
  close_group(out, result);
  close_group(out, body);
}

// A unit variant has no fields to combine, so even two equal values give `Err`. The arm names the
// variant on both sides; for U of E under Add it is `(E::U, E::U) => Err("Cannot add() unit
// variants")`, with the full path to `Err`.
void unit_arm(FlatStream& out, const Ident& item, const Ident& variant, Str method,
              const TraitMethod* known) {
  push_code<"($::$, $::$)">(out, item, variant, item, variant);
  push_err_result(out, known != nullptr ? known->unit : Str(),
                  {"Cannot ", method, "() unit variants"});
}

}  // namespace

// The position `k` is counted across the callback's calls, because a tuple field has no name to
// refer to it by. It must therefore advance once per field, in declaration order: the first gives
// `self.0`, the second `self.1`.
void tuple_content(FlatStream& out, const Ident& item, utils::FieldList fields, Str trait,
                   Str method) {
  const size_t group = push_code<"$(">(out, item);
  size_t k = 0;
  push_comma_separated(out, fields, [&](FlatStream& o, const FieldDef& field) {
    add_helpers::push_tuple_expr(o, field, k++, trait, method, add_helpers::Receiver::kValue);
  });
  close_group(out, group);
}

void struct_content(FlatStream& out, const Ident& item, utils::FieldList fields, Str trait,
                    Str method) {
  const size_t group = push_code<"${">(out, item);
  bool first = true;
  for (const FieldDef& field : fields) {
    const Ident& name = add_helpers::expr_field_name(field);
    first ? push_code<"$:">(out, name) : push_code<", $:">(out, name);
    first = false;
    add_helpers::push_struct_expr(out, field, trait, method, add_helpers::Receiver::kValue);
  }
  close_group(out, group);
}

void enum_content(FlatStream& out, const Ident& item,
                  const syntax::Punctuated<syntax::VariantDef>& variants, Str trait, Str method) {
  // Looked up by method, since callers pass plain names here and not a table row. Null only means
  // that the messages are joined from parts.
  const TraitMethod* known = known_method(method);
  const size_t arms = push_code<"match (self, rhs) {">(out);
  push_comma_separated(out, variants, [&](FlatStream& o, const auto& pair) {
    const syntax::VariantDef& variant = pair.value;
    switch (variant.fields.kind) {
      case FieldShape::Kind::kUnnamed:
      case FieldShape::Kind::kNamed:
        fields_arm(o, item, variant.ident, variant.fields, trait, method);
        break;
      case FieldShape::Kind::kUnit:
        unit_arm(o, item, variant.ident, method, known);
        break;
    }
  });
  // With a single variant its own arm already covers each possible pair, and a `_` arm after it
  // would be unreachable. With A and B, the pairs (A, B) and (B, A) fall through to this arm,
  // which must stay last. Its leading comma separates it from the arm before.
  if (variants.size() > 1) {
    push_code<", _">(out);
    push_err_result(out, known != nullptr ? known->mismatched : Str(),
                    {"Trying to ", method, " mismatched enum variants"});
  }
  close_group(out, arms);
}

TokenStream enum_content(const Ident& item, const syntax::Punctuated<syntax::VariantDef>& variants,
                         const Ident& trait, const Ident& method) {
  FlatStream out;
  // The flat stream views the text of `trait` and `method`, so it is turned into trees here, while
  // both are still alive.
  enum_content(out, item, variants, trait.text.view(), method.text.view());
  return out.to_stream();
}

void expand(const InputItem& input, Str trait_name, FlatStream& out) {
  // The suffix is dropped so that a name such as "AddSelf" selects the same trait as "Add". The
  // panic messages below use the trimmed name too.
  Str trimmed = trim_end_matches(trait_name, "Self");
  Str trait, method;
  for (const TraitMethod& known : kMethods) {
    // Sizes first: most of the names differ in size.
    if (known.trait.size() == trimmed.size() &&
        std::memcmp(known.trait.data(), trimmed.data(), trimmed.size()) == 0) {
      // The names are taken from the table, not from `trait_name`, so the tokens view static text
      // whatever the lifetime of the caller's string.
      trait = known.trait;
      method = known.method;
      break;
    }
  }
  // For a trait outside the table the method is the lower-cased trait name: "Mul" gives "mul".
  // Both identifiers are temporaries, so their text is kept in the stream before they go away.
  if (trait.empty()) {
    trait = out.keep(builder::make_ident(trimmed).text.view());
    method = out.keep(builder::make_ident(to_lower(trimmed)).text.view());
  }

  const Ident& item = input.ident;
  const add_helpers::ImplBlock block =
      add_helpers::open_impl_block(out, input.generics, utils::OpBound::kOpOutput, trait, item);
  // $TYPE_ARGS after a `$ITEM` of a run
  auto push_args = [&] { out.append_copy(block.args_first, block.args_last); };

  const auto* s = input.data.as_struct();
  const auto* e = input.data.as_enum();
  // The impl header is already in `out` when this or the next check panics, so a caller that
  // catches the panic must not use what the stream holds.
  if (s != nullptr && s->fields.kind == FieldShape::Kind::kUnit) {
    panic(fill("Unit structs cannot use derive({})", trimmed));
  }
  if (s == nullptr && e == nullptr) panic(fill("Only structs and enums can use derive({})", trimmed));

  push_code<"type Output =">(out);
  // The positions around the Output type are recorded so that the same entries can be copied as
  // the return type. The start comes after `type Output =` and the end before the `;`, which
  // leaves just the type: `Point<T>` for a struct Point with parameter T.
  const size_t output_first = out.size();
  if (s != nullptr) {
    push_code<"$">(out, item);
    push_args();
  } else {
    // An enum's operation can fail at run time, on unit or differing variants, so its Output is a
    // `Result` around the item. The angle brackets are plain punctuation, not a group, and the
    // closing one is written by hand after the type arguments.
    push_code<"::core::result::Result<$">(out, item);
    push_args();
    push_code<", &'static str>">(out);
  }
  const size_t output_last = out.size();
  const size_t params = push_code<"; #[inline] fn $(self, rhs: $">(out, method, item);
  push_args();
  close_group(out, params);
  push_code<"->">(out);
  out.append_copy(output_first, output_last);
  const size_t body = open_group(out, Delimiter::kBrace);
  // A null `s` means `e` is set, as the check above refused items that are neither. Unit structs
  // are gone as well, so what is left after the named case is a tuple struct.
  if (s == nullptr) {
    enum_content(out, item, e->variants, trait, method);
  } else if (s->fields.kind == FieldShape::Kind::kNamed) {
    struct_content(out, item, utils::named_to_vec(s->fields.fields), trait, method);
  } else {
    tuple_content(out, item, utils::unnamed_to_vec(s->fields.fields), trait, method);
  }
  // The method's body closes before the impl's brace group, which open_impl_block left open.
  close_group(out, body);
  close_group(out, block.body);
}

TokenStream expand(const InputItem& input, Str trait_name) {
  FlatStream out;
  expand(input, trait_name, out);
  return out.to_stream();
}

}  // namespace opforge::add_like
