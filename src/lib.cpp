#include "lib.h"

#include "add_assign_like.h"
#include "add_like.h"
#include "platform/support/panic.h"
#include "platform/syntax/parse.h"

namespace opforge {

namespace {

// Parses the item and hands it, borrowed, to the generator. A parse error
// panics as an unwrap of the parse result would.
template <tokens::TokenStream (*Expand)(const syntax::InputItem&, std::string_view)>
tokens::TokenStream derive(tokens::TokenStream input, std::string_view trait_name) {
  auto parsed = syntax::parse_item(input);
  if (!parsed) {
    panic("called `Result::unwrap()` on an `Err` value: " + parsed.error().debug());
  }
  const syntax::InputItem item = std::move(parsed).value();
  return Expand(item, trait_name);
}

}  // namespace

#define OPFORGE_DERIVE(Trait, entry, family, doc)             \
  tokens::TokenStream entry(tokens::TokenStream input) {      \
    return derive<&family::expand>(std::move(input), trait_names::Trait); \
  }
#include "derives.def"
#undef OPFORGE_DERIVE

}  // namespace opforge
