/*
 * Feeds Rust items as text to the generator of binary-operator impls and compares what it writes
 * with expected text. The helper `expand` parses, expands and prints in one step; the tests of
 * enum bodies skip the impl header and call `enum_content` with the parsed variants. Because
 * output is compared as printed, spacing and token order are part of the expectation. Spans do not
 * show in text, so one test walks the token trees instead, and another prints the generics after a
 * run to see that the parsed item stays as it was.
 */
#include "add_like.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "utils.h"

namespace opforge {
namespace {

using testing::panic_message;
using testing::parse;
using text::to_string;

// Positions and the parsed item are lost here, so tests that look at either call
// `add_like::expand` directly.
std::string expand(std::string_view source, std::string_view trait) {
  return to_string(add_like::expand(parse(source), trait));
}

// Whole impls, from `impl` to the last brace. Tokens are printed with spaces between them but none
// just inside parentheses, so `(self . 0 , rhs . 0)` is the form a new row has to use.
TEST(AddLike, ImplBlocks) {
  struct Case {
    const char* name;
    const char* item;
    const char* trait;
    const char* impl;
  };
  // In the lifetime row `T: Copy` becomes `T : Copy + :: core :: ops :: Add < Output = T >`, while
  // `'a` and `const N` are copied without a bound, and the where clause follows the self type. An
  // enum's `Output` is a `Result`, because two values of one enum may hold different variants; a
  // struct's is the struct itself.
  const Case cases[] = {
      {.name = "tuple struct",
       .item = "struct MyInts(i32, i32);",
       .trait = "Add",
       .impl = "impl :: core :: ops :: Add for MyInts { type Output = MyInts ; # [inline] "
               "fn add (self , rhs : MyInts) -> MyInts "
               "{ MyInts (:: core :: ops :: Add :: add (self . 0 , rhs . 0) , :: core :: ops :: Add :: add (self . 1 , rhs . 1)) } }"},
      {.name = "named fields with a type parameter",
       .item = "struct Point<T> { x: T, y: T }",
       .trait = "Sub",
       .impl = "impl < T : :: core :: ops :: Sub < Output = T > > :: core :: ops :: Sub "
               "for Point < T > { type Output = Point < T > ; # [inline] "
               "fn sub (self , rhs : Point < T >) -> Point < T > "
               "{ Point { x : :: core :: ops :: Sub :: sub (self . x , rhs . x) , y : :: core :: ops :: Sub :: sub (self . y , rhs . y) } } }"},
      {.name = "enum",
       .item = "enum Flags { Small(u8), Large(u32) }",
       .trait = "BitXor",
       .impl = "impl :: core :: ops :: BitXor for Flags "
               "{ type Output = :: core :: result :: Result < Flags , & 'static str > ; "
               "# [inline] fn bitxor (self , rhs : Flags) -> "
               ":: core :: result :: Result < Flags , & 'static str > "
               "{ match (self , rhs) { "
               "(Flags :: Small (__l_0) , Flags :: Small (__r_0)) => "
               "{ :: core :: result :: Result :: Ok (Flags :: Small (:: core :: ops :: BitXor :: bitxor (__l_0 , __r_0))) } , "
               "(Flags :: Large (__l_0) , Flags :: Large (__r_0)) => "
               "{ :: core :: result :: Result :: Ok (Flags :: Large (:: core :: ops :: BitXor :: bitxor (__l_0 , __r_0))) } , "
               "_ => :: core :: result :: Result :: Err "
               "(\"Trying to bitxor mismatched enum variants\") } } }"},
      {.name = "lifetime, bounded parameter, const parameter and where clause",
       .item = "struct W<'a, T: Copy, const N: usize> where T: Default { r: &'a [T; N] }",
       .trait = "Add",
       .impl = "impl < 'a , T : Copy + :: core :: ops :: Add < Output = T > , const N : usize > "
               ":: core :: ops :: Add for W < 'a , T , N > where T : Default "
               "{ type Output = W < 'a , T , N > ; # [inline] "
               "fn add (self , rhs : W < 'a , T , N >) -> W < 'a , T , N > "
               "{ W { r : :: core :: ops :: Add :: add (self . r , rhs . r) } } }"},
      {.name = "empty tuple struct",
       .item = "struct E();",
       .trait = "Add",
       .impl = "impl :: core :: ops :: Add for E { type Output = E ; # [inline] "
               "fn add (self , rhs : E) -> E { E () } }"},
      {.name = "empty braced struct",
       .item = "struct E {}",
       .trait = "BitAnd",
       .impl = "impl :: core :: ops :: BitAnd for E { type Output = E ; # [inline] "
               "fn bitand (self , rhs : E) -> E { E {} } }"},
      {.name = "one field, raw field name",
       .item = "pub struct K { pub r#type: u8 }",
       .trait = "BitOr",
       .impl = "impl :: core :: ops :: BitOr for K { type Output = K ; # [inline] "
               "fn bitor (self , rhs : K) -> K { K { r#type : :: core :: ops :: BitOr :: bitor (self . r#type , rhs . r#type) } } }"},
      // A parameter written `T:` keeps its colon, printed alone so that it
      // does not fuse with the `::` of the added bound.
      {.name = "colon without bounds",
       .item = "struct S<T:>(T);",
       .trait = "Add",
       .impl = "impl < T : :: core :: ops :: Add < Output = T > > :: core :: ops :: Add for S < T > "
               "{ type Output = S < T > ; # [inline] fn add (self , rhs : S < T >) -> S < T > "
               "{ S (:: core :: ops :: Add :: add (self . 0 , rhs . 0)) } }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand(c.item, c.trait), c.impl) << c.name;
  }
}

// The method's name is the trait's in lower case, `BitAnd` giving `bitand`. Repeated `Self`
// endings are cut from the trait name: `AddSelfSelf` ends as `Add`, in the path as well as in `fn
// add`.
TEST(AddLike, MethodNamesAndTrimmedTraitNames) {
  struct Case {
    const char* trait;
    const char* header;
  };
  const Case cases[] = {
      {"BitAnd", "impl :: core :: ops :: BitAnd for M { type Output = M ; # [inline] fn bitand"},
      {"BitOr", "impl :: core :: ops :: BitOr for M { type Output = M ; # [inline] fn bitor"},
      {"BitXor", "impl :: core :: ops :: BitXor for M { type Output = M ; # [inline] fn bitxor"},
      {"AddSelfSelf", "impl :: core :: ops :: Add for M { type Output = M ; # [inline] fn add"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(expand("struct M(u8);", c.trait).starts_with(c.header)) << c.trait;
  }
}

// Ten `u8` fields put `String` at position 10, the first with two digits. Rust takes no type
// suffix in `self.10`, so the index must print bare. The expected text closes straight after this
// call: the trailing comma in the source adds neither a field nor a separator.
TEST(AddLike, TupleFieldsAreUnsuffixedPositions) {
  std::string impl = expand("struct B(u8,u8,u8,u8,u8,u8,u8,u8,u8,u8,String,);", "Add");
  EXPECT_NE(impl.find(", :: core :: ops :: Add :: add (self . 10 , rhs . 10)) } }"), std::string::npos) << impl;
}

TEST(AddLike, EnumBodies) {
  struct Case {
    const char* name;
    const char* item;
    const char* body;
  };
  // The wildcard arm appears from two variants on; with one, its pair of patterns already covers
  // every value and `_` would be unreachable. A unit variant yields an `Err` even when both sides
  // agree, while `V()` and `W {}` count as variants with zero fields and yield `Ok`.
  const Case cases[] = {
      {.name = "tuple, named and unit variants",
       .item = "enum Value { Pair(i32, i32), Single { amount: i32 }, Nothing }",
       .body = "match (self , rhs) { "
               "(Value :: Pair (__l_0 , __l_1) , Value :: Pair (__r_0 , __r_1)) => "
               "{ :: core :: result :: Result :: Ok "
               "(Value :: Pair (:: core :: ops :: Add :: add (__l_0 , __r_0) , :: core :: ops :: Add :: add (__l_1 , __r_1))) } , "
               "(Value :: Single { amount : __l_0 } , Value :: Single { amount : __r_0 }) => "
               "{ :: core :: result :: Result :: Ok (Value :: Single { amount : :: core :: ops :: Add :: add (__l_0 , __r_0) }) } , "
               "(Value :: Nothing , Value :: Nothing) => "
               ":: core :: result :: Result :: Err (\"Cannot add() unit variants\") , "
               "_ => :: core :: result :: Result :: Err (\"Trying to add mismatched enum variants\") }"},
      {.name = "no variants",
       .item = "enum Never {}",
       .body = "match (self , rhs) {}"},
      {.name = "one variant: no wildcard arm",
       .item = "enum One { A(u8) }",
       .body = "match (self , rhs) { (One :: A (__l_0) , One :: A (__r_0)) => "
               "{ :: core :: result :: Result :: Ok (One :: A (:: core :: ops :: Add :: add (__l_0 , __r_0))) } }"},
      {.name = "only a unit variant",
       .item = "enum E { A }",
       .body = "match (self , rhs) { (E :: A , E :: A) => "
               ":: core :: result :: Result :: Err (\"Cannot add() unit variants\") }"},
      {.name = "empty tuple and braced variants, discriminant and attribute",
       .item = "enum E { #[doc = \"v\"] V() = 3, W {} = 1 << 2 }",
       .body = "match (self , rhs) { "
               "(E :: V () , E :: V ()) => { :: core :: result :: Result :: Ok (E :: V ()) } , "
               "(E :: W {} , E :: W {}) => { :: core :: result :: Result :: Ok (E :: W {}) } , "
               "_ => :: core :: result :: Result :: Err (\"Trying to add mismatched enum variants\") }"},
      {.name = "generic enum: bare variant paths, numbering restarts per arm",
       .item = "enum Wrapper<T> { One(T), Two(T, T) }",
       .body = "match (self , rhs) { "
               "(Wrapper :: One (__l_0) , Wrapper :: One (__r_0)) => "
               "{ :: core :: result :: Result :: Ok (Wrapper :: One (:: core :: ops :: Add :: add (__l_0 , __r_0))) } , "
               "(Wrapper :: Two (__l_0 , __l_1) , Wrapper :: Two (__r_0 , __r_1)) => "
               "{ :: core :: result :: Result :: Ok "
               "(Wrapper :: Two (:: core :: ops :: Add :: add (__l_0 , __r_0) , :: core :: ops :: Add :: add (__l_1 , __r_1))) } , "
               "_ => :: core :: result :: Result :: Err (\"Trying to add mismatched enum variants\") }"},
  };
  for (const Case& c : cases) {
    syntax::InputItem item = parse(c.item);
    const auto& data = *item.data.as_enum();
    tokens::Ident trait{.text = "Add"}, add{.text = "add"};
    EXPECT_EQ(to_string(add_like::enum_content(item.ident, data.variants, trait, add)), c.body)
        << c.name;
  }
}

// Variants past the run of binding names held inline: every name is the
// field's own, on both sides and in the call.
TEST(AddLike, WideVariants) {
  // One pass over the fields builds the source and the three lists of the expected arm together:
  // left pattern, right pattern and calls. `V` is the sole variant, so the body ends without a
  // wildcard.
  for (size_t count : {16u, 17u, 40u}) {
    for (bool named : {false, true}) {
      std::string item = named ? "enum E { V {" : "enum E { V(";
      std::string left, right, calls;
      for (size_t k = 0; k < count; ++k) {
        // Source and output use different separators. For k = 1 and named fields, `item` gains `,
        // f1: u8` while `left` gains ` , f1 : __l_1`; at k = 0 there is no separator.
        const std::string i = std::to_string(k), sep = k == 0 ? "" : " , ";
        const std::string field = named ? "f" + i + " : " : "";
        item += (k == 0 ? "" : ", ") + (named ? "f" + i + ": u8" : "u8");
        left += sep + field + "__l_" + i;
        right += sep + field + "__r_" + i;
        calls += sep + field + ":: core :: ops :: Add :: add (__l_" + i + " , __r_" + i + ")";
      }
      item += named ? "} }" : ") }";
      const std::string open = named ? "E :: V { " : "E :: V (", close = named ? " }" : ")";
      const std::string body = "match (self , rhs) { (" + open + left + close + " , " + open +
                               right + close + ") => { :: core :: result :: Result :: Ok (" + open +
                               calls + close + ") } }";
      syntax::InputItem parsed = parse(item);
      tokens::Ident trait{.text = "Add"}, add{.text = "add"};
      EXPECT_EQ(to_string(add_like::enum_content(parsed.ident, parsed.data.as_enum()->variants,
                                                 trait, add)),
                body)
          << count << (named ? " named" : " tuple");
    }
  }
}

// Two unit variants bring out both texts: `(E :: A , E :: A)` has the unit error, and the mixed
// pairs fall to the wildcard. The wording uses the method's name, so `BitAnd` is reported as
// `bitand()`.
TEST(AddLike, EnumErrorTexts) {
  struct Case {
    const char* trait;
    const char* unit;
    const char* mismatch;
  };
  const Case cases[] = {
      {"Add", "Cannot add() unit variants", "Trying to add mismatched enum variants"},
      {"Sub", "Cannot sub() unit variants", "Trying to sub mismatched enum variants"},
      {"BitAnd", "Cannot bitand() unit variants", "Trying to bitand mismatched enum variants"},
      {"BitOr", "Cannot bitor() unit variants", "Trying to bitor mismatched enum variants"},
      {"BitXor", "Cannot bitxor() unit variants", "Trying to bitxor mismatched enum variants"},
  };
  for (const Case& c : cases) {
    std::string impl = expand("enum E { A, B }", c.trait);
    EXPECT_NE(impl.find("Err (\"" + std::string(c.unit) + "\")"), std::string::npos) << impl;
    EXPECT_NE(impl.find("Err (\"" + std::string(c.mismatch) + "\")"), std::string::npos) << impl;
  }
}

// These messages name the trait, as in `derive(Sub)`, unlike the errors inside a generated match,
// which name the method. A unit struct is refused with or without generics, but the empty `struct
// E();` is accepted, as the impl table shows.
TEST(AddLike, Refusals) {
  struct Case {
    const char* item;
    const char* trait;
    const char* message;
  };
  const Case cases[] = {
      {"struct U;", "Sub", "Unit structs cannot use derive(Sub)"},
      {"struct U<T> where T: Copy;", "Add", "Unit structs cannot use derive(Add)"},
      {"union X { a: u8, b: u16 }", "BitOr", "Only structs and enums can use derive(BitOr)"},
      {"union X { a: u8 }", "Add", "Only structs and enums can use derive(Add)"},
  };
  for (const Case& c : cases) {
    // Parsed outside the lambda, so that the panic caught below comes from the generator and not
    // from the parser.
    syntax::InputItem item = parse(c.item);
    EXPECT_EQ(panic_message([&] { add_like::expand(item, c.trait); }), c.message) << c.item;
  }
}

// Tokens taken from the item keep their spans; the tokens of each field's
// call resolve at the call site but are placed at the field; every other
// token the generator writes carries the call-site span, so `self` and
// `rhs` in the body resolve to the method's parameters.
TEST(AddLike, Spans) {
  struct Case {
    const char* name;
    const char* item;
    // Tokens that keep a source span, in printed order. For the tuple struct that is `P` five
    // times: self type, `Output`, `rhs`, return type and constructor.
    std::vector<std::string> from_source;
    // The located tokens, each followed by the text of the input token it
    // is placed at.
    std::vector<std::string> located;
  };
  // One field's call as the walk below reports it: `::` is a single word, the argument group
  // stands as `(` with no closing word, and the field's name is left out because it keeps its own
  // span and lands in `from_source`.
  const std::vector<std::string> call_x = {"::", "core", "::", "ops", "::", "Add", "::", "add",
                                           "(",  "self", ".",  ",",   "rhs", "."};
  // Pairs each word with its place, in the order `note` pushes them: `::` and `core` at `x` become
  // `::`, `x`, `core`, `x`.
  auto at = [](const std::vector<std::string>& words, const std::string& place) {
    std::vector<std::string> out;
    for (const std::string& w : words) {
      out.push_back(w);
      out.push_back(place);
    }
    return out;
  };
  std::vector<std::string> tuple_call = call_x;
  // Index 11 is the comma, so the first `0` goes in front of it. Unlike a field name, a position
  // has no token in the source to copy, so it is placed at the field like the rest of the call.
  tuple_call.insert(tuple_call.begin() + 11, "0");  // self . 0 , rhs . 0
  tuple_call.push_back("0");
  // `__l_0` and `__r_0` stand in the patterns as well but are listed once: just their uses in the
  // call are placed at the field. Both resolve at the call site, which ties a use to its binding.
  std::vector<std::string> arm_call = {"::", "core", "::", "ops", "::",  "Add",
                                       "::", "add",  "(",  "__l_0", ",", "__r_0"};
  const Case cases[] = {
      {.name = "named field",
       .item = "struct P<T> { x: T }",
       .from_source = {"<", "T", "T", ">", "P", "<", "T", ">", "P", "<", "T", ">", "P", "<", "T",
                       ">", "P", "<", "T", ">", "P", "x", "x", "x"},
       .located = at(call_x, "x")},
      {.name = "tuple field",
       .item = "struct P(u8);",
       .from_source = {"P", "P", "P", "P", "P"},
       .located = at(tuple_call, "u8")},
      {.name = "enum field",
       .item = "enum E { A(u8) }",
       .from_source = {"E", "E", "E", "E", "E", "A", "E", "A", "E", "A"},
       .located = at(arm_call, "u8")},
  };
  for (const Case& c : cases) {
    syntax::InputItem item = parse(c.item);
    tokens::TokenStream input = testing::lex(c.item);
    // The input identifier at `place`.
    auto text_at = [&](tokens::Span place) {
      std::string found = "?";
      // A lambda cannot name itself, so it receives itself as `self`. The written return type is
      // needed because the body makes the recursive call before a type could be deduced.
      auto find = [&](const tokens::TokenStream& s, auto& self) -> void {
        for (const tokens::TokenTree& t : s) {
          if (const auto* g = t.group()) self(g->stream, self);
          if (t.ident() != nullptr && t.span() == place) found = t.ident()->text;
        }
      };
      find(input, find);
      return found;
    };
    tokens::TokenStream impl = add_like::expand(item, "Add");
    std::vector<std::string> from_source, from_call_site, located;
    // Sorts a token into one of three lists by its span. Located tokens are taken out first: they
    // combine call-site resolution with a source position, so they belong to neither of the other
    // two.
    auto note = [&](tokens::Span span, std::string text) {
      if (span.at_call_site()) {
        located.push_back(text);
        // Rebuilds a plain source span from line and column, the form the lexed tokens carry, so
        // that `text_at` can compare with `==`. A position that matches no identifier comes back
        // as `?` and fails the row.
        located.push_back(text_at(tokens::Span::synthetic(span.line(), span.column())));
      } else if (span.is_call_site()) {
        from_call_site.push_back(text);
      } else {
        from_source.push_back(text);
      }
    };
    auto walk = [&](const tokens::TokenStream& s, auto& self) -> void {
      for (const tokens::TokenTree& t : s) {
        if (const auto* g = t.group()) {
          // A group placed at a field is noted as `(` ahead of its content. The others are checked
          // on the spot and enter no list.
          if (g->entire.at_call_site()) note(g->entire, "(");
          else EXPECT_TRUE(g->entire.is_call_site()) << c.name;
          self(g->stream, self);
        } else if (const auto* i = t.ident()) {
          note(i->span, i->text.str());
        } else if (const auto* p = t.punct()) {
          // `::` travels as two characters; the dump shows it as one word.
          if (p->joint() && p->ch == ':') continue;
          note(p->span, p->ch == ':' ? "::" : std::string(1, p->ch));
        } else if (const auto* l = t.literal()) {
          note(l->span, l->symbol.str());
        }
      }
    };
    walk(impl, walk);
    // The leading `::` is required: inside `opforge`, plain `testing` is the project's own
    // namespace and hides GoogleTest's. Comparing printed forms holds the lists to 32 elements,
    // where GoogleTest stops printing a container; the tuple row's `located` has 16 words and 16
    // places, just that many.
    EXPECT_EQ(::testing::PrintToString(from_source), ::testing::PrintToString(c.from_source))
        << c.name;
    EXPECT_EQ(::testing::PrintToString(located), ::testing::PrintToString(c.located)) << c.name;
    // Checked for presence, not for order or count. `core` or `self` also occur in the field
    // calls, but those copies went to `located`, so a match here comes from the rest of the impl.
    for (const char* word : {"impl", "core", "ops", "Add", "for", "type", "Output", "inline", "fn",
                             "add", "self", "rhs"}) {
      EXPECT_NE(std::find(from_call_site.begin(), from_call_site.end(), word),
                from_call_site.end())
          << c.name << ": " << word;
    }
  }
}

TEST(AddLike, ItemGenericsUnchanged) {
  syntax::InputItem item = parse("struct P<T: Copy, U:>(T, U) where T: Default;");
  syntax::InputItem before = item;
  add_like::expand(item, "Add");
  tokens::TokenStream a, b;
  syntax::print_impl_params(item.generics, a);
  syntax::print_impl_params(before.generics, b);
  EXPECT_EQ(a, b);
  // Comparing the copy with the original would not notice if both shared storage and changed
  // together; the literal text does. The colon of `U:` is gone because no bound follows it.
  EXPECT_EQ(to_string(a), "< T : Copy , U >");
}

}  // namespace
}  // namespace opforge
