/*
 * Drives the derive entry points from source text to printed output. Items are lexed and passed to
 * an entry, then the test compares either the resulting tokens as text or the message of the panic
 * that stopped it. The table test goes through `kDerives` by position, so it fixes the order as
 * well as the names.
 */
#include "lib.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace opforge {
namespace {

using testing::lex;
using testing::panic_message;
using text::to_string;

TEST(Entry, TableOrderAndRouting) {
  // Each entry reaches its family's generator with exactly its own name:
  // the unit struct refusal names it, and only the binary family takes enums.
  struct Case {
    std::string_view trait;
    bool binary;
  };
  constexpr Case cases[] = {{"Add", true},          {"Sub", true},          {"BitAnd", true},
                            {"BitOr", true},        {"BitXor", true},       {"AddAssign", false},
                            {"SubAssign", false},   {"BitAndAssign", false}, {"BitOrAssign", false},
                            {"BitXorAssign", false}};
  // Must stop the test on a mismatch, since the loop indexes both arrays with the same `i`.
  ASSERT_EQ(std::size(kDerives), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const DeriveEntry& d = kDerives[i];
    const Case& c = cases[i];
    EXPECT_EQ(d.trait_name, c.trait);
    EXPECT_EQ(panic_message([&] { d.entry(lex("struct U;")); }),
              "Unit structs cannot use derive(" + std::string(c.trait) + ")");
    std::string on_enum = panic_message([&] { d.entry(lex("enum E { A(u8) }")); });
    if (c.binary) {
      EXPECT_EQ(on_enum, "<no panic>") << c.trait;
    } else {
      EXPECT_EQ(on_enum, "Only structs can use derive(" + std::string(c.trait) + ")");
    }
  }
}

TEST(Entry, AttributesDocsAndVisibilityChangeNothing) {
  std::string plain = to_string(add_derive(lex("struct M(u32);")));
  std::string decorated = to_string(add_derive(lex(
      "/// Meters.\n#[derive(Clone)]\n#[repr(transparent)]\npub(crate) struct M(u32);")));
  EXPECT_EQ(plain, decorated);
  // Equality alone would still hold if both outputs were wrong in the same way, so the exact text
  // is pinned too.
  EXPECT_EQ(plain,
            "impl :: core :: ops :: Add for M { type Output = M ; # [inline] "
            "fn add (self , rhs : M) -> M { M (:: core :: ops :: Add :: add (self . 0 , rhs . 0)) } }");
}

TEST(Entry, ParseFailureIsAnUnwrapPanic) {
  struct Case {
    const char* item;
    const char* message;
  };
  // All three items lex, so the failure comes from parsing. In the last one the found token has
  // five characters, `"q\""`, and escaping each quotation mark and backslash turns it into the
  // nine of `\"q\\\"\"`.
  const Case cases[] = {
      {"struct",
       "called `Result::unwrap()` on an `Err` value: "
       "Error(\"unexpected end of input, expected identifier\")"},
      {"fn f() {}",
       "called `Result::unwrap()` on an `Err` value: "
       "Error(\"expected `struct`, `enum` or `union`, found `fn`\")"},
      // A quotation mark or backslash in the message is escaped.
      {"struct S { a: \"q\\\"\" }",
       "called `Result::unwrap()` on an `Err` value: "
       "Error(\"expected type, found `\\\"q\\\\\\\"\\\"`\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(panic_message([&] { bit_xor_assign_derive(lex(c.item)); }), c.message) << c.item;
  }
}

}  // namespace
}  // namespace opforge
