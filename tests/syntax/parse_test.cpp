/*
 * Tests `parse_item` by lexing Rust item source into tokens and comparing the resulting
 * `InputItem`, or the error, with what the source should give. Most tests are tables of cases run
 * by one loop, and every case builds its own input, so the tests share helpers but no state. The
 * first tests check counts, then the exact tokens kept for types, discriminants, generics and
 * visibilities, then error texts, error spans and nesting limits. The last part builds token
 * streams by hand, because the invisible groups macros produce have no spelling in source text.
 * Token text is compared after printing both sides the same way, so spacing in the test sources
 * does not matter.
 */
#include "platform/syntax/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/syntax/error.h"
#include "platform/text/lexer.h"
#include "test_support.h"

namespace opforge::syntax {
namespace {

using testing::lex;
using testing::parse;
using tokens::Delimiter;
using tokens::Group;
using tokens::Spacing;
using tokens::Span;
using tokens::TokenStream;

// Plays two parts: in a table it means the count is not checked, and from the counting helpers it
// means the item has no such list. Real counts are zero or more, so -1 cannot be mistaken for one.
constexpr int kAny = -1;

// `source` lexed and printed back, to compare with printed fragments.
std::string text_of(std::string_view source) { return text::to_string(lex(source)); }

// An enum gives `kAny`, even when its variants have fields, since only a struct or union has a
// field list of its own. A case that expects a field count but parses as an enum therefore fails
// instead of matching 0.
int field_count(const InputItem& item) {
  if (const auto* s = item.data.as_struct()) return static_cast<int>(s->fields.fields.size());
  if (const auto* u = item.data.as_union()) return static_cast<int>(u->fields.fields.size());
  return kAny;
}

// Structs and unions give `kAny`, so an expected variant count also checks that the item was
// parsed as an enum.
int variant_count(const InputItem& item) {
  if (const auto* e = item.data.as_enum()) return static_cast<int>(e->variants.size());
  return kAny;
}

// Keeps a missing where clause apart from an empty one: `struct S where {}` gives 0, while `struct
// S {}` gives `kAny`.
int predicate_count(const InputItem& item) {
  const auto& w = item.generics.where_clause;
  return w ? static_cast<int>(w->predicates.size()) : kAny;
}

// Items rustc accepts and hands a derive; each must parse, and the counts
// given show that the parser found the right boundaries.
TEST(ParseItem, AcceptsValidItems) {
  // Rows use designated initializers, so a count left out keeps `kAny` and is skipped. Write 0 to
  // demand an empty list. No row can demand that a where clause is absent, because that result is
  // `kAny` too.
  struct Case {
    std::string_view name;
    std::string_view source;
    int fields = kAny;
    int variants = kAny;
    int params = kAny;
    int predicates = kAny;
  };
  // Counts are worked out by hand from the source. The row with every where form has 7 predicates:
  // `'a`, `T`, `&'c T`, `<T as Tr>::X`, `Vec<T>`, the bare `T:` and `[T; 2]`; `T` counts twice and
  // a predicate without bounds still counts. The row with every parameter form has 11: three
  // lifetimes, the types `T`, `U`, `V` and `W`, and the constants `N`, `M`, `K` and `P`. A
  // trailing comma adds nothing, so `<T,>` is 1.
  const Case cases[] = {
      {.name = "unit", .source = "struct S;", .fields = 0, .params = 0},
      {.name = "empty tuple", .source = "struct S();", .fields = 0},
      {.name = "empty named", .source = "struct S {}", .fields = 0},
      {.name = "attributes and docs",
       .source = "/// Doc.\n#[repr(C)] #[cfg_attr(all(), derive(Debug))] pub struct S { #[doc = "
                 "\"x\"] a: u8 }",
       .fields = 1},
      {.name = "visibilities",
       .source = "pub(crate) struct S { pub a: u8, pub(self) b: u8, pub(super) c: u8, "
                 "pub(in crate::m) d: u8, pub(crate) e: u8 }",
       .fields = 5},
      {.name = "pub before a tuple type is not a restriction",
       .source = "struct S(pub (u8, u16), pub (crate::A), pub(crate) u8);",
       .fields = 3},
      {.name = "crate path, not visibility",
       .source = "struct S(crate::A, ::std::string::String);",
       .fields = 2},
      {.name = "trailing commas",
       .source = "struct S<T,>(T,) where T: Copy,;",
       .fields = 1,
       .params = 1,
       .predicates = 1},
      {.name = "tuple struct where clause after fields",
       .source = "struct S<T>(T, T) where T: Copy + Clone, for<'a> &'a T: Tr;",
       .fields = 2,
       .params = 1,
       .predicates = 2},
      {.name = "unit struct with where clause",
       .source = "struct S<T> where T: Copy;",
       .fields = 0,
       .predicates = 1},
      {.name = "empty where", .source = "struct S where {}", .fields = 0, .predicates = 0},
      {.name = "where predicates of every form",
       .source =
           "struct S<'a, 'b, T> where 'a: 'b + 'static, T: 'a + ?Sized, for<'c> &'c T: Tr<'c>, "
           "<T as Tr>::X: Copy, Vec<T>: Clone, T:, #[cfg(all())] [T; 2]: Sized { a: &'a T }",
       .fields = 1,
       .params = 3,
       .predicates = 7},
      {.name = "generic parameters of every form",
       .source =
           "struct S<#[cfg(all())] 'a: 'b + 'c, 'b, 'c, T: ?Sized + for<'x> Fn(&'x u8) -> u8 + 'a, "
           "U = Vec<u8>, V: Copy + = u8, const N: usize = 3, const M: i32 = -1, "
           "const K: bool = { 1 > 2 }, const P: usize = N, #[cfg(all())] W>(U, V, W);",
       .fields = 3,
       .params = 11},
      {.name = "empty parameter list", .source = "struct Z<>(u8);", .fields = 1, .params = 0},
      {.name = "bound forms",
       .source =
           "struct S<A: (Copy) + (?Sized), B: ~const Tr + const Tr2, C: Iterator<Item: Copy, Item2 "
           "= u8>, "
           "D: Tr<N = 3, 'a, { 1 + 2 }, -1, 'x'>, E: ::std::ops::Add<Output = E> + use<'a, E>>;",
       .params = 5},
      {.name = "enum shapes",
       .source = "enum E { A, B(u8, u16), C { x: u8, y: (u8,) }, #[cfg(all())] D = 4, E(u8) = 5, }",
       .variants = 5},
      {.name = "discriminant expressions",
       .source =
           "#[repr(isize)] enum E { A = 1 << 2, B = f::<u8, u16>() as isize, C = -(3 + 4) * 2, "
           "D = if X { 1 } else { 2 }, E = match Y { _ => 3 }, F = unsafe { g() }, "
           "G = [1, 2][0] + (1, 2).1 + S { a: 1 }.a, H = <u8 as Tr>::C + Self::K, "
           "I = x.m::<u8>(1).0, J = 1..=2, K = !0 & 0xff | 1 ^ 2 >= 3 && true || false, "
           "L = 'a: loop { break 'a 1 }, M = (|| 1)(), N = { let x = 1; x }, O = a < b, "
           "P = m!(1, 2), Q = const { 1 }, R = *&2 % 3 / 1 - 1 >> 1, S = a..b, T = .., }",
       .variants = 20},
      {.name = "union", .source = "union U<T: Copy> { a: T, b: u32 }", .fields = 2, .params = 1},
      {.name = "raw identifiers", .source = "struct r#type { r#fn: u8 }", .fields = 1},
      // Raw keywords are names: neither a visibility nor a const parameter.
      {.name = "raw keyword as field name", .source = "struct S { r#pub: u8 }", .fields = 1},
      {.name = "raw keyword as type parameter",
       .source = "struct S<r#const>(r#const);",
       .fields = 1,
       .params = 1},
      {.name = "enum variant visibility", .source = "enum E { pub A }", .variants = 1},
      {.name = "lifetime after type parameter", .source = "struct S<T, 'a>(&'a T);", .params = 2},
  };
  for (const Case& c : cases) {
    // The stream passed here is a temporary, gone at the end of the statement, while the item is
    // read afterwards. This form of `parse_item` must therefore return an item that does not
    // depend on its input.
    auto parsed = parse_item(lex(c.source));
    // A failed ASSERT returns from the whole test, so later rows do not run; the EXPECT checks
    // below let the loop go on. It has to come before `value()`, which needs a successful parse.
    ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error().debug();
    const InputItem& item = parsed.value();
    if (c.fields != kAny) {
      EXPECT_EQ(field_count(item), c.fields) << c.name;
    }
    if (c.variants != kAny) {
      EXPECT_EQ(variant_count(item), c.variants) << c.name;
    }
    if (c.params != kAny) {
      EXPECT_EQ(static_cast<int>(item.generics.params.size()), c.params) << c.name;
    }
    if (c.predicates != kAny) {
      EXPECT_EQ(predicate_count(item), c.predicates) << c.name;
    }
  }
}

// Every type form: the field's type must be exactly the written tokens,
// and the field after it must still be found.
TEST(ParseItem, FieldTypesEndWhereTheyShould) {
  // Many of these hold a comma, `>` or `+` that must not end the type. In `Vec<Vec<u8>>` the `>>`
  // closes two argument lists, and in `fn(u8, u16) -> u32` the `>` of the arrow closes nothing.
  // The lone `dyn` at the end is a type name, not the start of a trait object.
  const std::string_view types[] = {
      "u8",
      "::std::vec::Vec<u8>",
      "Vec<Vec<u8>>",
      "Vec::<u8>",
      "crate::a::B<'static, T>",
      "super::B",
      "self::B",
      "Self",
      "<T as Iterator>::Item",
      "<<T as A>::B as C>::D",
      "<T>::X",
      "&'a mut T",
      "&&T",
      "*const T",
      "*mut *const T",
      "[u8; 4]",
      "[u8; N * 2 + { M }]",
      "[[u8; 2]; 3]",
      "[T]",
      "()",
      "(u8,)",
      "(u8, (u16, u32))",
      "(u8)",
      "fn()",
      "fn(u8, u16) -> u32",
      "unsafe extern \"C\" fn(*const u8, ...) -> i32",
      "extern fn(x: u8, _: u16)",
      "for<'a> fn(&'a u8) -> &'a u8",
      "Box<dyn Fn(u8) -> u8 + Send + 'static>",
      "Box<dyn for<'a> Tr<'a> + Send>",
      "&'a (dyn Tr + Send)",
      "impl Iterator<Item = u8> + Clone",
      "Box<Tr + Send>",
      "!",
      "_",
      "m!(u8)",
      "m![u8]",
      "a::m! { u8 }",
      "PhantomData<fn() -> T>",
      "Tr<Item: Copy + 'static>",
      "Foo<3, { N }, -1, 'c', true>",
      "dyn",
  };
  for (std::string_view ty : types) {
    // The second field is the probe for the boundary. A type that ends too early leaves tokens
    // where a comma is due, and one that runs too far swallows `b`.
    std::string source = "struct S { a: " + std::string(ty) + ", b: u8 }";
    auto parsed = parse_item(lex(source));
    ASSERT_TRUE(parsed.ok()) << ty << ": " << parsed.error().debug();
    const auto& fields = parsed->data.as_struct()->fields.fields;
    // Must stop the test when it fails, because `pairs[1]` is read below.
    ASSERT_EQ(fields.size(), 2u) << ty;
    // The type is lexed again on its own and both sides go through the same printer, so the
    // comparison depends on the tokens and not on how the row is spaced.
    EXPECT_EQ(text::to_string(fields.pairs[0].value.ty), text::to_string(lex(ty))) << ty;
    EXPECT_EQ(fields.pairs[1].value.ident->text, "b") << ty;
  }
}

// Unsafe fields and default field values (nightly features rustc hands a
// derive as written): kept, and the field's name and type stay as they are.
TEST(ParseItem, UnsafeFieldsAndDefaultValues) {
  struct Case {
    std::string_view source;
    std::string_view names, types, defaults;  // joined with `|`
    int unsafe_fields;
  };
  // An empty slot between bars means a field without a default: `|5` says the first field has none
  // and the second has `5`. In the second row the array default `[0, { 1 }]` holds a comma of its
  // own, which must not end the field. The names column shows `r#unsafe` as `unsafe`, as `text`
  // leaves the raw prefix out.
  const Case cases[] = {
      {"struct S { pub unsafe a: u8, b: u8 = 5 }", "a|b", "u8|u8", "|5", 1},
      {"struct S { unsafe r#unsafe: u8 = 1 + N, c: [u8; 2] = [0, { 1 }], }", "unsafe|c",
       "u8|[u8 ; 2]", "1 + N|[0 , { 1 }]", 1},
      {"enum E { V { unsafe x: u8, y: Vec<u8> = Vec::new() }, W }", "x|y", "u8|Vec < u8 >",
       "|Vec :: new ()", 1},
  };
  for (const Case& c : cases) {
    auto parsed = parse_item(lex(c.source));
    ASSERT_TRUE(parsed.ok()) << c.source << ": " << parsed.error().debug();
    // Points into `parsed`, so it is valid only within this round of the loop. It stays null for a
    // union, which no row here uses.
    const Punctuated<FieldDef>* fields = nullptr;
    if (const auto* s = parsed->data.as_struct()) fields = &s->fields.fields;
    if (const auto* e = parsed->data.as_enum()) {
      // Looks at the first variant only, so an enum row must put the fields under test there.
      fields = &e->variants.pairs[0].value.fields.fields;
    }
    std::string names, types, defaults;
    int unsafe_fields = 0;
    for (const auto& pair : fields->pairs) {
      const FieldDef& f = pair.value;
      // True for every field but the first. The address test keeps the bars right even if the
      // names gathered so far were empty, since `pair` refers to the element inside `pairs` and
      // not to a copy.
      if (!names.empty() || &pair != &fields->pairs[0]) {
        // One statement joined by comma operators, so the three strings get their bars together.
        // The bar is added to `defaults` even when the field has no default, which keeps the slots
        // of all three strings lined up.
        names += "|", types += "|", defaults += "|";
      }
      names += f.ident->text;
      types += text::to_string(f.ty);
      if (f.default_value) defaults += text::to_string(*f.default_value);
      unsafe_fields += f.unsafe_token ? 1 : 0;
    }
    EXPECT_EQ(names, c.names) << c.source;
    EXPECT_EQ(types, c.types) << c.source;
    EXPECT_EQ(defaults, c.defaults) << c.source;
    EXPECT_EQ(unsafe_fields, c.unsafe_fields) << c.source;
  }
}

// The expression's tokens must be kept whole, and the variant after it must still be found.
// `AcceptsValidItems` counts variants only, so it would miss a discriminant that lost tokens.
TEST(ParseItem, DiscriminantsEndAtTheirComma) {
  // The hard rows are those with a comma outside any delimiter, as in `f::<u8, u16>()` and `|a, b|
  // a + b`, and those where `<` or `>` is an operator, as in `a < b`. Ranges such as `1..` may end
  // with no right operand, so the comma has to end them too.
  const std::string_view exprs[] = {
      "1 << 2",
      "f::<u8, u16>() as isize",
      "a < b",
      "a > b",
      "x as u8 + 1",
      "if a { b } else if c { d } else { e }",
      "match x { A => 1, _ => 2 }",
      "S { a: 1, b: 2 }.a",
      "[0; 4].len() as isize",
      "|a, b| a + b",
      "move || 1",
      "-1",
      "1..",
      "..=3",
      "a = b += 1",
      "x?.y.await",
      "&mut x[1]",
      "'l: { 1 }",
      "if let Some(1..=2) = x { 1 } else { 0 }",
      "for x in 0.. { }",
      "while a < b { }",
  };
  for (std::string_view e : exprs) {
    // With `a < b` this gives `enum E { A = a < b, B }`. Reading the `<` as the start of generic
    // arguments would take the comma and `B` into the discriminant and leave one variant.
    std::string source = "enum E { A = " + std::string(e) + ", B }";
    auto parsed = parse_item(lex(source));
    ASSERT_TRUE(parsed.ok()) << e << ": " << parsed.error().debug();
    const auto& variants = parsed->data.as_enum()->variants;
    ASSERT_EQ(variants.size(), 2u) << e;
    // Guards the dereference on the next line; a variant without `=` has no discriminant.
    ASSERT_TRUE(variants.pairs[0].value.discriminant.has_value()) << e;
    EXPECT_EQ(text::to_string(*variants.pairs[0].value.discriminant), text::to_string(lex(e))) << e;
    EXPECT_EQ(variants.pairs[1].value.ident.text, "B") << e;
  }
}

// Follows one item through the whole model: attributes, visibility, each kind of generic
// parameter, the where clause, and the fields with their punctuation.
TEST(ParseItem, KeepsTheModel) {
  const std::string_view source =
      "#[a] pub(crate) struct W<'a: 'b, T: Copy + = u8, const N: usize = 3>(pub &'a T, [u8; N]) "
      "where T: Default;";
  InputItem item = parse(source);
  EXPECT_EQ(item.attrs.size(), 1u);
  // Expected texts of several tokens go through `text_of`, because the printer chooses its own
  // spacing: `pub(crate)` prints as `pub (crate)`. Single tokens are compared with plain strings.
  EXPECT_EQ(text::to_string(item.vis.tokens), text_of("pub(crate)"));
  EXPECT_EQ(item.keyword.text, "struct");
  EXPECT_EQ(item.ident.text, "W");
  const GenericParams& g = item.generics;
  ASSERT_TRUE(g.lt_token && g.gt_token);
  // The parameters are read by position and kind below, so the count has to hold first. Each
  // `as_...` result is dereferenced unchecked: a parameter of another kind would crash the test
  // instead of failing it.
  ASSERT_EQ(g.params.size(), 3u);

  const auto& lt = *g.params[0].param.as_lifetime();
  EXPECT_EQ(text::to_string(lt.lifetime), "'a");
  ASSERT_TRUE(lt.colon_token.has_value());
  ASSERT_EQ(lt.bounds.size(), 1u);
  EXPECT_EQ(text::to_string(lt.bounds.pairs[0].value.tokens), "'b");
  // Each parameter keeps the comma that follows it. The first has one and the last, checked
  // further down, has none, so a trailing comma can be told from a missing one.
  EXPECT_TRUE(g.params[0].comma.has_value());

  const auto& ty = *g.params[1].param.as_type();
  EXPECT_EQ(ty.ident.text, "T");
  // `Copy +` is one bound with a `+` after it, not two bounds with the second empty.
  ASSERT_EQ(ty.bounds.size(), 1u);
  EXPECT_TRUE(ty.bounds.pairs[0].punct.has_value());  // the trailing `+`
  ASSERT_TRUE(ty.eq_token && ty.default_type);
  EXPECT_EQ(text::to_string(*ty.default_type), "u8");

  const auto& cp = *g.params[2].param.as_const_param();
  EXPECT_EQ(cp.ident.text, "N");
  EXPECT_EQ(text::to_string(cp.ty), "usize");
  ASSERT_TRUE(cp.default_value.has_value());
  EXPECT_EQ(text::to_string(*cp.default_value), "3");
  EXPECT_FALSE(g.params[2].comma.has_value());

  ASSERT_TRUE(g.where_clause.has_value());
  EXPECT_EQ(text::to_string(g.where_clause->predicates.pairs[0].value), text_of("T: Default"));

  const auto& data = *item.data.as_struct();
  EXPECT_EQ(data.fields.kind, FieldShape::Kind::kUnnamed);
  ASSERT_EQ(data.fields.fields.size(), 2u);
  const FieldDef& f0 = data.fields.fields.pairs[0].value;
  // A tuple field has no name, so `ident` is empty; the fields of a named struct always carry one.
  EXPECT_FALSE(f0.ident.has_value());
  EXPECT_EQ(text::to_string(f0.vis.tokens), "pub");
  EXPECT_EQ(text::to_string(f0.ty), text_of("&'a T"));
  EXPECT_TRUE(data.semi_token.has_value());
  // Spans are the source's.
  const uint32_t column = static_cast<uint32_t>(source.find("[u8; N]")) + 1;
  // Columns count from 1 and `find` from 0, hence the added 1: the `[` is at offset 80, so column
  // 81. The two source literals join into one line, so the line is 1. The type's first token is
  // the bracket group itself, and `open` is the span of its `[`.
  EXPECT_EQ(data.fields.fields.pairs[1].value.ty[0].group()->open, Span::synthetic(1, column));
}

// What the parser kept of an item's fields, generic parameters and where
// predicates, as text: `vis name: type = default,` per field, `|` between
// variants, then the parameters' names and the predicates.
std::string kept_parts(const InputItem& item) {
  std::string out;
  // Used for a struct's own list and for the list of each variant. The comma goes outside the
  // bracket and only where the source had one, so `(pub u8, u16,)` gives `[pub u8],[u16],`.
  auto fields = [&](const Punctuated<FieldDef>& list) {
    for (const auto& pair : list) {
      const FieldDef& f = pair.value;
      out += "[";
      if (!f.vis.tokens.empty()) out += text::to_string(f.vis.tokens) + " ";
      if (f.unsafe_token) out += "unsafe ";
      // Prints the identifier as a token rather than taking its `text`, because the printed token
      // keeps the raw prefix: `r#type` stays `r#type`.
      if (f.ident) out += text::to_string(tokens::TokenTree(*f.ident)) + ": ";
      out += text::to_string(f.ty);
      if (f.default_value) out += " = " + text::to_string(*f.default_value);
      out += pair.punct ? "]," : "]";
    }
  };
  if (const auto* s = item.data.as_struct()) fields(s->fields.fields);
  // Unions have no branch, so their fields would be left out of the result. For an enum, each
  // variant prints its name, then its fields, then `|` if a comma follows, as in `A|B[pub u8]|D`.
  // Discriminants, variant visibility and attributes are not printed.
  if (const auto* e = item.data.as_enum()) {
    for (const auto& v : e->variants) {
      out += v.value.ident.text.str();
      fields(v.value.fields.fields);
      out += v.punct ? "|" : "";
    }
  }
  // Only type parameters show their names; lifetimes and constants both print as `<..>`. Bounds
  // shrink to `: ..`, so this text shows that bounds are present but not which ones.
  for (const ParamDef& p : item.generics.params) {
    if (const auto* t = p.param.as_type()) {
      out += " <" + t->ident.text.str() + (t->bounds.empty() ? "" : ": ..") + (p.comma ? ">," : ">");
    } else {
      out += p.comma ? " <..>," : " <..>";
    }
  }
  // An empty where clause prints the same as none. Where the difference matters, use
  // `predicate_count`.
  if (item.generics.where_clause) {
    for (const auto& pair : item.generics.where_clause->predicates) {
      out += " {" + text::to_string(pair.value) + (pair.punct ? "}," : "}");
    }
  }
  return out;
}

// The usual fields, parameters and predicates are read in one step, the
// forms next to them by the full rules: both keep the same parts, whether
// the item's trees are borrowed (as the derives parse) or copied.
TEST(ParseItem, PlainFormsAndTheirNeighbours) {
  struct Case {
    std::string_view source;
    std::string_view parts;
  };
  // Simple forms stand beside close relatives that need more reading: `u8` beside `u8::X`, `T:
  // Copy` beside `T: Tr<X>`, and `pub (u8)`, where the parentheses are the type, beside
  // `pub(crate) u8`, where they belong to the visibility. The expected text uses the printer's
  // spacing, so `Vec<u8>` is written `Vec < u8 >`.
  const Case cases[] = {
      {"pub struct S { pub a: u8, b: u16 }", "[pub a: u8],[b: u16]"},
      {"struct S { a: u8, }", "[a: u8],"},
      {"struct S(pub u8, u16,);", "[pub u8],[u16],"},
      {"struct S { pub r#type: r#u8, a: u8 = 1, unsafe b: u8, c: Vec<u8> }",
       "[pub r#type: r#u8],[a: u8 = 1],[unsafe b: u8],[c: Vec < u8 >]"},
      {"struct S(pub (u8), pub(crate) u8, _, dyn Tr, u8::X);",
       "[pub (u8)],[pub (crate) u8],[_],[dyn Tr],[u8 :: X]"},
      {"struct S { a: fn(), b: impl Tr, c: for<'a> fn(&'a u8), d: extern \"C\" fn() }",
       "[a: fn ()],[b: impl Tr],[c: for < 'a > fn (& 'a u8)],[d: extern \"C\" fn ()]"},
      {"struct G<T, U: Copy, 'a, const N: usize, V> where T: Copy, U: Clone + Send, Self: Sized, "
       "T: Tr<X>, V: Copy { x: T }",
       "[x: T] <T>, <U: ..>, <..>, <..>, <V> {T : Copy}, {U : Clone + Send}, {Self : Sized}, "
       "{T : Tr < X >}, {V : Copy}"},
      {"struct G<T>(T) where T: Copy;", "[T] <T> {T : Copy}"},
      {"struct G<T,>(T) where T: Copy,;", "[T] <T>, {T : Copy},"},
      {"enum E { A, B(pub u8), C { x: u8 }, #[a] D = 1, pub F }",
       "A|B[pub u8]|C[x: u8]|D|F"},
  };
  for (const Case& c : cases) {
    // Held in a variable because `borrowed` below may refer to its trees. It is declared before
    // `borrowed`, so it is also destroyed after it.
    const TokenStream input = lex(c.source);
    auto owned = parse_item(input);
    ASSERT_TRUE(owned.ok()) << c.source << ": " << owned.error().debug();
    EXPECT_EQ(kept_parts(*owned), c.parts) << c.source;
    InputItem borrowed;
    // This overload fills the item passed in and returns an optional that holds a value only on
    // failure, so an empty result means success.
    ASSERT_FALSE(parse_item(input, borrowed).has_value()) << c.source;
    EXPECT_EQ(kept_parts(borrowed), c.parts) << c.source;
  }
}

// The shape follows from the delimiters and not from the number of fields: `struct S;`, `struct
// S()` and `struct S {}` are all empty, yet have three different kinds.
TEST(ParseItem, FieldShapes) {
  struct Case {
    std::string_view source;
    FieldShape::Kind kind;
  };
  const Case cases[] = {
      {"struct S;", FieldShape::Kind::kUnit},
      {"struct S();", FieldShape::Kind::kUnnamed},
      {"struct S {}", FieldShape::Kind::kNamed},
      {"union U { a: u8 }", FieldShape::Kind::kNamed},
  };
  for (const Case& c : cases) {
    InputItem item = parse(c.source);
    // Stays null if the item parsed as an enum; the ASSERT below then stops the test before the
    // dereference.
    const FieldShape* shape = nullptr;
    if (auto* s = item.data.as_struct()) shape = &s->fields;
    if (auto* u = item.data.as_union()) shape = &u->fields;
    ASSERT_NE(shape, nullptr) << c.source;
    EXPECT_EQ(shape->kind, c.kind) << c.source;
  }
  // The same rule holds for variants, each of which has a field shape of its own.
  InputItem e = parse("enum E { A, B(), C {} }");
  const auto& v = e.data.as_enum()->variants.pairs;
  EXPECT_EQ(v[0].value.fields.kind, FieldShape::Kind::kUnit);
  EXPECT_EQ(v[1].value.fields.kind, FieldShape::Kind::kUnnamed);
  EXPECT_EQ(v[2].value.fields.kind, FieldShape::Kind::kNamed);
}

TEST(ParseItem, Errors) {
  struct Case {
    std::string_view source;
    std::string_view message;
  };
  // Messages are compared in full, so a change of wording in the parser must be made here too.
  // Running out of tokens inside a group reads the same as running out of input: `struct S { a: }`
  // reports an unexpected end although a `}` follows. The list of expected tokens depends on what
  // was already read: after `struct S(u8)` it is `where` or `;`, but once a where clause has been
  // read it is only `;`.
  const Case cases[] = {
      {"fn f() {}", "expected `struct`, `enum` or `union`, found `fn`"},
      {"", "unexpected end of input, expected `struct`, `enum` or `union`"},
      {"pub", "unexpected end of input, expected `struct`, `enum` or `union`"},
      {"struct (u8);", "expected identifier, found `(`"},
      {"struct S { (u8) }", "expected identifier, found `(`"},
      {"struct S; foo", "unexpected token `foo` after the item"},
      {"struct S {} struct T {}", "unexpected token `struct` after the item"},
      {"struct S(u8 = 3);", "expected `,` or `)` after a field, found `=`"},
      {"struct S { a: u8 = }", "unexpected end of input, expected expression"},
      {"struct S(u8 u16);", "expected `,` or `)` after a field, found `u16`"},
      {"struct S { a: }", "unexpected end of input, expected type"},
      {"struct S { a u8 }", "expected `:`, found `u8`"},
      {"struct S { a:: u8 }", "expected `:`, found `::`"},
      {"struct S(u8)", "unexpected end of input, expected `where` or `;`"},
      {"struct S(u8) where T: Copy", "unexpected end of input, expected `;`"},
      {"struct S = 3;", "expected `where`, `{`, `(` or `;`, found `=`"},
      {"struct S<T> where T: Copy = 1;", "expected `{` or `;`, found `=`"},
      {"enum E;", "expected `where` or `{`, found `;`"},
      {"enum E where ;", "expected `{`, found `;`"},
      {"union U(u8);", "expected `where` or `{`, found `(`"},
      {"enum E { A B }", "expected `,` or `}` after a variant, found `B`"},
      {"enum E { A = }", "unexpected end of input, expected expression"},
      {"enum E { A = 1 2 }", "expected `,` or `}` after a variant, found `2`"},
      {"enum E { A = , }", "expected expression, found `,`"},
      {"struct S<T u8>;", "expected `,` or `>` after a generic parameter, found `u8`"},
      {"struct S<1>;", "expected generic parameter, found `1`"},
      {"struct S<T;", "expected `,` or `>` after a generic parameter, found `;`"},
      {"struct S<const N>;", "expected `:`, found `>`"},
      {"struct S<T: Copy + + Clone>;", "expected `,` or `>` after a generic parameter, found `+`"},
      {"struct S { a: Vec<u8 }", "unexpected end of input, expected `,` or `>`"},
      {"struct S { a: [u8; 3 4] }", "expected `]`, found `4`"},
      {"struct S { a: [u8, 3] }", "expected `;` or `]`, found `,`"},
      {"struct S { a: *u8 }", "expected `const` or `mut`, found `u8`"},
      {"struct S { a: fn }", "unexpected end of input, expected `(`"},
      {"struct S { a: 1 }", "expected type, found `1`"},
      {"struct S { a: -> }", "expected type, found `->`"},
      {"struct S { a: {} }", "expected type, found `{`"},
      {"struct S where T Copy {}", "expected `:`, found `Copy`"},
      {"#[a] #![b] struct S;", "expected `[`, found `!`"},
      {"#[a] #", "unexpected end of input, expected `[`"},
      {"pub(crate) pub struct S;", "expected `struct`, `enum` or `union`, found `pub`"},
      {"struct S { a: \"s\" }", "expected type, found `\"s\"`"},
      {"struct S { a: Tr<T: = u8> }", "expected `,` or `>`, found `=`"},
      {"struct S { 'a: u8 }", "expected identifier, found `'a`"},
      {"struct S { a: u8 r#b: u8 }", "expected `,` or `}` after a field, found `r#b`"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_item(lex(c.source));
    ASSERT_FALSE(parsed.ok()) << c.source;
    // Exactly one message is expected: the parser reports the first error it meets and does not
    // gather more.
    ASSERT_EQ(parsed.error().messages().size(), 1u) << c.source;
    EXPECT_EQ(parsed.error().messages()[0].text, c.message) << c.source;
  }
}

TEST(ParseItem, ErrorSpans) {
  auto parsed = parse_item(lex("struct S(u8 = 3);"));
  ASSERT_FALSE(parsed.ok());
  // Spans are line and column, both from 1. In `struct S(u8 = 3);` the `(` is column 9, `u8` takes
  // 10 and 11, and the `=` that cannot follow a field is column 13.
  EXPECT_EQ(parsed.error().messages()[0].span, Span::synthetic(1, 13));
  // At the end of a group the error points at its closing delimiter.
  parsed = parse_item(lex("struct S { a: }"));
  ASSERT_FALSE(parsed.ok());
  // In `struct S { a: }` the colon is column 13 and the closing brace column 15.
  EXPECT_EQ(parsed.error().messages()[0].span, Span::synthetic(1, 15));
  // At the end of the whole input it points at the call site.
  parsed = parse_item(lex("struct S"));
  ASSERT_FALSE(parsed.ok());
  EXPECT_TRUE(parsed.error().messages()[0].span.is_call_site());
}

// Deep input is refused with an error; it must not exhaust the stack.
// Delimiters may nest 256 deep; the other rules nest without delimiters, so
// they are tried much deeper.
TEST(ParseItem, DeepNestingIsAnError) {
  // The source is `prefix`, then `open` repeated, `middle`, `close` repeated and `suffix`. With a
  // depth of 2 the generic arguments row gives `struct S(V<V<u8>>);`. Rows whose `close` is empty
  // nest by prefix alone, as in `&&u8`.
  struct Case {
    std::string_view name;
    std::string_view prefix, open, middle, close, suffix;
    int deep;
    std::string_view message;
  };
  constexpr std::string_view kRules = "too deeply nested";
  const Case cases[] = {
      {"references", "struct S(", "&", "u8", "", ");", 10000, kRules},
      {"generic arguments", "struct S(", "V<", "u8", ">", ");", 10000, kRules},
      {"unary operators", "struct S([u8; ", "-", "1", "", "]);", 10000, kRules},
      {"assignments", "enum E { A = ", "a = ", "1", "", "}", 10000, kRules},
      {"closures", "enum E { A = ", "|| ", "1", "", "}", 10000, kRules},
      {"function pointers", "struct S(", "for<'a> fn() -> ", "u8", "", ");", 10000, kRules},
  };
  for (const Case& c : cases) {
    // Both sides of the limit are tried: 250 levels must still parse, so the limit cannot be set
    // too low, and the deep count must come back as an error and not as a crash.
    for (int depth : {250, c.deep}) {
      std::string source(c.prefix);
      for (int i = 0; i < depth; ++i) source += c.open;
      source += c.middle;
      for (int i = 0; i < depth; ++i) source += c.close;
      source += c.suffix;
      auto parsed = parse_item(lex(source));
      if (depth == 250) {
        EXPECT_TRUE(parsed.ok()) << c.name << ": " << parsed.error().debug();
      } else {
        ASSERT_FALSE(parsed.ok()) << c.name;
        EXPECT_EQ(parsed.error().messages()[0].text, c.message) << c.name;
      }
    }
  }
  // Groups that deep never come out of the lexer (or the bridge): built by
  // hand, `struct S((((...u8...))));`.
  TokenStream inner = lex("u8");
  // Each round puts the stream built so far inside one more pair of parentheses. `inner` is moved
  // from and then assigned again before its next use. After 300 rounds, and the tuple's own
  // parentheses added below, the `u8` sits 301 groups deep, past the limit of 256.
  for (int i = 0; i < 300; ++i) {
    TokenStream outer;
    outer.push(Group{.delimiter = Delimiter::kParenthesis, .stream = std::move(inner)});
    inner = std::move(outer);
  }
  TokenStream item = lex("struct S");
  item.push(Group{.delimiter = Delimiter::kParenthesis, .stream = std::move(inner)});
  item.push(tokens::Punct{.ch = ';'});
  auto parsed = parse_item(item);
  ASSERT_FALSE(parsed.ok());
  // Delimiters have a message of their own that gives the limit; the rows above expect just `too
  // deeply nested`.
  EXPECT_EQ(parsed.error().messages()[0].text,
            "too deeply nested: more than 256 levels of delimiters");
}

TEST(ErrorDebug, RendersLikeRust) {
  // A single message prints as a bare string, and several print as a list in square brackets.
  // Between them the inputs hold a quote, a newline and a backslash, each of which must come out
  // escaped. The expected literals are escaped once more for C++, so `\\\"` stands for a backslash
  // and a quote.
  Error one("expected `,`, found \"x\"", Span::call_site());
  EXPECT_EQ(one.debug(), "Error(\"expected `,`, found \\\"x\\\"\")");
  Error two("a\nb", Span::call_site());
  // Adds the other error's messages after its own, so the order of the list is the order of
  // combining.
  two.combine(Error("c\\d", Span::call_site()));
  EXPECT_EQ(two.messages().size(), 2u);
  EXPECT_EQ(two.debug(), "Error([\"a\\nb\", \"c\\\\d\"])");
}

// Tokens wrapped in an invisible group, as macro_rules! passes captured
// fragments on.

Group none_group(TokenStream inner) {
  return Group{.delimiter = Delimiter::kNone, .stream = std::move(inner)};
}

// The elements of an initializer list are const, so each part is copied in and the caller's
// streams stay usable afterwards.
TokenStream concat(std::initializer_list<TokenStream> parts) {
  TokenStream out;
  for (const TokenStream& p : parts) out.append(p);
  return out;
}

// The result is always one token, whatever the source holds. `wrap("")` is therefore a stream with
// one empty group and not an empty stream, which is how an empty `$v:vis` reaches the parser.
TokenStream wrap(std::string_view source) {
  TokenStream out;
  out.push(none_group(lex(source)));
  return out;
}

// Needed when a body contains an invisible group, since such a body cannot be written as one
// string for `lex`. No spans are set on the group, so inputs built this way do not suit span
// checks.
TokenStream delimited(Delimiter delimiter, TokenStream inner) {
  TokenStream out;
  out.push(Group{.delimiter = delimiter, .stream = std::move(inner)});
  return out;
}
TokenStream braced(TokenStream inner) { return delimited(Delimiter::kBrace, std::move(inner)); }
TokenStream parens(TokenStream inner) {
  return delimited(Delimiter::kParenthesis, std::move(inner));
}

// Every place where the grammar reads a token or fragment may find it wrapped, and the item must
// still parse with the same boundaries. Rows are named after the macro fragment they imitate.
TEST(ParseItem, InvisibleGroups) {
  struct Case {
    std::string_view name;
    TokenStream input;
    int fields = kAny;
    int variants = kAny;
  };
  // Angle brackets are ordinary punctuation in a token stream, so halves such as `struct S<T:` can
  // be lexed apart and joined. Braces, parentheses and brackets form whole groups, so they come
  // from the helpers. In the discriminant row the group is only the first operand: `A = «1 + 2» *
  // 3, B` must go on through `* 3` and stop at the comma, giving 2 variants.
  Case cases[] = {
      {.name = "$t:ty as a field type",
       .input =
           concat({lex("struct S"), braced(concat({lex("a:"), wrap("Vec<u8>"), lex(", b: u8")}))}),
       .fields = 2},
      {.name = "$t:ty with a plus inside",
       .input = concat({lex("struct S"), parens(concat({wrap("dyn A + B"), lex(",")})), lex(";")}),
       .fields = 1},
      {.name = "$v:vis empty before a tuple field",
       .input = concat({lex("struct S"), parens(concat({wrap(""), lex("u8")})), lex(";")}),
       .fields = 1},
      {.name = "$v:vis pub(crate) then $t:ty",
       .input =
           concat({lex("struct S"), parens(concat({wrap("pub(crate)"), wrap("u8")})), lex(";")}),
       .fields = 1},
      {.name = "$v:vis on the item", .input = concat({wrap("pub"), lex("struct S;")}), .fields = 0},
      {.name = "$i:item around everything",
       .input = wrap("#[a] pub struct S<T>(T) where T: Copy;"),
       .fields = 1},
      {.name = "item inside nested invisible groups",
       .input =
           [] {
             // Two invisible groups, one inside the other, surround the whole enum, so opening
             // just one level would not reach the `enum` keyword.
             TokenStream inner;
             inner.push(none_group(lex("enum E { A }")));
             TokenStream out;
             out.push(none_group(std::move(inner)));
             return out;
           }(),
       .variants = 1},
      {.name = "$name:ident as the item's name",
       .input = concat({lex("struct"), wrap("S"), lex("{ a: u8 }")}),
       .fields = 1},
      {.name = "keyword in a group", .input = concat({wrap("struct"), lex("S;")}), .fields = 0},
      {.name = "$e:expr discriminant followed by an operator",
       .input = concat({lex("enum E"), braced(concat({lex("A ="), wrap("1 + 2"), lex("* 3, B")}))}),
       .variants = 2},
      {.name = "$l:literal array length and $b:block const argument",
       .input =
           concat({lex("struct S"),
                   braced(concat({lex("a:"),
                                  delimited(Delimiter::kBracket, concat({lex("u8;"), wrap("4")})),
                                  lex(", b: Foo<"), wrap("{ 3 }"), lex(">")}))}),
       .fields = 2},
      {.name = "$p:path as a bound and a type",
       .input = concat({lex("struct S<T:"), wrap("::core::marker::Copy"), lex("+ Clone>"),
                        parens(concat({wrap("std::string::String")})), lex(";")}),
       .fields = 1},
      {.name = "$lt:lifetime as a parameter and in a reference",
       .input = concat({lex("struct S<"), wrap("'a"), lex(">"),
                        parens(concat({lex("&"), wrap("'a"), lex("u8")})), lex(";")}),
       .fields = 1},
      {.name = "$m:meta inside an attribute",
       .input =
           [] {
             // The group sits inside the attribute's brackets, so the brackets hold a single token
             // and not `doc`, `=` and a string.
             TokenStream attr_body;
             attr_body.push(none_group(lex("doc = \"x\"")));
             TokenStream out = lex("#");
             out.push(Group{.delimiter = Delimiter::kBracket, .stream = std::move(attr_body)});
             out.append(lex("struct S;"));
             return out;
           }(),
       .fields = 0},
      {.name = "$crate in a path",
       .input =
           [] {
             TokenStream inner;
             // `$crate` is made by hand as one identifier with the `$` in its text, and the rest
             // of the path is lexed after it.
             inner.push(tokens::Ident{.text = "$crate"});
             inner.append(lex("::A"));
             return concat({lex("struct S"), parens(std::move(inner)), lex(";")});
           }(),
       .fields = 1},
      {.name = "empty invisible group after the item",
       .input = concat({lex("struct S;"), wrap("")}),
       .fields = 0},
  };
  for (Case& c : cases) {
    auto parsed = parse_item(c.input);
    ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error().debug();
    if (c.fields != kAny) {
      EXPECT_EQ(field_count(*parsed), c.fields) << c.name;
    }
    if (c.variants != kAny) {
      EXPECT_EQ(variant_count(*parsed), c.variants) << c.name;
    }
  }
}

TEST(ParseItem, FragmentsAreKeptAsTheirGroup) {
  // `a: $t` keeps the invisible group as the field's one type token.
  TokenStream input = lex("struct S");
  TokenStream body = lex("a:");
  body.append(wrap("Vec<u8>"));
  input.push(Group{.delimiter = Delimiter::kBrace, .stream = std::move(body)});
  auto parsed = parse_item(input);
  ASSERT_TRUE(parsed.ok()) << parsed.error().debug();
  const TokenStream& ty = parsed->data.as_struct()->fields.fields.pairs[0].value.ty;
  // Had the group been opened and its contents recorded, there would be four tokens: `Vec`, `<`,
  // `u8` and `>`.
  ASSERT_EQ(ty.size(), 1u);
  ASSERT_NE(ty[0].group(), nullptr);
  EXPECT_EQ(ty[0].group()->delimiter, Delimiter::kNone);

  // A `$v:vis` that holds `pub` is the visibility, group and all.
  TokenStream item = wrap("pub");
  item.append(lex("struct S;"));
  parsed = parse_item(item);
  ASSERT_TRUE(parsed.ok()) << parsed.error().debug();
  // One token that is a group; a plain `pub` would also be one token, so the next check is what
  // tells them apart.
  ASSERT_EQ(parsed->vis.tokens.size(), 1u);
  EXPECT_NE(parsed->vis.tokens[0].group(), nullptr);

  // An ident read through an invisible group inside a type is recorded
  // with its group, so the type's tokens are the input's.
  TokenStream inner = lex("a::");
  inner.append(wrap("b"));
  inner.append(lex("::C"));
  TokenStream tuple;
  // `inner` is copied here and not moved, as the last check of this test compares the parsed type
  // with it.
  tuple.push(Group{.delimiter = Delimiter::kParenthesis, .stream = inner});
  TokenStream s = concat({lex("struct S"), tuple, lex(";")});
  parsed = parse_item(s);
  ASSERT_TRUE(parsed.ok()) << parsed.error().debug();
  // Compares the streams themselves and not their printed text, so that the group around `b` is
  // part of the comparison.
  EXPECT_EQ(parsed->data.as_struct()->fields.fields.pairs[0].value.ty, inner);
}

TEST(ParseItem, FragmentsStartingOrEndingInsideAnInvisibleGroup) {
  // A field's visibility and type recorded where the first or last of their
  // tokens is read through an invisible group the other is not.
  struct Case {
    const char* name;
    TokenStream field;
    TokenStream vis;
    TokenStream ty;
  };
  const TokenStream pub_u8 = lex("pub u8");
  // Makes a stream of one tree, for expected values picked out of `pub_u8`.
  auto one = [](const tokens::TokenTree& tree) {
    TokenStream out;
    out.push(tree);
    return out;
  };
  // A group is kept when it lies wholly within the part being recorded. In `a::«b»` the type
  // covers the whole group, so the group stays. In `«pub u8»` the group is shared by the
  // visibility and the type, so neither can keep it, and each records its bare token. An empty
  // `vis` means that the field has no visibility.
  Case cases[] = {
      {"type ends inside the group", concat({lex("a::"), wrap("b")}), {},
       concat({lex("a::"), wrap("b")})},
      {"type starts inside the group", wrap("pub u8"), one(pub_u8[0]), one(pub_u8[1])},
      {"visibility in the group, type after it", concat({wrap("pub"), lex("u8")}), wrap("pub"),
       lex("u8")},
      {"type through two groups", concat({lex("a::"), wrap("b"), lex("::"), wrap("C")}), {},
       concat({lex("a::"), wrap("b"), lex("::"), wrap("C")})},
  };
  for (Case& c : cases) {
    auto parsed = parse_item(concat({lex("struct S"), parens(c.field), lex(";")}));
    ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error().debug();
    const FieldDef& field = parsed->data.as_struct()->fields.fields.pairs[0].value;
    EXPECT_EQ(field.vis.tokens, c.vis) << c.name;
    EXPECT_EQ(field.ty, c.ty) << c.name;
  }
}

TEST(ParseItem, InvisibleGroupErrors) {
  // `$t` holding `u8 u16` is one type; what follows it is still checked.
  TokenStream tuple;
  // The group holds `u8` alone and `u16` stands after it, inside the tuple's parentheses.
  tuple.push(
      Group{.delimiter = Delimiter::kParenthesis, .stream = concat({wrap("u8"), lex("u16")})});
  auto parsed = parse_item(concat({lex("struct S"), tuple, lex(";")}));
  ASSERT_FALSE(parsed.ok());
  // The same text that `Errors` expects for the plain `struct S(u8 u16);`: leaving an invisible
  // group does not act as a separator.
  EXPECT_EQ(parsed.error().messages()[0].text, "expected `,` or `)` after a field, found `u16`");
  // A token left inside an item's group is left after the item.
  parsed = parse_item(wrap("struct S; x"));
  ASSERT_FALSE(parsed.ok());
  // The item ends at its `;` while the group still holds `x`, so the check for leftover tokens has
  // to look inside the group as well as after it.
  EXPECT_EQ(parsed.error().messages()[0].text, "unexpected token `x` after the item");
}

}  // namespace
}  // namespace opforge::syntax
