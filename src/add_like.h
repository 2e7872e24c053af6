// The binary-operator derives (Add, Sub, BitAnd, BitOr, BitXor): one impl of
// `::core::ops::$TRAIT` whose method combines the two operands field by field.
#pragma once

#include "platform/support/str.h"
#include "platform/syntax/item.h"
#include "platform/tokens/flat_stream.h"
#include "utils.h"

namespace opforge::add_like {

using syntax::FieldDef;
using syntax::InputItem;
using tokens::FlatStream;
using tokens::Ident;
using tokens::TokenStream;

// Appends the impl block for `input` to `out`, viewing the item's tokens:
// `input` must outlive `out`'s use. Panics on unit structs and unions.
void expand(const InputItem& input, Str trait_name, FlatStream& out);
// The impl block for `input`, as token trees.
TokenStream expand(const InputItem& input, Str trait_name);

// `$ITEM(::core::ops::$TRAIT::$METHOD(self.0, rhs.0), ...)`
void tuple_content(FlatStream& out, const Ident& item, utils::FieldList fields, Str trait,
                   Str method);

// `$ITEM { $F: ::core::ops::$TRAIT::$METHOD(self.$F, rhs.$F), ... }`
void struct_content(FlatStream& out, const Ident& item, utils::FieldList fields, Str trait,
                    Str method);

// `match (self, rhs) { ... }`: one arm per variant combining two values of
// the same variant into `Ok`, and a last arm refusing two different ones.
void enum_content(FlatStream& out, const Ident& item,
                  const syntax::Punctuated<syntax::VariantDef>& variants, Str trait, Str method);
TokenStream enum_content(const Ident& item, const syntax::Punctuated<syntax::VariantDef>& variants,
                         const Ident& trait, const Ident& method);

}  // namespace opforge::add_like
