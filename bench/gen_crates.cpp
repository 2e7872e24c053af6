// gen_crates: writes the crates that the expansion benchmark compiles, in
// five flavours of the same N items:
//
//   derive/   the items with #[derive(opforge::...)]
//   hand/     the items followed by the very impls the derives generate,
//             written out as source text (no macro at all)
//   builtin/  the items with a similar number of rustc's built-in derives
//   noop/     derive/'s text, with `opforge` a proc_macro crate of the same
//             ten derives that read their whole input and return nothing
//             (noop-derive/): what calling a derive costs rustc at the least
//   items/    the items alone
//
//   gen_crates OUT_DIR N OPFORGE_DIR
//
// The items cycle through four kinds: a tuple struct, a struct with named
// fields, a generic struct with a where clause, and an enum with tuple,
// named and unit variants. Structs carry all ten derives, enums the five
// binary operators (the compound assignments refuse enums).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "items.h"
#include "lib.h"
#include "platform/support/panic.h"
#include "platform/text/lexer.h"

namespace {

namespace fs = std::filesystem;
using opforge::bench::applies;
using opforge::bench::Item;
using opforge::bench::make_item;

constexpr std::string_view kBuiltinStruct =
    "Clone, Copy, Debug, Default, PartialEq, Eq, PartialOrd, Ord, Hash";
constexpr std::string_view kBuiltinEnum = "Clone, Copy, Debug, PartialEq, Eq";

std::string derive_list(const Item& item) {
  std::string out;
  for (const opforge::DeriveEntry& d : opforge::kDerives) {
    if (!applies(d.trait_name, item)) continue;
    if (!out.empty()) out += ", ";
    out += "opforge::";
    out += d.trait_name;
  }
  return out;
}

// The impls the derives generate for `item`, as source text.
std::string expanded(const Item& item) {
  auto tokens = opforge::text::lex(item.source);
  if (!tokens) {
    std::cerr << "gen_crates: cannot lex `" << item.source << "`: " << tokens.error().to_string()
              << "\n";
    std::exit(1);
  }
  std::string out;
  for (const opforge::DeriveEntry& d : opforge::kDerives) {
    if (!applies(d.trait_name, item)) continue;
    out += opforge::text::to_string(d.entry(tokens.value()));
    out += "\n";
  }
  return out;
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) {
    std::cerr << "gen_crates: cannot write " << path << "\n";
    std::exit(1);
  }
}

std::string manifest(std::string_view name, std::string_view dependency) {
  std::string out = "[package]\nname = \"";
  out += name;
  out += "\"\nversion = \"0.0.0\"\nedition = \"2021\"\npublish = false\n\n[lib]\npath = "
         "\"src/lib.rs\"\n\n[dependencies]\n";
  out += dependency;
  out += "\n[workspace]\n";
  return out;
}

constexpr std::string_view kHeader = "#![allow(dead_code, non_camel_case_types)]\n";

// The derives of noop-derive/: each walks every group of its input, as a
// derive must to see the fields, and returns an empty stream.
std::string noop_derives() {
  std::string out =
      "extern crate proc_macro;\n"
      "use proc_macro::{TokenStream, TokenTree};\n\n"
      "fn walk(stream: TokenStream) -> usize {\n"
      "    let mut n = 0;\n"
      "    for tree in stream {\n"
      "        n += 1;\n"
      "        if let TokenTree::Group(g) = tree {\n"
      "            n += walk(g.stream());\n"
      "        }\n"
      "    }\n"
      "    n\n"
      "}\n";
  for (const opforge::DeriveEntry& d : opforge::kDerives) {
    const std::string name(d.trait_name);
    out += "\n#[proc_macro_derive(" + name + ")]\n#[allow(non_snake_case)]\npub fn " + name +
           "(input: TokenStream) -> TokenStream {\n"
           "    assert!(walk(input) > 0);\n"
           "    TokenStream::new()\n"
           "}\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: gen_crates OUT_DIR N OPFORGE_DIR\n";
    return 2;
  }
  const fs::path out_dir = argv[1];
  const int n = std::atoi(argv[2]);
  const std::string opforge_dir = fs::absolute(argv[3]).lexically_normal().string();
  if (n <= 0) {
    std::cerr << "gen_crates: N must be positive\n";
    return 2;
  }

  std::string derive(kHeader), hand(kHeader), builtin(kHeader), items(kHeader);
  try {
    for (int i = 0; i < n; ++i) {
      const Item item = make_item(i);
      derive += "#[derive(" + derive_list(item) + ")]\n" + item.source + "\n";
      items += item.source + "\n";
      hand += item.source + "\n" + expanded(item);
      builtin += "#[derive(" + std::string(item.is_enum ? kBuiltinEnum : kBuiltinStruct) +
                 ")]\n" + item.source + "\n";
    }
  } catch (const opforge::Panic& p) {
    std::cerr << "gen_crates: derive panicked: " << p.message() << "\n";
    return 1;
  }

  const std::string suffix = "-" + std::to_string(n);
  write_file(out_dir / "derive" / "Cargo.toml",
             manifest("bench-derive" + suffix, "opforge = { path = \"" + opforge_dir + "\" }\n"));
  write_file(out_dir / "derive" / "src" / "lib.rs", derive);
  write_file(out_dir / "hand" / "Cargo.toml", manifest("bench-hand" + suffix, ""));
  write_file(out_dir / "hand" / "src" / "lib.rs", hand);
  write_file(out_dir / "builtin" / "Cargo.toml", manifest("bench-builtin" + suffix, ""));
  write_file(out_dir / "builtin" / "src" / "lib.rs", builtin);
  write_file(out_dir / "noop" / "Cargo.toml",
             manifest("bench-noop" + suffix,
                      "opforge = { path = \"../noop-derive\", package = \"bench-noop-derive\" }\n"));
  write_file(out_dir / "noop" / "src" / "lib.rs", derive);
  write_file(out_dir / "noop-derive" / "Cargo.toml",
             "[package]\nname = \"bench-noop-derive\"\nversion = \"0.0.0\"\nedition = "
             "\"2021\"\npublish = false\n\n[lib]\npath = \"src/lib.rs\"\nproc-macro = "
             "true\n\n[workspace]\n");
  write_file(out_dir / "noop-derive" / "src" / "lib.rs", noop_derives());
  write_file(out_dir / "items" / "Cargo.toml", manifest("bench-items" + suffix, ""));
  write_file(out_dir / "items" / "src" / "lib.rs", items);
  return 0;
}
