// The item parsed into a value of its own, its fragments copied out of the
// input, for the tests, tools and benchmarks; the derives parse in place
// (parse.cpp).
#include "platform/syntax/grammar.h"
#include "platform/syntax/parse.h"

namespace opforge::syntax {

Result<InputItem, Error> parse_item(const tokens::TokenStream& input) {
  InputItem item;
  Status status = parse_whole_item(input, item, /*borrow=*/false, /*nesting_checked=*/false);
  if (!status.ok()) return Err<Error>{std::move(status.error())};
  return item;
}

}  // namespace opforge::syntax
