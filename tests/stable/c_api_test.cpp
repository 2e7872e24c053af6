#include "platform/stable/c_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/lexer.h"
#include "test_support.h"

namespace opforge::stable {
namespace {

using tokens::Delimiter;
using tokens::Group;
using tokens::Ident;
using tokens::Literal;
using tokens::Punct;
using tokens::Spacing;
using tokens::Span;
using tokens::TokenStream;
using tokens::TokenTree;

// One call, driven as rust/glue.rs drives it: every tree of `item` handed
// over in reading order, its span numbered 1, 2, ... as the glue's table
// numbers them; identifiers and literals as their Display text, in pieces.
class Call {
 public:
  explicit Call(const TokenStream& item) : glue_(opforge_glue_new()) {
    EXPECT_NE(glue_, nullptr);
    feed(item);
  }
  ~Call() { opforge_glue_free(glue_); }

  uint32_t expand(uint32_t derive) { return opforge_glue_expand(glue_, derive, &answer_); }
  std::string message() const { return std::string(answer_.message, answer_.message_len); }
  std::vector<OpforgeTree> trees() const {
    return std::vector<OpforgeTree>(answer_.trees, answer_.trees + answer_.count);
  }
  size_t roots() const { return answer_.roots; }
  // How many groups the library declined to read.
  int skipped() const { return skipped_; }

 private:
  uint32_t next_span() { return ++spans_; }

  void text(std::string_view s) {
    // In two pieces, as Display may write it.
    size_t half = s.size() / 2;
    opforge_glue_text(glue_, reinterpret_cast<const uint8_t*>(s.data()), half);
    opforge_glue_text(glue_, reinterpret_cast<const uint8_t*>(s.data()) + half, s.size() - half);
  }

  void feed(const TokenStream& stream) {
    for (const TokenTree& tree : stream) {
      if (const Group* g = tree.group()) {
        if (opforge_glue_group(glue_, static_cast<uint32_t>(g->delimiter), next_span()) == 0) {
          ++skipped_;
          continue;
        }
        feed(g->stream);
        opforge_glue_end(glue_);
      } else if (const Punct* p = tree.punct()) {
        opforge_glue_punct(glue_, static_cast<uint8_t>(p->ch), p->joint() ? 1 : 0, next_span());
      } else if (const Ident* i = tree.ident()) {
        text(i->raw ? "r#" + i->text.str() : i->text.str());
        opforge_glue_ident(glue_, next_span());
      } else {
        text(tokens::literal_source(*tree.literal()));
        opforge_glue_literal(glue_, next_span());
      }
    }
  }

