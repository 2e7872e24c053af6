/*
 * Checks how the generic parameters of a parsed item are turned back into tokens for an impl
 * header, and how bounds are built and added to them. The printing tests parse Rust text, usually
 * append a bound to a copy of the generics, print the parameters, the arguments and the where
 * clause into separate streams, and compare text, spans or joint flags. The bound tests feed token
 * streams straight to make_bound and look at what it keeps or at the message it panics with. No
 * state is shared between tests; the helpers in between only print, mark or build tokens.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/syntax/generics.h"
#include "platform/syntax/parse.h"
#include "platform/text/lexer.h"
#include "test_support.h"

namespace opforge::syntax {
namespace {

using testing::lex;
using testing::panic_message;
using testing::parse;
using tokens::Delimiter;
using tokens::Group;
using tokens::Spacing;
using tokens::Span;
using tokens::TokenTree;

// Text with a `$P` placeholder that replace_param fills in before lexing, so for a parameter `T`
// the lexer sees `Output = T`. It is also the bound a table case gets when it names none.
constexpr std::string_view kAddOutput = "::core::ops::Add<Output = $P>";

// Replaces each `$P` in `templ` with `param`. For `B`, the bound above becomes
// `::core::ops::Add<Output = B>`; a template without `$P`, such as `Copy`, comes back unchanged.
std::string replace_param(std::string_view templ, std::string_view param) {
  std::string out(templ);
  // The search starts again from the front after a replacement, so `param` must not contain `$P`
  // itself or the loop would never end.
  for (size_t at = out.find("$P"); at != std::string::npos; at = out.find("$P")) {
    out.replace(at, 2, param);
  }
  return out;
}

// Appends the bound `templ`, with `$P` naming the parameter, to every type
// parameter, as the derives do.
GenericParams with_bound(GenericParams generics, std::string_view templ) {
  // `generics` was taken by value, so the bounds land in this function's own copy and the caller's
  // item keeps its parameters as parsed.
  visit_type_params(generics, [&](TypeParam& param) {
    // make_bound panics unless the tokens form exactly one bound, so a template has to hold a
    // single bound and no `+` list.
    push_bound(param, make_bound(lex(replace_param(templ, param.ident.text))));
  });
  return generics;
}

// The printed text of the three parts of an impl header, kept apart so that a failing case shows
// which part is wrong.
struct Pieces {
  std::string impl_params, type_args, where_clause;
};

// A new punctuation character may only stand joined before another one;
// anything else is a fault of the printer (a copied flag left joined).
void expect_joints_followed_by_punct(const TokenStream& out, std::string_view name) {
  for (size_t i = 0; i < out.size(); ++i) {
    const Punct* p = out[i].punct();
    if (p == nullptr || !p->joint()) continue;
    // Guards the reads of `out[i + 1]` below. A failure leaves only this function, since ASSERT
    // returns from the function it stands in; the calling test goes on.
    ASSERT_LT(i + 1, out.size()) << name << ": joined `" << p->ch << "` ends the output";
    // A lifetime is two tokens, a joined `'` and an identifier, so this is the one pairing where a
    // joined character may stand before something other than punctuation.
    bool lifetime = p->ch == '\'' && out[i + 1].ident() != nullptr;
    EXPECT_TRUE(lifetime || out[i + 1].punct() != nullptr)
        << name << ": joined `" << p->ch << "` at " << i << " before a non-punctuation token";
  }
}

// Prints into three separate streams so that the joint check sees the real end of each part. A
// closing `>` copied from `S<T>(T)` ends its stream and so must not be joined.
Pieces print_all(const GenericParams& generics, std::string_view name) {
  TokenStream impl, args, where;
  print_impl_params(generics, impl);
  print_type_args(generics, args);
  print_where_clause(generics, where);
  expect_joints_followed_by_punct(impl, name);
  expect_joints_followed_by_punct(args, name);
  expect_joints_followed_by_punct(where, name);
  return {text::to_string(impl), text::to_string(args), text::to_string(where)};
}

// The parameter table and worked examples of bound augmentation, and its
// edge cases. Expected text is printed token text: one space between
// tokens, none after a joined punctuation character, so it pins the
// spacing flags too.
TEST(PrintGenerics, ImplHeaderPieces) {
  // One row of the table. An empty `where_clause` means that nothing at all may be printed for it,
  // not even the `where` keyword.
  struct Case {
    std::string_view name;
    std::string_view item;
    std::string_view impl_params;
    std::string_view type_args;
    std::string_view where_clause = "";
    std::string_view bound = kAddOutput;
  };
  // Several rules show up in the expected text. Lifetimes move ahead of types and consts, defaults
  // are dropped, and attributes appear only in the impl parameters. A comma stays with the
  // parameter it followed: in `S<T, 'a>` the comma after `T` is kept when `'a` moves to the front,
  // which gives `< 'a , T : Copy , >` with a trailing comma. A colon without bounds disappears
  // from a lifetime but serves a type parameter once a bound is appended.
  const Case cases[] = {
      {.name = "no parameter list", .item = "struct S(u8);", .impl_params = "", .type_args = ""},
      {.name = "empty parameter list",
       .item = "struct Z<>(u8);",
       .impl_params = "",
       .type_args = ""},
      {.name = "worked example: tuple struct",
       .item = "struct Pair<T>(T, T);",
       .impl_params = "< T : :: core :: ops :: Add < Output = T > >",
       .type_args = "< T >"},
      {.name = "worked example: lifetime, bounded type, const and where clause",
       .item = "struct W<'a, T: Copy, const N: usize> where T: Default { a: &'a T }",
       .impl_params = "< 'a , T : Copy + :: core :: ops :: Add < Output = T > , const N : usize >",
       .type_args = "< 'a , T , N >",
       .where_clause = "where T : Default"},
      {.name = "worked example: default and trailing plus",
       .item = "struct Acc<T = i64, U: Copy +>(T, U);",
       .impl_params =
           "< T : :: core :: ops :: AddAssign , U : Copy + :: core :: ops :: AddAssign >",
       .type_args = "< T , U >",
       .bound = "::core::ops::AddAssign"},
      {.name = "lifetimes only",
       .item = "struct S<'a, 'b: 'a>(&'a &'b u8);",
       .impl_params = "< 'a , 'b : 'a >",
       .type_args = "< 'a , 'b >"},
      {.name = "each bound names its own parameter",
       .item = "struct S<A, B>(A, B);",
       .impl_params = "< A : :: core :: ops :: Add < Output = A > , B : :: core :: ops :: Add < "
                      "Output = B > >",
       .type_args = "< A , B >"},
      {.name = "lifetime after a type parameter",
       .item = "struct S<T, 'a>(&'a T);",
       .impl_params = "< 'a , T : Copy , >",
       .type_args = "< 'a , T , >",
       .bound = "Copy"},
      {.name = "trailing comma",
       .item = "struct S<T,>(T);",
       .impl_params = "< T : Copy , >",
       .type_args = "< T , >",
       .bound = "Copy"},
      {.name = "const before type keeps the order",
       .item = "struct S<const N: usize, T>([T; N]);",
       .impl_params = "< const N : usize , T : Copy >",
       .type_args = "< N , T >",
       .bound = "Copy"},
      {.name = "attributes only in impl parameters",
       .item = "struct S<#[cfg(all())] 'a, #[x] T, #[y] const N: u8>(&'a T);",
       .impl_params = "< # [cfg (all ())] 'a , # [x] T : Copy , # [y] const N : u8 >",
       .type_args = "< 'a , T , N >",
       .bound = "Copy"},
      {.name = "?Sized and lifetime bounds",
       .item = "struct S<'a, T: ?Sized, U: 'a>(&'a T, U);",
       .impl_params = "< 'a , T : ? Sized + Copy , U : 'a + Copy >",
       .type_args = "< 'a , T , U >",
       .bound = "Copy"},
      {.name = "defaults dropped",
       .item = "struct S<T = u8, const N: usize = 3>([T; N]);",
       .impl_params = "< T : Copy , const N : usize >",
       .type_args = "< T , N >",
       .bound = "Copy"},
      {.name = "where clause with trailing comma",
       .item = "struct S<T>(T) where T: Default, T: Tr<u8>,;",
       .impl_params = "< T : Copy >",
       .type_args = "< T >",
       .where_clause = "where T : Default , T : Tr < u8 > ,",
       .bound = "Copy"},
      {.name = "empty where clause",
       .item = "struct S<T> where { a: T }",
       .impl_params = "< T : Copy >",
       .type_args = "< T >",
       .bound = "Copy"},
      {.name = "colon without bounds",
       .item = "struct S<T:>(T);",
       .impl_params = "< T : :: core :: ops :: Add < Output = T > >",
       .type_args = "< T >"},
      {.name = "colon without bounds before a comma",
       .item = "struct S<T:, U:>(T, U);",
       .impl_params = "< T : :: core :: ops :: AddAssign , U : :: core :: ops :: AddAssign >",
       .type_args = "< T , U >",
       .bound = "::core::ops::AddAssign"},
      {.name = "trailing plus joined to the bracket",
       .item = "struct S<T: Copy+>(T);",
       .impl_params = "< T : Copy + :: core :: ops :: AddAssign >",
       .type_args = "< T >",
       .bound = "::core::ops::AddAssign"},
      {.name = "bound ending in a joined bracket",
       .item = "struct S<T: Tr<u8>>(T) where T: Tr<u16>, Vec<T>: Tr<u32>;",
       .impl_params = "< T : Tr < u8 > + Copy >",
       .type_args = "< T >",
       .where_clause = "where T : Tr < u16 > , Vec < T >: Tr < u32 >",  // inner flags kept
       .bound = "Copy"},
      {.name = "lifetime colon without bounds",
       .item = "struct S<'a:, T>(&'a T);",
       .impl_params = "< 'a , T : Copy >",
       .type_args = "< 'a , T >",
       .bound = "Copy"},
  };
  for (const Case& c : cases) {
    InputItem item = parse(c.item);
    // The bound is appended before any of the three parts is printed, so the type arguments and
    // the where clause are also checked for not picking it up.
    Pieces got = print_all(with_bound(item.generics, c.bound), c.name);
    EXPECT_EQ(got.impl_params, c.impl_params) << c.name;
    EXPECT_EQ(got.type_args, c.type_args) << c.name;
    EXPECT_EQ(got.where_clause, c.where_clause) << c.name;
  }
}

// Each token as printed, `^` marking the ones with the call-site span.
std::string origins(const TokenStream& out) {
  // Every token is printed from a stream of its own, so joined characters are spaced out as well:
  // a lifetime reads `' a` here, not `'a`.
  std::string s;
  for (const TokenTree& t : out) {
    if (!s.empty()) s += ' ';
    if (t.span().is_call_site()) s += '^';
    TokenStream one;
    one.push(t);
    s += text::to_string(one);
  }
  return s;
}

// The identifier is given no span. The `^B` expected by the span test depends on the default span
// being the call site.
BoundDef call_site_bound(std::string_view name) {
  TokenStream tokens;
  tokens.push(Ident{.text = std::string(name)});
  return make_bound(tokens);
}

// Tokens from the item keep their spans; the ones the printer or
// push_bound supplies carry the call site.
TEST(PrintGenerics, Spans) {
  // Each parameter needs something different: `T` has no colon, `U` has a bound but no `+` after
  // it, `V` has a trailing `+` to reuse, and `'a` comes last without a comma although it is
  // printed first.
  InputItem item = parse("struct S<T, U: Copy, V: Copy +, 'a>(T, U, V, &'a u8) where T: Default;");
  GenericParams g = item.generics;
  visit_type_params(g, [](TypeParam& p) { push_bound(p, call_site_bound("B")); });
  TokenStream impl, args, where;
  print_impl_params(g, impl);
  print_type_args(g, args);
  print_where_clause(g, where);
  // Only what the source lacked is marked: the comma after the moved lifetime, the colon of `T`,
  // the `+` after `U`'s bound and the appended `B`. The `+` of `V` is unmarked because it is the
  // one from the source.
  EXPECT_EQ(origins(impl), "< ' a ^, T ^: ^B , U : Copy ^+ ^B , V : Copy + ^B , >");
  EXPECT_EQ(origins(args), "< ' a ^, T , U , V , >");
  EXPECT_EQ(origins(where), "where T : Default");
  // Source spans are the exact source positions.
  EXPECT_EQ(impl[0].span(), Span::synthetic(1, 9));
  // `struct S` fills columns 1 to 8, so `<` is at 9 and `T` at 10. `T` has index 4 because `<`,
  // the two tokens of the lifetime and its comma come first.
  EXPECT_EQ(impl[4].span(), Span::synthetic(1, 10));

  // Brackets missing from a hand-made parameter list are supplied.
  g.lt_token.reset();
  g.gt_token.reset();
  TokenStream bare;
  print_type_args(g, bare);
  EXPECT_EQ(origins(bare), "^< ' a ^, T , U , V , ^>");
}

TEST(PushBound, AppendsAfterTheLastBound) {
  struct Case {
    std::string_view name;
    std::string_view param;
    std::string_view bounds;  // the bound list after the append
    bool source_colon;        // the `:` is the source's
    bool new_plus;            // a new `+` came before the appended bound
  };
  const Case cases[] = {
      {"no bounds", "T", "B", false, false},
      {"colon without bounds", "T:", "B", true, false},
      {"one bound", "T: Copy", "Copy + B", true, true},
      {"two bounds", "T: Copy + Clone", "Copy + Clone + B", true, true},
      {"trailing plus", "T: Copy +", "Copy + B", true, false},
  };
  for (const Case& c : cases) {
    InputItem item = parse("struct S<" + std::string(c.param) + ">(T);");
    // Works on a copy of the one parameter. as_type gives a pointer that is dereferenced
    // unchecked, so each `param` text must declare a type parameter.
    TypeParam param = *item.generics.params[0].param.as_type();
    // Taken before the append, so that `before - 1` later finds the bound that used to be last.
    size_t before = param.bounds.size();
    push_bound(param, call_site_bound("B"));
    TokenStream printed;
    // Joins bounds and separators by hand because no printer is involved here; this looks at the
    // list that push_bound leaves behind.
    for (const auto& pair : param.bounds) {
      printed.append(pair.value.tokens);
      if (pair.punct) printed.push(*pair.punct);
    }
    // Both sides go through to_string, so the table can use ordinary source spacing.
    EXPECT_EQ(text::to_string(printed), text::to_string(lex(c.bounds))) << c.name;
    // push_bound adds no colon of its own. For a bare `T` the field stays empty, and the colon is
    // supplied when the parameters are printed.
    EXPECT_EQ(param.colon_token.has_value(), c.source_colon) << c.name;
    if (param.colon_token) {
      // In `S<T:>` the colon touches `>` and is lexed as joined. With a bound now following it,
      // the flag has to be cleared.
      EXPECT_EQ(param.colon_token->spacing, Spacing::kAlone) << c.name;
    }
    // The appended bound ends the list without a `+`, whether or not the source had a trailing
    // one.
    EXPECT_FALSE(param.bounds.pairs.back().punct.has_value()) << c.name;
    if (before > 0) {
      // The separator between the old last bound and the new one. With `T: Copy + Clone`, `before`
      // is 2 and this is the `+` after `Clone`, at index 1.
      const Punct& plus = *param.bounds.pairs[before - 1].punct;
      EXPECT_EQ(plus.spacing, Spacing::kAlone) << c.name;
      // A `+` made for the append has the call-site span, while a reused trailing `+` keeps its
      // source position.
      EXPECT_EQ(plus.span.is_call_site(), c.new_plus) << c.name;
    }
  }
}

TEST(PrintGenerics, LeavesTheItemAlone) {
  // `T:,` has a joined colon and `U` has a trailing `+`, the two places where push_bound changes
  // tokens that came from the source.
  InputItem item = parse("struct S<'a, T:, U: Copy + = u8>(&'a T, U) where T: Default;");
  Pieces before = print_all(item.generics, "original");
  GenericParams copy = with_bound(item.generics, kAddOutput);
  Pieces bounded = print_all(copy, "copy");
  // Shows that the append had an effect; without this, the comparisons below would also hold if
  // nothing had been changed.
  EXPECT_NE(bounded.impl_params, before.impl_params);
  Pieces after = print_all(item.generics, "original again");
  EXPECT_EQ(after.impl_params, before.impl_params);
  EXPECT_EQ(after.type_args, before.type_args);
  EXPECT_EQ(after.where_clause, before.where_clause);
  // The item's own `:` and `+` keep their flags; only the copy's changed.
  const auto& t = *item.generics.params[1].param.as_type();
  EXPECT_TRUE(t.bounds.empty());
  EXPECT_EQ(t.colon_token->spacing, Spacing::kJoint);
  const auto& u = *item.generics.params[2].param.as_type();
  EXPECT_EQ(u.bounds.size(), 1u);
}

// The printer appends to the stream it is given and does not clear it, so printing the same
// generics twice must give the same tokens twice.
TEST(PrintGenerics, TypeArgsRepeat) {
  InputItem item = parse("struct S<'a, T, const N: usize>(&'a [T; N]);");
  TokenStream out;
  print_type_args(item.generics, out);
  size_t once = out.size();
  print_type_args(item.generics, out);
  ASSERT_EQ(out.size(), 2 * once);
  for (size_t i = 0; i < once; ++i) EXPECT_EQ(out[i], out[once + i]) << i;
}

TEST(ParseBound, AcceptsBoundForms) {
  const std::string_view bounds[] = {
      "::core::ops::Add<Output = T>",
      "::core::ops::AddAssign",
      "Copy",
      "?Sized",
      "'a",
      "'static",
      "for<'a> Fn(&'a u8) -> u8",
      "(Copy)",
      "?(Sized)",
      "~const Tr",
      "use<'a, T>",
      "Iterator<Item: Copy, Item2 = u8>",
      "$crate",
  };
  for (std::string_view b : bounds) {
    TokenStream tokens;
    // The lexer would split this text into a `$` and the identifier `crate`. The form wanted is
    // one identifier spelled `$crate`, so it is built by hand and followed by `::Tr`.
    if (b == "$crate") {
      tokens.push(Ident{.text = "$crate"});
      tokens.append(lex("::Tr"));
    } else {
      tokens = lex(b);
    }
    BoundDef bound;
    // The bound is assigned inside the lambda because panic_message returns only the text. After a
    // panic `bound` stays empty, and the message comparison shows the reason.
    std::string message = panic_message([&] { bound = make_bound(tokens); });
    EXPECT_EQ(message, "<no panic>") << b;
    EXPECT_EQ(bound.tokens, tokens) << b;
  }
  // A `$b` fragment is one bound, kept as its group.
  TokenStream fragment;
  // Without the invisible group the same tokens are rejected at the `+`, as the panic table shows;
  // inside it they count as a single bound.
  fragment.push(Group{.delimiter = Delimiter::kNone, .stream = lex("Copy + Clone")});
  EXPECT_EQ(make_bound(fragment).tokens, fragment);
}

TEST(ParseBound, PanicsWithTheErrorMessage) {
  struct Case {
    std::string_view tokens;
    std::string_view message;
  };
  // The messages fall into two kinds. Tokens left over after one complete bound are named, so
  // `Copy + Clone` stops at `+`. Input that ends or goes wrong inside a bound says what was
  // expected there: `Vec<` wants a type, `::` an identifier, and `for<'a>` still wants the bound
  // itself.
  const Case cases[] = {
      {"", "unexpected end of input, expected bound"},
      {"Copy + Clone", "unexpected token `+` after the bound"},
      {"Copy Clone", "unexpected token `Clone` after the bound"},
      {"::core::ops::Add<Output = T> extra", "unexpected token `extra` after the bound"},
      {"1", "expected bound, found `1`"},
      {"::", "unexpected end of input, expected identifier"},
      {"Vec<", "unexpected end of input, expected type"},
      {"Fn(u8) ->", "unexpected end of input, expected type"},
      {"for<'a>", "unexpected end of input, expected bound"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(panic_message([&] { make_bound(lex(c.tokens)); }), c.message) << c.tokens;
  }
}

}  // namespace
}  // namespace opforge::syntax
