/*
 * Checks the derives of the compound-assignment operators by parsing Rust items, running the
 * generator and comparing what it prints. One test compares whole impl blocks, one the step from
 * trait name to method name, and one the panic text for refused items. The cases are table rows
 * checked with EXPECT in a loop, so a failing row reports its name, trait or item and the later
 * rows still run.
 */
#include "add_assign_like.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace opforge {
namespace {

using testing::panic_message;
using testing::parse;
using text::to_string;

TEST(AddAssignLike, ImplBlocks) {
  struct Case {
    const char* name;
    const char* item;
    const char* trait;
    const char* impl;
  };
  // A type parameter gains the derived trait after the bounds it already has: in Interval, `T:
  // Copy` becomes `T : Copy + :: core :: ops :: SubAssign`. A const parameter gains no bound and
  // loses its default, which Rust does not accept in an impl header. The where clause is carried
  // over.
  const Case cases[] = {
      {.name = "tuple struct with a type parameter",
       .item = "struct Meters<T>(T, u32);",
       .trait = "AddAssign",
       .impl = "impl < T : :: core :: ops :: AddAssign > :: core :: ops :: AddAssign for Meters < T > "
               "{ # [inline] fn add_assign (& mut self , rhs : Meters < T >) "
               "{ :: core :: ops :: AddAssign :: add_assign (& mut self . 0 , rhs . 0) ; :: core :: ops :: AddAssign :: add_assign (& mut self . 1 , rhs . 1) ; } }"},
      {.name = "named fields",
       .item = "struct Flags { read: bool, write: bool }",
       .trait = "BitAndAssign",
       .impl = "impl :: core :: ops :: BitAndAssign for Flags { # [inline] "
               "fn bitand_assign (& mut self , rhs : Flags) "
               "{ :: core :: ops :: BitAndAssign :: bitand_assign (& mut self . read , rhs . read) ; "
               ":: core :: ops :: BitAndAssign :: bitand_assign (& mut self . write , rhs . write) ; } }"},
      {.name = "bounded parameter, const default, where clause",
       .item = "struct Interval<T: Copy, const N: usize = 1> where T: Default { lo: T, hi: T }",
       .trait = "SubAssign",
       .impl = "impl < T : Copy + :: core :: ops :: SubAssign , const N : usize > "
               ":: core :: ops :: SubAssign for Interval < T , N > where T : Default "
               "{ # [inline] fn sub_assign (& mut self , rhs : Interval < T , N >) "
               "{ :: core :: ops :: SubAssign :: sub_assign (& mut self . lo , rhs . lo) ; :: core :: ops :: SubAssign :: sub_assign (& mut self . hi , rhs . hi) ; } }"},
      {.name = "empty tuple struct",
       .item = "struct E();",
       .trait = "AddAssign",
       .impl = "impl :: core :: ops :: AddAssign for E { # [inline] "
               "fn add_assign (& mut self , rhs : E) {} }"},
      {.name = "empty braced struct",
       .item = "struct E {}",
       .trait = "BitXorAssign",
       .impl = "impl :: core :: ops :: BitXorAssign for E { # [inline] "
               "fn bitxor_assign (& mut self , rhs : E) {} }"},
      {.name = "one field",
       .item = "struct M(u8);",
       .trait = "BitOrAssign",
       .impl = "impl :: core :: ops :: BitOrAssign for M { # [inline] "
               "fn bitor_assign (& mut self , rhs : M) { :: core :: ops :: BitOrAssign :: bitor_assign (& mut self . 0 , rhs . 0) ; } }"},
  };
  for (const Case& c : cases) {
    // The whole text must match, spaces included. Neighbouring C++ literals join with nothing
    // between them, so a piece that ends between two tokens has to bring the space itself.
    EXPECT_EQ(to_string(add_assign_like::expand(parse(c.item), c.trait)), c.impl) << c.name;
  }
}

TEST(AddAssignLike, MethodNames) {
  struct Case {
    std::string_view trait, method;
  };
  // `BitAnd` turns into `bitand`, without an underscore inside. The last row has `Assign` twice
  // and still yields a single `_assign`.
  constexpr Case cases[] = {{.trait = "AddAssign", .method = "add_assign"},
                            {.trait = "SubAssign", .method = "sub_assign"},
                            {.trait = "BitAndAssign", .method = "bitand_assign"},
                            {.trait = "BitOrAssign", .method = "bitor_assign"},
                            {.trait = "BitXorAssign", .method = "bitxor_assign"},
                            {.trait = "AddAssignAssign", .method = "add_assign"}};
  for (const Case& c : cases) {
    EXPECT_EQ(add_assign_like::method_name(c.trait), c.method) << c.trait;
  }
}

TEST(AddAssignLike, Refusals) {
  struct Case {
    const char* item;
    const char* trait;
    const char* message;
  };
  // `struct U;` is refused, while `struct E();` and `struct E {}` above get a method with an empty
  // body.
  const Case cases[] = {
      {"struct U;", "AddAssign", "Unit structs cannot use derive(AddAssign)"},
      {"enum E { A(u8) }", "SubAssign", "Only structs can use derive(SubAssign)"},
      {"union X { a: u8 }", "BitOrAssign", "Only structs can use derive(BitOrAssign)"},
  };
  for (const Case& c : cases) {
    // Parsed outside the lambda, so a panic of the parser cannot pass for the generator's refusal.
    syntax::InputItem item = parse(c.item);
    EXPECT_EQ(panic_message([&] { add_assign_like::expand(item, c.trait); }), c.message)
        << c.item;
  }
}

}  // namespace
}  // namespace opforge