  OpforgeGlue* glue_;
  OpforgeAnswer answer_{};
  uint32_t spans_ = 0;
  int skipped_ = 0;
};

// The records of an answer as text: one line per record, in their order.
std::string records(const std::vector<OpforgeTree>& trees) {
  std::string out;
  for (const OpforgeTree& t : trees) {
    std::string text = t.text ? std::string(t.text, t.len) : "";
    switch (t.kind) {
      case kOpforgeGroup:
        out += "group " + std::to_string(t.value) + " of " + std::to_string(t.n);
        break;
      case kOpforgePunct:
        out += std::string("punct ") + static_cast<char>(t.value) + (t.joint ? " joint" : "");
        break;
      case kOpforgeIdent:
        out += std::string(t.value ? "raw " : "ident ") + text;
        break;
      default:
        out += t.form == kOpforgeLiteralInteger ? "int " + std::to_string(t.n)
               : t.form == kOpforgeLiteralPlainString ? "str " + text
                                                      : "lit " + text;
    }
    out += " @" + std::to_string(t.span) + "\n";
  }
  return out;
}

TEST(GlueApi, AnswersInPreOrderWithInputSpans) {
  // `Meters` is tree 3 of the input: span 3.
  Call call(testing::lex("pub struct Meters(u32);"));
  ASSERT_EQ(call.expand(0), kOpforgeGlueOk) << call.message();
  const std::string all = records(call.trees());
  // impl ::core::ops::Add for Meters { ... }: the header, then the body, a
  // brace group of 14 trees opened before them:
  // type Output = Meters ; # [inline] fn add (...) -> Meters {...}
  EXPECT_EQ(all.substr(0, all.find("ident type")),
            "ident impl @0\npunct : joint @0\npunct : @0\nident core @0\npunct : joint @0\n"
            "punct : @0\nident ops @0\npunct : joint @0\npunct : @0\nident Add @0\n"
            "ident for @0\nident Meters @3\ngroup 1 of 14 @0\n");
  EXPECT_EQ(call.roots(), 13u);
  // The innermost group: the arguments of
  // `::core::ops::Add::add(self.0, rhs.0)`, opened as a group of seven,
  // every token the call site located at the field's type, `u32` (span 5).
  // They are the last records.
  const std::string at_u32 = " @" + std::to_string(5 | kOpforgeLocated) + "\n";
  const std::string arguments = "group 0 of 7" + at_u32 + "ident self" + at_u32 + "punct ." +
                                at_u32 + "int 0" + at_u32 + "punct ," + at_u32 + "ident rhs" +
                                at_u32 + "punct ." + at_u32 + "int 0" + at_u32;
  ASSERT_GE(all.size(), arguments.size());
  EXPECT_EQ(all.substr(all.size() - arguments.size()), arguments) << all;
}

TEST(GlueApi, LiteralsRawIdentifiersAndDelimiters) {
  Call call(testing::lex(
      "enum E<T> where [T; 0x10]: Sized, [T; 3]: Sized { r#fn(T), B }"));
  ASSERT_EQ(call.expand(0), kOpforgeGlueOk) << call.message();
  const std::string all = records(call.trees());
  // Copies of input literals keep their spans: a canonical integer as a
  // number, any other as its text.
  EXPECT_NE(all.find("lit 0x10 @"), std::string::npos) << all;
  EXPECT_NE(all.find("int 3 @"), std::string::npos) << all;
  EXPECT_EQ(all.find("int 3 @0"), std::string::npos) << all;
  EXPECT_NE(all.find("raw fn @"), std::string::npos) << all;
  EXPECT_NE(all.find("group 2 of "), std::string::npos) << all;  // [T; 3]
  // The library's own strings: plain ones by contents.
  EXPECT_NE(all.find("str Cannot add() unit variants @0"), std::string::npos) << all;
}

// The glue makes an identifier once per number and copies it for the
// others, so one number must mean one text, raw or plain, and a number
// first seen must be the next one.
TEST(GlueApi, IdentifierTextsAreNumberedInOrderOfFirstUse) {
  std::string many = "struct Many {";  // more distinct texts than the first table holds
  for (int i = 0; i < 150; ++i) many += " f" + std::to_string(i) + ": u8,";
  many += " }";
  struct Case {
    const char* name;
    std::string item;
    uint32_t derive;
  };
  const Case cases[] = {
      {"raw and plain fn", "enum E<T> where [T; 3]: Sized { r#fn(T), B }", 0},
      {"named fields", "struct P<T: Copy> { x: T, y: T }", 5},
      {"many texts", many, 0},
  };
  for (const Case& c : cases) {
    Call call(testing::lex(c.item));
    ASSERT_EQ(call.expand(c.derive), kOpforgeGlueOk) << c.name << call.message();
    std::vector<std::string> texts;  // by number
    for (const OpforgeTree& t : call.trees()) {
      if (t.kind != kOpforgeIdent) continue;
      std::string text = (t.value ? "r#" : "") + std::string(t.text, t.len);
      ASSERT_LE(t.n, texts.size()) << c.name << ": " << text;
      if (t.n == texts.size()) {
        for (const std::string& seen : texts) EXPECT_NE(seen, text) << c.name;
        texts.push_back(text);
      } else {
        EXPECT_EQ(texts[t.n], text) << c.name;
      }
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "core"), texts.end()) << c.name;
  }
}

TEST(GlueApi, PanicsComeBackAsMessages) {
  struct Case {
    const char* name;
    uint32_t derive;
    const char* item;
    const char* message;
  };
  const Case cases[] = {
      {"unit struct", 5, "struct U;", "Unit structs cannot use derive(AddAssign)"},
      {"enum for an assignment", 9, "enum E { A(u8) }",
       "Only structs can use derive(BitXorAssign)"},
      {"no such derive", 10, "struct S(u8);", "the library has no derive number 10"},
      {"nothing", 0, "", "called `Result::unwrap()` on an `Err` value: Error(\"unexpected end of "
                         "input, expected `struct`, `enum` or `union`\")"},
  };
  for (const Case& c : cases) {
    Call call(testing::lex(c.item));
    EXPECT_EQ(call.expand(c.derive), kOpforgeGluePanic) << c.name;
    EXPECT_EQ(call.message(), c.message) << c.name;
  }
}

// `struct S(...(u8)...);` with `depth` levels of parentheses in all.
TokenStream nested(int depth) {
  TokenStream inner = testing::lex("u8");
  for (int i = 1; i < depth; ++i) {
    TokenStream outer;
    outer.push(Group{.delimiter = Delimiter::kParenthesis, .stream = std::move(inner)});
    inner = std::move(outer);
  }
  TokenStream item = testing::lex("struct S");
  item.push(Group{.delimiter = Delimiter::kParenthesis, .stream = std::move(inner)});
  item.push(Punct{.ch = ';'});
  return item;
}

TEST(GlueApi, DeepNestingIsRefusedAsItIsRead) {
  for (int depth : {256, 257, 5000}) {
    Call call(nested(depth));
    uint32_t status = call.expand(0);
    if (depth <= 256) {
      EXPECT_EQ(call.skipped(), 0) << depth;
      EXPECT_EQ(status, kOpforgeGlueOk) << depth << call.message();
    } else {
      // Only the first group past the limit is offered, and not entered.
      EXPECT_EQ(call.skipped(), 1) << depth;
      EXPECT_EQ(status, kOpforgeGluePanic) << depth;
      EXPECT_EQ(call.message(), "too deeply nested: more than 256 levels of delimiters") << depth;
    }
  }
}

}  // namespace
}  // namespace opforge::stable
