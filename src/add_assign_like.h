// The compound-assignment derives (AddAssign, SubAssign, BitAndAssign,
// BitOrAssign, BitXorAssign): one impl of `::core::ops::$TRAIT` whose method
// updates every field of `self` with the same field of `rhs`.
#pragma once

#include <string>
#include <string_view>

#include "platform/syntax/item.h"

namespace opforge::add_assign_like {

// The impl block for `input`. Panics on unit structs, enums and unions.
tokens::TokenStream expand(const syntax::InputItem& input, std::string_view trait_name);

// The method name of a compound-assignment trait: "BitAndAssign" gives
// "bitand_assign".
std::string method_name(std::string_view trait_name);

}  // namespace opforge::add_assign_like
