// The ten derive entry points: each parses the item it is given, hands it to
// the generator of its family with its trait name, and returns the impl.
// They know nothing of the compiler; the host layer calls them.
#pragma once

#include <utility>

#include "platform/support/optional.h"
#include "platform/support/str.h"
#include "platform/syntax/item.h"
#include "platform/tokens/flat_stream.h"
#include "platform/tokens/token_stream.h"

namespace opforge {

// The trait names: one stored text serves as the record's name and as the
// text each entry point passes to its generator.
namespace trait_names {
#define OPFORGE_DERIVE(Trait, entry, family, doc) inline constexpr char Trait[] = #Trait;
#include "derives.def"
#undef OPFORGE_DERIVE
}  // namespace trait_names

// One derive's answer as a flat stream, with the parsed item its tokens
// view: the item's names and types are not copied into the answer.
struct Expansion {
  Optional<syntax::InputItem> item;  // empty until parsed
  tokens::FlatStream tokens;
  // Set by a host that refuses, as it reads the input, groups nested deeper
  // than tokens::kMaxNesting: the parser then need not walk it again.
  bool nesting_checked = false;
};

using ExpandFn = void (*)(const tokens::TokenStream&, Expansion&);

// The entry points the host layers call: each fills `out` from `input`,
// whose trees the parsed item may view: `input` must outlive `out`.
namespace flat {
#define OPFORGE_DERIVE(Trait, entry, family, doc) \
  void entry(const tokens::TokenStream& input, Expansion& out);
#include "derives.def"
#undef OPFORGE_DERIVE
}  // namespace flat

// `expand`'s answer for `input` as token trees.
inline tokens::TokenStream expand_to_trees(ExpandFn expand, const tokens::TokenStream& input) {
  Expansion out;
  expand(input, out);
  return out.tokens.to_stream();
}

// The same entry points answering token trees, for the tools and tests
// that read trees.
#define OPFORGE_DERIVE(Trait, entry, family, doc)               \
  inline tokens::TokenStream entry(tokens::TokenStream input) { \
    return expand_to_trees(&flat::entry, input);                \
  }
#include "derives.def"
#undef OPFORGE_DERIVE

// One row of the declaration table.
struct DeriveEntry {
  Str trait_name;
  ExpandFn expand;
  tokens::TokenStream (*entry)(tokens::TokenStream);
  Str doc;
};

// The ten derives in declaration order.
inline constexpr DeriveEntry kDerives[] = {
#define OPFORGE_DERIVE(Trait, entry, family, doc) \
  {trait_names::Trait, &flat::entry, &entry, doc},
#include "derives.def"
#undef OPFORGE_DERIVE
};

}  // namespace opforge
