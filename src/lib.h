// The ten derive entry points: each parses the item it is given, hands it to
// the generator of its family with its trait name, and returns the impl.
// They know nothing of the compiler; the host layer calls them.
#pragma once

#include <string_view>

#include "platform/tokens/token_stream.h"

namespace opforge {

// The trait names: one stored text serves as the record's name and as the
// text each entry point passes to its generator.
namespace trait_names {
#define OPFORGE_DERIVE(Trait, entry, family, doc) inline constexpr char Trait[] = #Trait;
#include "derives.def"
#undef OPFORGE_DERIVE
}  // namespace trait_names

#define OPFORGE_DERIVE(Trait, entry, family, doc) \
  tokens::TokenStream entry(tokens::TokenStream input);
#include "derives.def"
#undef OPFORGE_DERIVE

// One row of the declaration table.
struct DeriveEntry {
  std::string_view trait_name;
  tokens::TokenStream (*entry)(tokens::TokenStream);
  std::string_view doc;
};

// The ten derives in declaration order.
inline constexpr DeriveEntry kDerives[] = {
#define OPFORGE_DERIVE(Trait, entry, family, doc) {trait_names::Trait, &entry, doc},
#include "derives.def"
#undef OPFORGE_DERIVE
};

}  // namespace opforge
