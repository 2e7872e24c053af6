/*
 * Checks the helpers from which a generator builds an impl: extra operator bounds on type
 * parameters, numbered binding names, and views of an item's fields. Bounds are made in two ways,
 * by a bounded copy of the generics that is then printed and by printing straight from the
 * unbounded generics, and both must yield the same tokens. Field views point into the parsed item,
 * so the item has to stay alive while a list is in use.
 */
#include "utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "add_helpers.h"
#include "platform/builder/builder.h"
#include "test_support.h"

namespace opforge {
namespace {

using testing::lex;
using testing::panic_message;
using testing::parse;
using text::to_string;

struct Header {
  std::string impl_params, type_args, where_clause;
};

// Three printers, since each position in an impl header takes its own form: `const N : usize` is
// declared with its type in the impl parameters but is plain `N` in the type arguments.
Header print(const syntax::GenericParams& g) {
  tokens::TokenStream a, b, c;
  syntax::print_impl_params(g, a);
  syntax::print_type_args(g, b);
  syntax::print_where_clause(g, c);
  return {to_string(a), to_string(b), to_string(c)};
}

TEST(Utils, BoundAugmentation) {
  enum class Op { kOutput, kPlain };
  struct Case {
    const char* item;
    Op op;
    const char* trait;
    Header header;
  };
  // Source details that change the output: the default in `T = i64` is dropped, because an impl
  // may not declare one; the trailing `+` of `Copy +` serves as the separator and is not doubled;
  // `<T, 'a>` prints the lifetime first while `T` keeps its comma, hence `, >`. An empty `<>` and
  // a bare `where` print nothing.
  const Case cases[] = {
      {"struct Pair<T>(T, T);", Op::kOutput, "Add",
       {"< T : :: core :: ops :: Add < Output = T > >", "< T >", ""}},
      {"struct W<'a, T: Copy, const N: usize> where T: Default { x: u8 }", Op::kOutput, "Add",
       {"< 'a , T : Copy + :: core :: ops :: Add < Output = T > , const N : usize >",
        "< 'a , T , N >", "where T : Default"}},
      {"struct Acc<T = i64, U: Copy +>(T, U);", Op::kPlain, "AddAssign",
       {"< T : :: core :: ops :: AddAssign , U : Copy + :: core :: ops :: AddAssign >", "< T , U >",
        ""}},
      {"struct AB<A, B>(A, B);", Op::kOutput, "Sub",
       {"< A : :: core :: ops :: Sub < Output = A > , B : :: core :: ops :: Sub < Output = B > >",
        "< A , B >", ""}},
      {"struct L<T, 'a>(&'a T);", Op::kOutput, "Add",
       {"< 'a , T : :: core :: ops :: Add < Output = T > , >", "< 'a , T , >", ""}},
      {"struct Q<T: ?Sized, U: 'static>(Box<T>, U);", Op::kPlain, "BitOrAssign",
       {"< T : ? Sized + :: core :: ops :: BitOrAssign , U : 'static + :: core :: ops :: BitOrAssign >",
        "< T , U >", ""}},
      {"struct O<'a, 'b: 'a>(&'a u8, &'b u8);", Op::kOutput, "Add",
       {"< 'a , 'b : 'a >", "< 'a , 'b >", ""}},
      {"struct Z<>(u8);", Op::kOutput, "Add", {"", "", ""}},
      {"struct N(u8) where;", Op::kPlain, "AddAssign", {"", "", ""}},
  };
  for (const Case& c : cases) {
    syntax::InputItem item = parse(c.item);
    tokens::Ident trait = builder::make_ident(c.trait);
    syntax::GenericParams bounded =
        c.op == Op::kOutput ? utils::add_extra_type_param_bound_op_output(item.generics, trait)
                            : utils::add_extra_ty_param_bound_op(item.generics, trait);
    Header h = print(bounded);
    EXPECT_EQ(h.impl_params, c.header.impl_params) << c.item;
    EXPECT_EQ(h.type_args, c.header.type_args) << c.item;
    EXPECT_EQ(h.where_clause, c.header.where_clause) << c.item;
    // Printed without the copy, the bound is the same, token for token:
    // spacing and spans included.
    tokens::FlatStream flat;
    // Takes the item's own generics, not `bounded`: the bound is added while printing.
    utils::print_bounded_impl_params(
        item.generics, trait.text.view(),
        c.op == Op::kOutput ? utils::OpBound::kOpOutput : utils::OpBound::kOp, flat);
    tokens::TokenStream copied;
    syntax::print_impl_params(bounded, copied);
    EXPECT_TRUE(flat.to_stream() == copied) << c.item;
  }
}

// The trait's identifier and the parameter's are copies with their own
// spans; the words of the path carry the call site's.
TEST(Utils, BoundCopiesKeepTheirIdentifiersSpans) {
  syntax::InputItem item = parse("struct P<T>(T);");
  // The source below has a single line, so 7:3 in the result can come from this identifier alone.
  const tokens::Ident trait{.text = "Add", .span = tokens::Span::synthetic(7, 3)};
  for (bool output : {true, false}) {
    syntax::GenericParams bounded =
        output ? utils::add_extra_type_param_bound_op_output(item.generics, trait)
               : utils::add_extra_ty_param_bound_op(item.generics, trait);
    // The added bound is the last one. Its angle brackets are punctuation, not a group, so one
    // flat pass reaches `Output` and `T`.
    const tokens::TokenStream& bound =
        bounded.params[0].param.as_type()->bounds.pairs.back().value.tokens;
    std::vector<std::string> spans;
    for (const tokens::TokenTree& tree : bound) {
      if (const tokens::Ident* ident = tree.ident()) {
        const tokens::Span span = ident->span;
        spans.push_back(std::string(ident->text.view()) + "@" +
                        (span.is_call_site() ? std::string("call site")
                                             : std::to_string(span.line()) + ":" +
                                                   std::to_string(span.column())));
      }
    }
    // `T@1:10` is the declaration in `P<T>`, with columns counted from 1; the use in the field
    // stands at 1:13.
    const std::vector<std::string> want =
        output ? std::vector<std::string>{"core@call site", "ops@call site", "Add@7:3",
                                          "Output@call site", "T@1:10"}
               : std::vector<std::string>{"core@call site", "ops@call site", "Add@7:3"};
    EXPECT_EQ(spans, want) << (output ? "with Output" : "plain");
  }
}

// `Copy Clone` lacks a `+`, and the bound is parsed although `S` has no type parameter to receive
// it. The panic must not carry the text of a failed unwrap, which begins with `called`.
TEST(Utils, BadBoundPanicsEvenWithoutTypeParameters) {
  syntax::InputItem item = parse("struct S(u8);");
  tokens::TokenStream not_a_bound = lex("Copy Clone");
  std::string message =
      panic_message([&] { utils::add_extra_ty_param_bound(item.generics, not_a_bound); });
  EXPECT_NE(message, "<no panic>");
  EXPECT_FALSE(message.starts_with("called")) << message;
}

TEST(Utils, NumberedVars) {
  EXPECT_TRUE(utils::numbered_vars(0, "l_").empty());
  // Past the run held inline, and with a prefix of no static names.
  struct Case {
    size_t count;
    const char* prefix;
    size_t at;
    const char* name;
  };
  // A name is `__`, the prefix and the index: `r_` and 9 give `__r_9`.
  const Case cases[] = {{12, "r_", 0, "__r_0"},   {12, "r_", 9, "__r_9"},
                        {12, "r_", 11, "__r_11"}, {18, "l_", 15, "__l_15"},
                        {18, "l_", 16, "__l_16"}, {18, "r_", 17, "__r_17"},
                        {3, "x", 2, "__x2"},      {17, "x", 16, "__x16"}};
  for (const Case& c : cases) {
    Vector<tokens::Ident> vars = utils::numbered_vars(c.count, c.prefix);
    // Ends the test on a wrong size, because the next line indexes with `c.at`.
    ASSERT_EQ(vars.size(), c.count) << c.name;
    EXPECT_EQ(vars[c.at].text, c.name);
    for (const tokens::Ident& v : vars) {
      // The call-site span lets a name made for a pattern and its use in the body refer to the
      // same binding.
      EXPECT_TRUE(v.span.is_call_site()) << c.name;
      EXPECT_FALSE(v.raw) << c.name;
    }
  }
}

TEST(Utils, FieldLists) {
  syntax::InputItem named = parse("struct S { a: u8, b: u16, }");
  const utils::FieldList list = utils::named_to_vec(named.data.as_struct()->fields.fields);
  const utils::FieldIdents idents = utils::field_idents(list);
  ASSERT_EQ(idents.size(), 2u);
  EXPECT_EQ(idents[0].text, "a");
  EXPECT_EQ(idents[1].text, "b");
  // `struct S { a: u8, ` takes 18 characters, which puts `b` at column 19.
  EXPECT_EQ(idents[1].span, tokens::Span::synthetic(1, 19));
  // Views of the item's own fields.
  EXPECT_EQ(&idents[1], &*named.data.as_struct()->fields.fields.pairs[1].value.ident);

  syntax::InputItem tuple = parse("struct T(u8, pub u16);");
  const utils::FieldList tuple_list = utils::unnamed_to_vec(tuple.data.as_struct()->fields.fields);
  ASSERT_EQ(tuple_list.size(), 2u);
  // Visibility is held apart from the type: `pub u16` gives `u16` here and `pub` in `vis`.
  EXPECT_EQ(to_string(tuple_list[1].ty), "u16");
  EXPECT_EQ(to_string(tuple_list[1].vis.tokens), "pub");
  std::vector<std::string> types;
  for (const syntax::FieldDef& field : tuple_list) types.push_back(to_string(field.ty));
  EXPECT_EQ(types, (std::vector<std::string>{"u8", "u16"}));

  tokens::Ident trait{.text = "Add"}, add{.text = "add"};
  // Tuple fields have no identifier. `field_idents` reports that with a message of its own, while
  // `push_struct_expr` below panics with the unwrap text.
  EXPECT_EQ(panic_message([&] { utils::field_idents(tuple_list); }),
            "Tried to get field names of a tuple struct");
  tokens::TokenStream out;
  EXPECT_EQ(panic_message([&] {
              add_helpers::push_struct_expr(out, tuple_list[0], trait, add,
                                            add_helpers::Receiver::kValue);
            }),
            "called `Option::unwrap()` on a `None` value");
  // The parsed item is a temporary, but it lives to the end of the full expression, so the view is
  // still valid when `empty` runs.
  EXPECT_TRUE(utils::unnamed_to_vec(parse("struct E();").data.as_struct()->fields.fields).empty());
  EXPECT_TRUE(utils::named_to_vec(parse("struct E {}").data.as_struct()->fields.fields).empty());
}

}  // namespace
}  // namespace opforge
