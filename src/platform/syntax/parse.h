// Parsing an item definition from tokens.
#pragma once

#include "platform/support/optional.h"
#include "platform/support/result.h"
#include "platform/syntax/error.h"
#include "platform/syntax/item.h"

namespace opforge::syntax {

// Parses the whole of `input` as one struct, enum or union definition
// (outer attributes, visibility, keyword, name, generics, where clause,
// body). A token left after the item is an error.
Result<InputItem, Error> parse_item(const tokens::TokenStream& input);
// The same into `out`, which must be freshly made: the item is built where
// it will be used rather than moved there, and its fragments borrow
// `input`'s trees where they can, so `input` must outlive `out`. Returns the
// error, if any; `out` then holds what was parsed before it and is to be
// discarded. `nesting_checked`: the caller has made sure `input` nests no
// deeper than tokens::kMaxNesting, which is otherwise checked first.
Optional<Error> parse_item(const tokens::TokenStream& input, InputItem& out,
                                bool nesting_checked = false);

}  // namespace opforge::syntax
