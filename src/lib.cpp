#include "lib.h"

#include "add_assign_like.h"
#include "add_like.h"
#include "platform/support/panic.h"
#include "platform/syntax/parse.h"

namespace opforge {

namespace {

// Parses the item into `out` and hands it, borrowed, to the generator. A
// parse error panics as an unwrap of the parse result would.
template <void (*Expand)(const syntax::InputItem&, std::string_view, tokens::FlatStream&)>
void derive(const tokens::TokenStream& input, std::string_view trait_name, Expansion& out) {
  auto parsed = syntax::parse_item(input);
  if (!parsed) {
    panic("called `Result::unwrap()` on an `Err` value: " + parsed.error().debug());
  }
  const syntax::InputItem& item = out.item.emplace(std::move(parsed).value());
  Expand(item, trait_name, out.tokens);
}

}  // namespace

namespace flat {
#define OPFORGE_DERIVE(Trait, entry, family, doc)                \
  void entry(const tokens::TokenStream& input, Expansion& out) { \
    derive<&family::expand>(input, trait_names::Trait, out);     \
  }
#include "derives.def"
#undef OPFORGE_DERIVE
}  // namespace flat

}  // namespace opforge
