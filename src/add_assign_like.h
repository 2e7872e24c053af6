// The compound-assignment derives (AddAssign, SubAssign, BitAndAssign,
// BitOrAssign, BitXorAssign): one impl of `::core::ops::$TRAIT` whose method
// updates every field of `self` with the same field of `rhs`.
#pragma once

#include "platform/support/str.h"
#include "platform/syntax/item.h"
#include "platform/tokens/flat_stream.h"

namespace opforge::add_assign_like {

// Appends the impl block for `input` to `out`, viewing the item's tokens:
// `input` must outlive `out`'s use. Panics on unit structs, enums and
// unions.
void expand(const syntax::InputItem& input, Str trait_name, tokens::FlatStream& out);
// The impl block for `input`, as token trees.
tokens::TokenStream expand(const syntax::InputItem& input, Str trait_name);

// The method name of a compound-assignment trait: "BitAndAssign" gives
// "bitand_assign".
String method_name(Str trait_name);

}  // namespace opforge::add_assign_like
