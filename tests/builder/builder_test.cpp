/*
 * Checks the helpers that generated code is put together with. Each test pushes fixed text,
 * operators, literals or names into a TokenStream or a FlatStream, then compares the tokens,
 * mostly by way of a short text dump that also marks spacing. Spans are checked along with the
 * text: helpers given a span must use it, and those without one must leave the call site.
 * Identifiers are checked by the panic that a bad name causes.
 */
#include "platform/builder/builder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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
  // The lambdas capture nothing, so they convert to the plain function pointer in Case.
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
  // A character is joined when another operator character follows it directly; a space or a word
  // ends the run. In `-> =>x` the first `>` is therefore alone, and in `..=_` both dots are joined
  // but `=` is not. The `&` before a lifetime is the exception: it stays alone, while the quote is
  // joined to the name after it.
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
  // Differs from the call site, so a helper that ignored its span argument would be caught.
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
        // Fixed runs in this table yield just puncts and idents. The ASSERT stops a group or
        // literal from reaching the dereference below.
        ASSERT_NE(t.ident(), nullptr) << c.name;
        EXPECT_FALSE(t.ident()->raw) << c.name;
        dump += t.ident()->text;
      }
      EXPECT_EQ(t.span(), span) << c.name;
    }
    EXPECT_EQ(dump, c.dump) << c.name;
  }
}

// Flat entries as text: words, `r#` for raw, `?` after text the host must
// check, `+` after a joined character, delimiters, literals' symbols; `@`
// after an entry whose span is not `span`.
std::string dump_flat(const tokens::FlatStream& out, tokens::Span span) {
  // Indexed by the delimiter's tag: 0 parenthesis, 1 brace, 2 bracket. There is no entry for an
  // invisible group, so a stream passed here must not contain one.
  static constexpr char kOpen[] = "({[", kClose[] = ")}]";
  std::string dump;
  for (size_t i = 0; i < out.size(); ++i) {
    const tokens::FlatToken& t = out[i];
    if (!dump.empty()) dump += ' ';
    switch (t.kind) {
      case tokens::FlatToken::Kind::kIdent:
        dump += (t.flag != 0 ? "r#" : "") + std::string(t.text_view()) + (t.valid ? "" : "?");
        break;
      case tokens::FlatToken::Kind::kPunct:
        dump += static_cast<char>(t.tag);
        if (t.flag == static_cast<uint8_t>(Spacing::kJoint)) dump += '+';
        break;
      case tokens::FlatToken::Kind::kLiteral:
        dump += t.text_view();
        break;
      case tokens::FlatToken::Kind::kOpen:
        dump += kOpen[t.tag];
        // A group still open has no size yet.
        if (t.size != 0) {
          // An open entry's size is the distance to its close: for `[ inline ]` it is 2, and for
          // an empty group 1.
          EXPECT_EQ(out[i + t.size].kind, tokens::FlatToken::Kind::kClose) << dump;
        }
        // Also holds for a group that is still open, so the entire span has to be set when the
        // group is opened and not when it is closed.
        EXPECT_EQ(t.entire, span) << dump;
        break;
      case tokens::FlatToken::Kind::kClose:
        dump += kClose[t.tag];
        break;
    }
    // The mark comes last, after `?` or `+`. A raw name inserted with a span of its own therefore
    // reads `r#type?@`.
    if (!(t.span == span)) dump += '@';
  }
  return dump;
}

