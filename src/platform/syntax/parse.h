// Parsing an item definition from tokens.
#pragma once

#include "platform/support/result.h"
#include "platform/syntax/error.h"
#include "platform/syntax/item.h"

namespace opforge::syntax {

// Parses the whole of `input` as one struct, enum or union definition
// (outer attributes, visibility, keyword, name, generics, where clause,
// body). A token left after the item is an error.
Result<InputItem, Error> parse_item(const tokens::TokenStream& input);

}  // namespace opforge::syntax
