// The binary-operator derives (Add, Sub, BitAnd, BitOr, BitXor): one impl of
// `::core::ops::$TRAIT` whose method combines the two operands field by field.
#pragma once

#include <span>
#include <string_view>

#include "platform/syntax/item.h"

namespace opforge::add_like {

using syntax::FieldDef;
using syntax::InputItem;
using tokens::Ident;
using tokens::TokenStream;

// The impl block for `input`. Panics on unit structs and unions.
TokenStream expand(const InputItem& input, std::string_view trait_name);

// `$ITEM(::core::ops::$TRAIT::$METHOD(self.0, rhs.0), ...)`
TokenStream tuple_content(const Ident& item, std::span<const FieldDef* const> fields,
                          const Ident& trait, const Ident& method);

// `$ITEM { $F: ::core::ops::$TRAIT::$METHOD(self.$F, rhs.$F), ... }`
TokenStream struct_content(const Ident& item, std::span<const FieldDef* const> fields,
                           const Ident& trait, const Ident& method);

// `match (self, rhs) { ... }`: one arm per variant combining two values of
// the same variant into `Ok`, and a last arm refusing two different ones.
TokenStream enum_content(const Ident& item, const syntax::Punctuated<syntax::VariantDef>& variants,
                         const Ident& trait, const Ident& method);

}  // namespace opforge::add_like
