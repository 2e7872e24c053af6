#include "platform/builder/builder.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace opforge {
namespace {

using testing::panic_message;
using tokens::Spacing;

TEST(Builder, OperatorsAreJoinedThenAlone) {
  struct Case {
    const char* name;
    void (*push)(tokens::TokenStream&);
    char first, second;
  };
  const Case cases[] = {
      {"::", [](tokens::TokenStream& o) { builder::push_colon2(o); }, ':', ':'},
      {"->", [](tokens::TokenStream& o) { builder::push_rarrow(o); }, '-', '>'},
      {"=>", [](tokens::TokenStream& o) { builder::push_fat_arrow(o); }, '=', '>'},
  };
  for (const Case& c : cases) {
    tokens::TokenStream out;
    c.push(out);
    ASSERT_EQ(out.size(), 2u) << c.name;
    EXPECT_EQ(*out[0].punct(), (tokens::Punct{.ch = c.first, .spacing = Spacing::kJoint})) << c.name;
    EXPECT_EQ(*out[1].punct(), (tokens::Punct{.ch = c.second, .spacing = Spacing::kAlone})) << c.name;
  }
}

// A run of fixed text: each token as its text, a joined character followed
// by `+`, and every token with the span given.
TEST(Builder, FixedRunsSpaceLikeTheOperatorHelpers) {
  struct Case {
    const char* name;
    void (*push)(tokens::TokenStream&, tokens::Span);
    std::string_view dump;
  };
  const Case cases[] = {
      {"path", [](auto& o, auto s) { builder::push_fixed(o, "::core::ops::", s); },
       ":+ : core :+ : ops :+ :"},
      {"words and operators", [](auto& o, auto s) { builder::push_fixed(o, "type Output =", s); },
       "type Output ="},
      {"lifetime after &", [](auto& o, auto s) { builder::push_fixed(o, "&'static str>", s); },
       "& '+ static str >"},
      {"arrows", [](auto& o, auto s) { builder::push_fixed(o, "-> =>x", s); }, "-+ > =+ > x"},
      {"separators", [](auto& o, auto s) { builder::push_fixed(o, "self, rhs.", s); },
       "self , rhs ."},
      {"three joined", [](auto& o, auto s) { builder::push_fixed(o, "..=_", s); }, ".+ .+ = _"},
  };
  const tokens::Span span = tokens::Span::synthetic(3, 4);
  for (const Case& c : cases) {
    tokens::TokenStream out;
    c.push(out, span);
    std::string dump;
    for (const tokens::TokenTree& t : out) {
      if (!dump.empty()) dump += ' ';
      if (const tokens::Punct* p = t.punct()) {
        dump += p->ch;
        if (p->joint()) dump += '+';
      } else {
        ASSERT_NE(t.ident(), nullptr) << c.name;
        EXPECT_FALSE(t.ident()->raw) << c.name;
        dump += t.ident()->text;
      }
      EXPECT_EQ(t.span(), span) << c.name;
    }
    EXPECT_EQ(dump, c.dump) << c.name;
  }
}

TEST(Builder, LifetimesLiteralsAndPaths) {
  tokens::TokenStream out;
  builder::push_lifetime(out, "static");
  builder::push_str_lit(out, "say \"hi\"\\\n");
  builder::push_int_lit(out, 10);
  builder::push_fixed(out, "::core::result::Result");
  EXPECT_EQ(text::to_string(out), "'static \"say \\\"hi\\\"\\\\\\n\" 10 :: core :: result :: Result");
  EXPECT_TRUE(out[0].punct()->joint());
  EXPECT_EQ(out[2].literal()->kind, tokens::LitKind::kStr);
  EXPECT_EQ(out[3].literal()->kind, tokens::LitKind::kInteger);
  EXPECT_EQ(out[3].literal()->suffix, "");
  for (const tokens::TokenTree& t : out) EXPECT_TRUE(t.span().is_call_site());
}

TEST(Builder, Identifiers) {
  struct Case {
    const char* text;
    bool valid;
    bool raw;
  };
  const Case cases[] = {
      {"add", true, false},   {"_", true, false},      {"__l_0", true, false},
      {"r#type", true, true}, {"größe", true, false},  {"Δx", true, false},
      {"", false, false},     {"1abc", false, false},  {"a-b", false, false},
      {"r#", false, false},   {"a b", false, false},   {"\xff", false, false},
  };
  for (const Case& c : cases) {
    std::string message = panic_message([&] {
      tokens::Ident ident = builder::make_ident(c.text);
      EXPECT_EQ(ident.raw, c.raw) << c.text;
      EXPECT_TRUE(ident.span.is_call_site());
    });
    if (c.valid) {
      EXPECT_EQ(message, "<no panic>") << c.text;
    } else {
      EXPECT_EQ(message, "`" + std::string(c.text) + "` is not a valid identifier") << c.text;
    }
  }
}

}  // namespace
}  // namespace opforge
