#include "platform/stable/c_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/lexer.h"
#include "test_support.h"

// While set, every allocation of this test program fails, as when memory
// runs out. (Not inlined, so that the compiler does not pair the standard
// allocations it sees with `free`.)
bool g_allocations_fail = false;

[[gnu::noinline]] void* operator new(size_t size) {
  void* p = g_allocations_fail ? nullptr : std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
[[gnu::noinline]] void* operator new[](size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, size_t) noexcept { std::free(p); }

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
// numbers them; identifiers and literals as their Display text. Like the
// glue, it hands over a group nested deeper than opforge_glue_max_nesting without
// its contents, and nothing after it, unless told to hand over everything.
// The answer starts in a room of the caller's, as the glue's does.
class Call {
 public:
  explicit Call(const TokenStream& item, bool whole = false)
      : glue_(opforge_glue_new()), whole_(whole) {
    EXPECT_NE(glue_, nullptr);
    feed(item, 0);
    opforge_glue_read(glue_, trees_.data(), trees_.size(), item.size(),
                      reinterpret_cast<const uint8_t*>(texts_.data()), texts_.size());
  }
  ~Call() { opforge_glue_free(glue_); }

  // The answer's first room is small, as the answers outgrow it.
  uint32_t expand(uint32_t derive) {
    return opforge_glue_expand(glue_, derive, room_, std::size(room_), &answer_);
  }
  std::string message() const { return std::string(answer_.message, answer_.message_len); }
  std::vector<OpforgeEntry> entries() const {
    return std::vector<OpforgeEntry>(answer_.entries, answer_.entries + answer_.count);
  }
  // The source text of a literal entry of the answer.
  std::string source(const OpforgeEntry& literal) {
    const char* text = nullptr;
    size_t len = 0;
    EXPECT_EQ(opforge_glue_literal_source(glue_, &literal, &text, &len), kOpforgeGlueOk);
    return std::string(text, len);
  }
  // How many groups were handed over without their contents.
  int skipped() const { return skipped_; }
  // The answer's groups that are unchanged copies of the item's, each as
  // its entries; the groups inside one are not asked about, as the glue
  // does not ask.
  std::vector<std::vector<OpforgeEntry>> copies() const {
    std::vector<std::vector<OpforgeEntry>> out;
    for (size_t i = 0; i < answer_.count; ++i) {
      const OpforgeEntry* e = answer_.entries + i;
      if (e->kind == kOpforgeOpen && opforge_glue_copied(glue_, e) != 0) {
        out.emplace_back(e, e + e->size + 1);
        i += e->size;
      }
    }
    return out;
  }
  // Whether the entries at `open` are an unchanged copy of the item's group.
  bool copied(const OpforgeEntry* open) const { return opforge_glue_copied(glue_, open) != 0; }

 private:
  void word(uint8_t kind, const std::string& text) {
    trees_.push_back({.kind = kind,
                      .size = static_cast<uint32_t>(text.size()),
                      .text = static_cast<uint32_t>(texts_.size()),
                      .span = ++spans_});
    texts_ += text;
  }

  // Returns false once it stops reading.
  bool feed(const TokenStream& stream, uint32_t depth) {
    for (const TokenTree& tree : stream) {
      if (const Group* g = tree.group()) {
        OpforgeInput open{.kind = kOpforgeOpen,
                          .tag = static_cast<uint8_t>(g->delimiter),
                          .size = static_cast<uint32_t>(g->stream.size()),
                          .span = ++spans_};
        if (depth >= opforge_glue_max_nesting && !whole_) {
          open.size = 0;
          trees_.push_back(open);
          ++skipped_;
          return false;
        }
        trees_.push_back(open);
        if (!feed(g->stream, depth + 1)) return false;
        trees_.push_back({.kind = kOpforgeClose});
      } else if (const Punct* p = tree.punct()) {
        trees_.push_back({.kind = kOpforgePunct,
                          .tag = static_cast<uint8_t>(p->ch),
                          .flag = static_cast<uint8_t>(p->joint() ? 1 : 0),
                          .span = ++spans_});
      } else if (const Ident* i = tree.ident()) {
        word(kOpforgeIdent, i->raw ? "r#" + i->text.str() : i->text.str());
      } else {
        word(kOpforgeLiteral, tokens::literal_source(*tree.literal()));
      }
    }
    return true;
  }

  OpforgeGlue* glue_;
  bool whole_;
  OpforgeEntry room_[8];
  OpforgeAnswer answer_{};
  std::vector<OpforgeInput> trees_;
  std::string texts_;
  uint32_t spans_ = 0;
  int skipped_ = 0;
};

constexpr char kMiscountedText[] = "the item's trees are not as many as their records count";

std::string span_text(const OpforgeSpan& s) {
  if (s.kind == kOpforgeSpanCallSite) return "@0";
  return "@" + std::to_string(s.handle) + (s.located ? "L" : "");
}

// The entries of an answer as text: one line per entry, in their order.
std::string entries(const std::vector<OpforgeEntry>& all) {
  std::string out;
  for (size_t i = 0; i < all.size(); ++i) {
    const OpforgeEntry& e = all[i];
    // Only identifiers and literals set their text.
    const bool has_text = e.kind == kOpforgeIdent || e.kind == kOpforgeLiteral;
    const std::string text = has_text ? std::string(e.text, e.size) : "";
    switch (e.kind) {
      case kOpforgeOpen:
        out += "open " + std::to_string(e.tag) + " " + span_text(e.entire);
        // The close an open entry names is there, and of its delimiter.
        EXPECT_LT(i + e.size, all.size()) << i;
        if (i + e.size < all.size()) {
          EXPECT_EQ(all[i + e.size].kind, kOpforgeClose) << i;
          EXPECT_EQ(all[i + e.size].tag, e.tag) << i;
        }
        break;
      case kOpforgeClose:
        out += "close";
        break;
      case kOpforgePunct:
        out += std::string("punct ") + static_cast<char>(e.tag) + (e.flag ? " joint" : "") + " " +
               span_text(e.span);
        break;
      case kOpforgeIdent:
        out += std::string(e.flag ? "raw " : "ident ") + text + " " + span_text(e.span);
        break;
      default:
        out += "lit " + std::to_string(e.tag) + " " + text +
               std::string(e.suffix, e.suffix_size) + " " + span_text(e.span);
    }
    out += "\n";
  }
  return out;
}

TEST(GlueApi, AnswersFlatWithInputSpans) {
  // `Meters` is tree 3 of the input: span 3.
  Call call(testing::lex("pub struct Meters(u32);"));
  ASSERT_EQ(call.expand(0), kOpforgeGlueOk) << call.message();
  const std::string all = entries(call.entries());
  // impl ::core::ops::Add for Meters { type Output = Meters ; ... }
  EXPECT_EQ(all.substr(0, all.find("ident Output")),
            "ident impl @0\npunct : joint @0\npunct : @0\nident core @0\npunct : joint @0\n"
            "punct : @0\nident ops @0\npunct : joint @0\npunct : @0\nident Add @0\n"
            "ident for @0\nident Meters @3\nopen 1 @0\nident type @0\n");
  // The innermost group: the arguments of
  // `::core::ops::Add::add(self.0, rhs.0)`, every token the call site
  // located at the field's type, `u32` (span 5), then the closes of the
  // call's groups, the method's body and the impl's.
  const std::string arguments =
      "open 0 @5L\nident self @5L\npunct . @5L\nlit 2 0 @5L\npunct , @5L\nident rhs @5L\n"
      "punct . @5L\nlit 2 0 @5L\nclose\nclose\nclose\nclose\n";
  ASSERT_GE(all.size(), arguments.size());
  EXPECT_EQ(all.substr(all.size() - arguments.size()), arguments) << all;
}

TEST(GlueApi, LiteralsRawIdentifiersAndDelimiters) {
  Call call(testing::lex(
      "enum E<T> where [T; 0x10u8]: Sized, [T; 3]: Sized { r#fn(T), B }"));
  ASSERT_EQ(call.expand(0), kOpforgeGlueOk) << call.message();
  const std::vector<OpforgeEntry> answer = call.entries();
  const std::string all = entries(answer);
  // Copies of input literals keep their spans and their texts.
  EXPECT_NE(all.find("lit 2 0x10u8 @"), std::string::npos) << all;
  EXPECT_NE(all.find("lit 2 3 @"), std::string::npos) << all;
  EXPECT_EQ(all.find("lit 2 3 @0"), std::string::npos) << all;
  EXPECT_NE(all.find("raw fn @"), std::string::npos) << all;
  EXPECT_NE(all.find("open 2 @"), std::string::npos) << all;  // [T; 3]
  // The library's own string.
  EXPECT_NE(all.find("lit 4 Cannot add() unit variants @0"), std::string::npos) << all;
  // What the glue makes from source text: the literal as written.
  int suffixed = 0;
  int strings = 0;
  for (const OpforgeEntry& e : answer) {
    if (e.kind != kOpforgeLiteral) continue;
    const std::string symbol(e.text, e.size);
    if (symbol == "0x10") {
      EXPECT_EQ(call.source(e), "0x10u8");
      ++suffixed;
    } else if (e.tag == kOpforgeStr) {
      EXPECT_EQ(call.source(e), "\"" + symbol + "\"");
      ++strings;
    }
  }
  EXPECT_EQ(suffixed, 1) << all;
  EXPECT_GE(strings, 1) << all;
}

TEST(GlueApi, ItemsBeyondTheFirstRoomKeepTheirTexts) {
  // Past the first room of the item's trees, with names too long to be kept
  // inside a tree, and a literal one as well.
  std::string item = "struct S {";
  for (int i = 0; i < 40; ++i) {
    item += " field_with_a_rather_long_name_" + std::to_string(i) + ": [u8; 0x0000000000000001usize],";
  }
  item += " }";
  Call call(testing::lex(item));
  ASSERT_EQ(call.expand(2), kOpforgeGlueOk) << call.message();
  const std::string all = entries(call.entries());
  // Spans in reading order: `struct`, `S`, the braces, then 7 a field (its
  // name, `:`, the brackets and their 3 trees, `,`).
  for (int i : {0, 39}) {
    const std::string name = "ident field_with_a_rather_long_name_" + std::to_string(i) + " @" +
                             std::to_string(4 + 7 * i) + "\n";
    EXPECT_NE(all.find(name), std::string::npos) << i << "\n" << all;
  }
}

TEST(GlueApi, LiteralsOfEverySizeAreFreed) {
  // Literal texts around the sizes a tree keeps inline, up to ones that
  // take memory of their own; LeakSanitizer sees any the call keeps. A doc
  // comment is such a literal.
  for (size_t size : {2, 15, 16, 17, 23, 24, 25, 40, 64, 65, 200}) {
    const std::string text(size - 2, 'd');
    Call call(testing::lex("#[doc = \"" + text + "\"] struct S(u8);"));
    EXPECT_EQ(call.expand(0), kOpforgeGlueOk) << size << call.message();
  }
}

TEST(GlueApi, GroupsCopiedUnchangedAreTold) {
  // Spans in reading order: in `struct S<T: Fn(u8)>(T);` the `(u8)` group
  // is span 7 and `u8` span 8.
  struct Case {
    const char* name;
    uint32_t derive;
    const char* item;
    std::vector<std::string> copies;
  };
  const Case cases[] = {
      {"a bound's arguments", 0, "struct S<T: Fn(u8)>(T);", {"open 0 @7\nident u8 @8\nclose\n"}},
      {"in a where clause", 5, "struct S<T>(T) where T: Fn(u8);", {"open 0 @12\nident u8 @13\nclose\n"}},
      {"nested", 0, "struct S<T: Fn([u8; 2])>(T);",
       {"open 0 @7\nopen 2 @8\nident u8 @9\npunct ; @10\nlit 2 2 @11\nclose\nclose\n"}},
      {"none", 0, "struct S(u8, [u8; 2]);", {}},
  };
  for (const Case& c : cases) {
    Call call(testing::lex(c.item));
    ASSERT_EQ(call.expand(c.derive), kOpforgeGlueOk) << c.name << call.message();
    std::vector<std::string> copies;
    for (const std::vector<OpforgeEntry>& copy : call.copies()) copies.push_back(entries(copy));
    EXPECT_EQ(copies, c.copies) << c.name << "\n" << entries(call.entries());
  }

  // Entries with the group's spans are a copy only with its contents as
  // they are.
  Call call(testing::lex("struct S<T: Fn(u8)>(T);"));
  ASSERT_EQ(call.expand(0), kOpforgeGlueOk) << call.message();
  const OpforgeSpan group{.kind = kOpforgeSpanInput, .handle = 7};
  const OpforgeSpan u8_span{.kind = kOpforgeSpanInput, .handle = 8};
  auto word = [](const char* text, OpforgeSpan span) {
    return OpforgeEntry{.kind = kOpforgeIdent, .size = static_cast<uint32_t>(std::strlen(text)),
                        .text = text, .span = span};
  };
  struct Copy {
    const char* name;
    std::vector<OpforgeEntry> entries;
    bool copied;
  };
  const OpforgeEntry open{.kind = kOpforgeOpen, .tag = kOpforgeParenthesis, .size = 2, .span = group,
                          .entire = group};
  const OpforgeEntry close{.kind = kOpforgeClose, .tag = kOpforgeParenthesis, .span = group};
  const Copy copies[] = {
      {"as it is", {open, word("u8", u8_span), close}, true},
      {"another word", {open, word("u16", u8_span), close}, false},
      {"another span", {open, word("u8", group), close}, false},
      {"another delimiter",
       {OpforgeEntry{.kind = kOpforgeOpen, .tag = kOpforgeBracket, .size = 2, .span = group, .entire = group},
        word("u8", u8_span), close},
       false},
      {"a close of its own", {open, word("u8", u8_span),
                              OpforgeEntry{.kind = kOpforgeClose, .span = {.kind = kOpforgeSpanCallSite}}}, false},
  };
  for (const Copy& c : copies) EXPECT_EQ(call.copied(c.entries.data()), c.copied) << c.name;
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

TEST(GlueApi, RunningOutOfMemoryIsAPanic) {
  // The answer outgrows the call's first room, and the memory for more is
  // refused.
  Call call(testing::lex("struct S { a: u8, b: u8, c: u8 }"));
  g_allocations_fail = true;
  const uint32_t status = call.expand(0);
  g_allocations_fail = false;
  EXPECT_EQ(status, kOpforgeGluePanic);
  EXPECT_EQ(call.message(), "out of memory");
}

TEST(GlueApi, RecordsThatDoNotAddUpAreRefused) {
  // `struct S(u8);` as records, each case with one count or record wrong.
  const std::string texts = "structSu8";
  const OpforgeInput kStruct{.kind = kOpforgeIdent, .size = 6, .text = 0, .span = 1};
  const OpforgeInput kName{.kind = kOpforgeIdent, .size = 1, .text = 6, .span = 2};
  const OpforgeInput kU8{.kind = kOpforgeIdent, .size = 2, .text = 7, .span = 4};
  const OpforgeInput kSemi{.kind = kOpforgePunct, .tag = ';', .span = 5};
  const OpforgeInput kClose{.kind = kOpforgeClose};
  auto open = [](uint32_t trees) {
    return OpforgeInput{.kind = kOpforgeOpen, .tag = kOpforgeParenthesis, .size = trees, .span = 3};
  };
  struct Case {
    const char* name;
    size_t top;
    std::vector<OpforgeInput> trees;
    const char* message;  // null: the derive runs
  };
  const Case cases[] = {
      {"as counted", 4, {kStruct, kName, open(1), kU8, kClose, kSemi}, nullptr},
      {"a group of fewer", 4, {kStruct, kName, open(2), kU8, kClose, kSemi}, kMiscountedText},
      {"a group of more", 4, {kStruct, kName, open(0), kU8, kClose, kSemi}, kMiscountedText},
      {"an item of more", 3, {kStruct, kName, open(1), kU8, kClose, kSemi}, kMiscountedText},
      {"an item of fewer", 5, {kStruct, kName, open(1), kU8, kClose, kSemi}, kMiscountedText},
      {"a close too many", 4, {kStruct, kName, open(1), kU8, kClose, kClose, kSemi}, kMiscountedText},
      {"no close", 4, {kStruct, kName, open(1), kU8, kSemi}, kMiscountedText},
      {"a text past the buffer", 4,
       {kStruct, OpforgeInput{.kind = kOpforgeIdent, .size = 9, .text = 6, .span = 2}, open(1), kU8, kClose, kSemi},
       "a text of the item is out of its buffer"},
  };
  for (const Case& c : cases) {
    OpforgeGlue* glue = opforge_glue_new();
    ASSERT_NE(glue, nullptr);
    opforge_glue_read(glue, c.trees.data(), c.trees.size(), c.top,
                      reinterpret_cast<const uint8_t*>(texts.data()), texts.size());
    OpforgeAnswer answer{};
    const uint32_t status = opforge_glue_expand(glue, 0, nullptr, 0, &answer);
    if (c.message == nullptr) {
      EXPECT_EQ(status, kOpforgeGlueOk) << c.name;
    } else {
      EXPECT_EQ(status, kOpforgeGluePanic) << c.name;
      EXPECT_EQ(std::string(answer.message, answer.message_len), c.message) << c.name;
    }
    opforge_glue_free(glue);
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

TEST(GlueApi, DeepNestingIsRefused) {
  for (bool whole : {false, true}) {
    for (int depth : {256, 257, 5000}) {
      Call call(nested(depth), whole);
      uint32_t status = call.expand(0);
      if (depth <= 256) {
        EXPECT_EQ(status, kOpforgeGlueOk) << depth << call.message();
      } else {
        // The glue hands over the first group past the limit unread; the
        // library refuses it, and refuses deeper groups it is given too.
        EXPECT_EQ(call.skipped(), whole ? 0 : 1) << depth;
        EXPECT_EQ(status, kOpforgeGluePanic) << depth << " " << whole;
        EXPECT_EQ(call.message(), "too deeply nested: more than 256 levels of delimiters")
            << depth << " " << whole;
      }
    }
  }
}

}  // namespace
}  // namespace opforge::stable