// Code runs: the words and operators of push_fixed, groups the text opens
// and closes, and holes filled in order, each kind as its helper makes it.
TEST(Builder, CodeRunsFillTheirHolesInOrder) {
  const tokens::Span span = tokens::Span::synthetic(3, 4);
  // Raw and with a span unlike the run's, to show that an Ident hole keeps both. Text given as a
  // string_view takes the run's span instead and needs no check by the host, so `Add` appears in
  // the dumps without any mark.
  const tokens::Ident item{.text = "type", .raw = true, .span = tokens::Span::synthetic(1, 8)};
  struct Case {
    const char* name;
    // Returns a position in the stream. The test reads it just for runs that leave a group open,
    // where it is the index of that group's open entry.
    size_t (*push)(tokens::FlatStream&, tokens::Span, const tokens::Ident&);
    std::string_view dump;
    bool leaves_open;
  };
  // The text is a template argument and each `$` takes the next argument in order. A hole ends a
  // run of operator characters as a word does, so in `$::$` the second colon is alone.
  const Case cases[] = {
      {"call with every hole kind",
       [](auto& o, auto s, auto& i) {
         return builder::push_code_at<"::core::ops::$::$(&mut self.$, rhs.$)">(
             o, s, std::string_view("Add"), std::string_view("add"), i, builder::IntLit{"12"});
       },
       ":+ : core :+ : ops :+ : Add :+ : add ( & mut self . r#type?@ , rhs . 12 )", false},
      {"nested groups and a lifetime",
       [](auto& o, auto s, auto&) {
         return builder::push_code_at<"#[inline] fn f(x: &'static str) -> [u8] {}">(o, s);
       },
       "# [ inline ] fn f ( x : & '+ static str ) -+ > [ u8 ] { }", false},
      {"a group left open",
       [](auto& o, auto s, auto& i) { return builder::push_code_at<"=> $::$ {">(o, s, i, i); },
       "=+ > r#type?@ :+ : r#type?@ {", true},
      {"holes next to operators stay apart",
       [](auto& o, auto s, auto&) {
         return builder::push_code_at<"$::$, $.$">(o, s, std::string_view("a"),
                                                  std::string_view("b"), std::string_view("c"),
                                                  std::string_view("d"));
       },
       "a :+ : b , c . d", false},
  };
  for (const Case& c : cases) {
    tokens::FlatStream out;
    // Puts something in front of the run, so that an index counted from the start of the run would
    // differ from one counted from the start of the stream. With `=> $::$ {` the brace lands at
    // index 7 of 8 entries.
    out.push_punct(';', Spacing::kAlone, span);
    const size_t at = c.push(out, span, item);
    // Dumped before the open group is closed, which is why dump_flat has to accept a size of zero.
    EXPECT_EQ(dump_flat(out, span), "; " + std::string(c.dump)) << c.name;
    if (c.leaves_open) {
      ASSERT_EQ(out[at].kind, tokens::FlatToken::Kind::kOpen) << c.name;
      EXPECT_EQ(at, out.size() - 1) << c.name;
      // The caller has to close what the text left open, using the returned index. Nothing was
      // pushed in between, so the close follows directly and the size becomes 1.
      builder::close_group(out, at, span);
      EXPECT_EQ(out[at].size, 1u) << c.name;
    }
  }
  // At the call site, every entry made keeps the call site.
  tokens::FlatStream out;
  builder::push_code<"type Output = $;">(out, std::string_view("S"));
  // Comparing against the call site makes an entry with another span show up as `@`.
  EXPECT_EQ(dump_flat(out, tokens::Span::call_site()), "type Output = S ;");
}

TEST(Builder, LifetimesLiteralsAndPaths) {
  tokens::TokenStream out;
  builder::push_lifetime(out, "static");
  builder::push_str_lit(out, "say \"hi\"\\\n");
  builder::push_int_lit(out, 10);
  builder::push_fixed(out, "::core::result::Result");
  // The string is given unescaped; its quotes, backslash and newline must come out escaped. The
  // lifetime is two tokens printed without a space, so the string is out[2] and the number out[3].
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
    // The checks inside the lambda run just when make_ident returns, so the `raw` column has no
    // effect for names that are refused.
    std::string message = panic_message([&] {
      tokens::Ident ident = builder::make_ident(c.text);
      EXPECT_EQ(ident.raw, c.raw) << c.text;
      EXPECT_TRUE(ident.span.is_call_site());
    });
    if (c.valid) {
      EXPECT_EQ(message, "<no panic>") << c.text;
    } else {
      // The message repeats the text as it was passed in, prefix included: `r#` is reported whole,
      // not as an empty name.
      EXPECT_EQ(message, "`" + std::string(c.text) + "` is not a valid identifier") << c.text;
    }
  }
}

}  // namespace
}  // namespace opforge
