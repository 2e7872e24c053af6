// Prints the proc-macro declarations stub the direct bridge's metadata
// record is made from, from src/derives.def: one `#[proc_macro_derive]`
// function per derive, in table order, with its doc text.
#include <cstdio>
#include <string_view>

namespace {

// The views point into string literals, so rows stay valid for the whole run.
struct Row {
  std::string_view trait_name;
  std::string_view entry;
  std::string_view doc;
};

// Each table entry expands to one row: trait and entry become text through #, while doc is used as
// written and so must already be a string.
constexpr Row kRows[] = {
#define OPFORGE_DERIVE(Trait, entry, family, doc) {#Trait, #entry, doc},
#include "derives.def"
#undef OPFORGE_DERIVE
};

constexpr std::string_view kCrateDoc =
    "Derives for the operator traits of `core::ops`, implemented field by field.\n"
    "\n"
    "`Add`, `Sub`, `BitAnd`, `BitOr` and `BitXor` combine two values of the type into a new\n"
    "one; `AddAssign`, `SubAssign`, `BitAndAssign`, `BitOrAssign` and `BitXorAssign` update\n"
    "every field of the left operand in place.\n";

// Prints each line of text behind prefix. An empty line gets the prefix alone, without a trailing
// space, so "a\n\nb" with "///" gives "/// a", "///", "/// b".
void print_doc(std::string_view prefix, std::string_view text) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The views carry no terminator at their end, so each length is passed as the precision, which
    // printf takes as an int.
    std::printf("%.*s%s%.*s\n", static_cast<int>(prefix.size()), prefix.data(),
                line.empty() ? "" : " ", static_cast<int>(line.size()), line.data());
    // Without a newline this was the last line. Text that does end in one is used up by
    // remove_prefix and stops the loop, adding no blank doc line.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: gen_decls\n");
    return 2;
  }
  // Rust accepts inner docs only ahead of the items they enclose, so these come first.
  print_doc("//!", kCrateDoc);
  std::printf("\nextern crate proc_macro;\nuse proc_macro::TokenStream;\n");
  for (const Row& row : kRows) {
    std::printf("\n");
    print_doc("///", row.doc);
    std::printf("#[proc_macro_derive(%.*s)]\n", static_cast<int>(row.trait_name.size()),
                row.trait_name.data());
    std::printf("pub fn %.*s(_: TokenStream) -> TokenStream {\n    unimplemented!()\n}\n",
                static_cast<int>(row.entry.size()), row.entry.data());
  }
  return 0;
}
