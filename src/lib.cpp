#include "lib.h"

#include "add_assign_like.h"
#include "add_like.h"
#include "platform/support/panic.h"
#include "platform/syntax/parse.h"

namespace opforge {

namespace {

// Parses the item in place in `out` and hands it, borrowed, to the generator. A
// parse error panics as an unwrap of the parse result would.
template <void (*Expand)(const syntax::InputItem&, Str, tokens::FlatStream&)>
void derive(const tokens::TokenStream& input, Str trait_name, Expansion& out) {
  syntax::InputItem& item = out.item.emplace();
  if (Optional<syntax::Error> error = syntax::parse_item(input, item, out.nesting_checked)) {
    out.item.reset();
    panic("called `Result::unwrap()` on an `Err` value: " + error->debug());
  }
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
