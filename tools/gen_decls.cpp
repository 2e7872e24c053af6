// Prints the Rust declarations of the ten derives, from src/derives.def, for
// the compiler to make the library's metadata record from.
//
//   gen_decls            the proc-macro declarations stub: one
//                        `#[proc_macro_derive]` function per derive, in table
//                        order, with its doc text
//   gen_decls --doc      documentation placeholders for the cargo package's
//                        own docs, where the library itself cannot be loaded
//   gen_decls --stable SHIM
//                        the stable bridge's proc-macro crate: the same
//                        functions, each handing its input to the library
//                        through the Rust module at path SHIM
#include <cstdio>
#include <string_view>

namespace {

struct Row {
  std::string_view trait_name;
  std::string_view entry;
  std::string_view doc;
};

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

void print_doc(std::string_view prefix, std::string_view text) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    std::printf("%.*s%s%.*s\n", static_cast<int>(prefix.size()), prefix.data(),
                line.empty() ? "" : " ", static_cast<int>(line.size()), line.data());
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// Prints `text` as the body of a Rust string literal.
void print_rust_str(std::string_view text) {
  for (char c : text) {
    if (c == '"' || c == '\\') std::putchar('\\');
    std::putchar(c);
  }
}

// With `shim` empty, the declarations stub; otherwise each function calls
// the stable bridge module found at that path with its row number.
void print_stub(std::string_view shim) {
  print_doc("//!", kCrateDoc);
  std::printf("\nextern crate proc_macro;\nuse proc_macro::TokenStream;\n");
  if (!shim.empty()) {
    std::printf("\n#[path = \"");
    print_rust_str(shim);
    std::printf("\"]\nmod shim;\n");
  }
  int index = 0;
  for (const Row& row : kRows) {
    std::printf("\n");
    print_doc("///", row.doc);
    std::printf("#[proc_macro_derive(%.*s)]\n", static_cast<int>(row.trait_name.size()),
                row.trait_name.data());
    if (shim.empty()) {
      std::printf("pub fn %.*s(_: TokenStream) -> TokenStream {\n    unimplemented!()\n}\n",
                  static_cast<int>(row.entry.size()), row.entry.data());
    } else {
      std::printf("pub fn %.*s(input: TokenStream) -> TokenStream {\n"
                  "    shim::expand(%d, input)\n}\n",
                  static_cast<int>(row.entry.size()), row.entry.data(), index);
    }
    ++index;
  }
}

void print_doc_placeholders() {
  for (const Row& row : kRows) {
    std::printf("\n");
    print_doc("///", row.doc);
    std::printf("///\n/// Use it as `#[derive(opforge::%.*s)]`.\n", static_cast<int>(row.trait_name.size()),
                row.trait_name.data());
    std::printf("#[macro_export]\nmacro_rules! %.*s {\n    ($($item:tt)*) => {};\n}\n",
                static_cast<int>(row.trait_name.size()), row.trait_name.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--doc") {
    print_doc_placeholders();
  } else if (argc == 3 && std::string_view(argv[1]) == "--stable") {
    print_stub(argv[2]);
  } else if (argc == 1) {
    print_stub("");
  } else {
    std::fprintf(stderr, "usage: gen_decls [--doc | --stable SHIM]\n");
    return 2;
  }
  return 0;
}
