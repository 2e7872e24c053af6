/*
 * Tests the value behaviour of token trees, streams and their text, together with literal printing
 * and two token predicates. A shared helper builds one tree of each kind, and the tree and stream
 * tests copy, move, assign, append or borrow these and compare the results with the untouched
 * originals. Much of this guards ownership: memory errors show under the sanitizers even where the
 * values still compare equal.
 */
#include "platform/tokens/token_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace opforge::tokens {
namespace {

// One tree of each kind, with text too long for a string's inline buffer,
// so that a copy that shares or loses memory shows under the sanitizers.
std::vector<TokenTree> one_of_each_kind() {
  const std::string long_name(40, 'n');
  TokenStream inner;
  inner.push(Ident{.text = long_name, .raw = true, .span = Span::host(2)});
  inner.push(Punct{.ch = ',', .spacing = Spacing::kJoint, .span = Span::host(3)});
  TokenStream nested;
  nested.push(Literal{.kind = LitKind::kStr, .symbol = long_name, .span = Span::host(4)});
  inner.push(Group{.delimiter = Delimiter::kBracket, .stream = std::move(nested)});
  // The order matters to the tests: index 0 is the brace group, whose stream holds an identifier,
  // a comma and, at index 2, a bracket group with one literal.
  std::vector<TokenTree> trees;
  trees.emplace_back(Group{.delimiter = Delimiter::kBrace,
                           .stream = std::move(inner),
                           .open = Span::host(5),
                           .close = Span::host(6),
                           .entire = Span::host(7)});
  trees.emplace_back(Ident{.text = long_name + "x", .span = Span::synthetic(1, 2)});
  trees.emplace_back(Punct{.ch = '#', .spacing = Spacing::kAlone, .span = Span::host(8)});
  trees.emplace_back(Literal{.kind = LitKind::kInteger,
                             .symbol = std::string(30, '1'),
                             .suffix = "u8",
                             .span = Span::call_site_at(Span::host(9))});
  return trees;
}

// Assignment has to release the old kind's contents before or while taking the new ones, so the 4
// kinds are assigned over the 4 kinds, 16 pairs by copy and 16 by move.
TEST(TokenTree, CopyMoveAndAssignEveryKindOverEveryKind) {
  const std::vector<TokenTree> trees = one_of_each_kind();
  for (const TokenTree& from : trees) {
    const int kind = static_cast<int>(from.kind());
    TokenTree copy(from);
    EXPECT_EQ(copy, from) << kind;
    TokenTree moved(std::move(copy));
    EXPECT_EQ(moved, from) << kind;
    for (const TokenTree& over : trees) {
      const int was = static_cast<int>(over.kind());
      // The target is made afresh for each pair, which keeps the shared trees unchanged for later
      // rounds.
      TokenTree assigned = over;
      assigned = from;
      EXPECT_EQ(assigned, from) << kind << " over " << was;
      TokenTree target = over;
      TokenTree source = from;
      target = std::move(source);
      EXPECT_EQ(target, from) << kind << " moved over " << was;
    }
  }
}

// Assigning a child to the tree that owns it is the hard case: releasing the old group first would
// destroy the source before it is read.
TEST(TokenTree, AssignedFromItsOwnChildOrItself) {
  const std::vector<TokenTree> trees = one_of_each_kind();
  const TokenTree& group = trees[0];
  const TokenTree first = group.group()->stream[0];
  const TokenTree last = group.group()->stream[2];

  TokenTree copied = group;
  copied = copied.group()->stream[2];  // the group that held it is gone
  EXPECT_EQ(copied, last);

  TokenTree moved = group;
  // The same hazard by move: the child's contents must be taken out before its parent group is
  // released.
  moved = std::move(moved.group()->stream[0]);
  EXPECT_EQ(moved, first);

  TokenTree deep = group;
  // The source is two levels down, the literal inside the bracket group, so both enclosing groups
  // go away during the assignment.
  deep = std::move(deep.group()->stream[2].group()->stream[0]);
  EXPECT_EQ(deep, last.group()->stream[0]);

  for (const TokenTree& t : trees) {
    TokenTree self = t;
    TokenTree& alias = self;
    self = alias;
    EXPECT_EQ(self, t);
    // Self-move must leave the value intact, which is more than the standard library promises for
    // its own types in general.
    self = std::move(alias);
    EXPECT_EQ(self, t);
  }
}

TEST(TokenTree, EqualOnlyWithTheSameKindAndFields) {
  const std::vector<TokenTree> trees = one_of_each_kind();
  for (size_t i = 0; i < trees.size(); ++i) {
    for (size_t j = 0; j < trees.size(); ++j) {
      // Each tree equals itself and differs from the other three.
      EXPECT_EQ(trees[i] == trees[j], i == j) << i << " vs " << j;
    }
  }
  struct Case {
    const char* name;
    TokenTree a, b;
  };
  // The two sides of a row differ in one field, the one it is named after; a field left out takes
  // its default. A comparison that forgets that field would call the pair equal.
  const Case unequal[] = {
      {"raw flag", Ident{.text = "fn", .raw = true}, Ident{.text = "fn"}},
      {"ident span", Ident{.text = "a", .span = Span::host(1)}, Ident{.text = "a"}},
      {"located span", Ident{.text = "a", .span = Span::call_site_at(Span::host(1))},
       Ident{.text = "a", .span = Span::host(1)}},
      {"spacing", Punct{.ch = ':', .spacing = Spacing::kJoint}, Punct{.ch = ':'}},
      {"literal kind", Literal{.kind = LitKind::kFloat, .symbol = "1"},
       Literal{.kind = LitKind::kInteger, .symbol = "1"}},
      {"suffix", Literal{.symbol = "1", .suffix = "u8"}, Literal{.symbol = "1"}},
      {"hashes", Literal{.kind = LitKind::kStrRaw, .symbol = "x", .raw_hashes = 1},
       Literal{.kind = LitKind::kStrRaw, .symbol = "x", .raw_hashes = 2}},
      {"delimiter", Group{.delimiter = Delimiter::kNone}, Group{}},
      {"group close span", Group{.close = Span::host(3)}, Group{}},
  };
  for (const Case& c : unequal) EXPECT_NE(c.a, c.b) << c.name;
}

// Appending an lvalue stream copies its trees and leaves it usable, while appending an rvalue
// empties it.
TEST(TokenStream, AppendCopiesOrTakesEveryTree) {
  const std::vector<TokenTree> trees = one_of_each_kind();
  TokenStream source;
  for (const TokenTree& t : trees) source.push(t);
  TokenStream copied;
  copied.push(Punct{.ch = ';'});
  copied.append(source);
  ASSERT_EQ(copied.size(), trees.size() + 1);
  // Shifted by one because the semicolon was pushed first.
  for (size_t i = 0; i < trees.size(); ++i) EXPECT_EQ(copied[i + 1], trees[i]) << i;

  TokenStream taken;
  taken.append(std::move(copied));
  EXPECT_TRUE(copied.empty());
  EXPECT_EQ(taken.size(), trees.size() + 1);
  taken.append(std::move(source));
  EXPECT_TRUE(source.empty());
  // The 5 trees already taken plus 4 more make 9. Index 5 is therefore where the second batch
  // begins.
  EXPECT_EQ(taken.size(), 2 * trees.size() + 1);
  EXPECT_EQ(taken[trees.size() + 1], trees[0]);
}

// A borrowed stream reads the trees it views and never changes or frees
// them: every change first copies them into room of its own, under the
// sanitizers.
TEST(TokenStream, BorrowedTreesAreReadNeverChanged) {
  const std::vector<TokenTree> trees = one_of_each_kind();
  TokenStream source;
  for (const TokenTree& t : trees) source.push(t);
  // Gives each case a new view of the same source, so a change that wrote through a view would
  // show in the source afterwards. The source has to outlive these views.
  auto borrowed = [&] {
    TokenStream view;
    view.borrow(source.data(), source.size());
    return view;
  };
  struct Case {
    const char* name;
    void (*change)(TokenStream& view);
    size_t size;    // the view's size after the change
    size_t offset;  // where the borrowed trees' copies start in it
    size_t kept;    // how many of them are still there
  };
  // Reserving 2 is less than the 4 trees viewed and must not drop any. In the case that appends to
  // another stream, the semicolon comes first, so the size is 5 and the copies start at offset 1.
  const Case cases[] = {
      {"read only", [](TokenStream&) {}, 4, 0, 4},
      {"pushed onto", [](TokenStream& v) { v.push(Punct{.ch = ';'}); }, 5, 0, 4},
      {"reserved", [](TokenStream& v) { v.reserve(2); }, 4, 0, 4},
      {"truncated", [](TokenStream& v) { v.truncate(1); }, 1, 0, 1},
      {"truncated to nothing, then pushed onto",
       [](TokenStream& v) {
         v.truncate(0);
         v.push(Punct{.ch = ';'});
       },
       1, 0, 0},
      {"appended to another",
       [](TokenStream& v) {
         TokenStream other;
         other.push(Punct{.ch = ';'});
         other.append(std::move(v));
         v = std::move(other);
       },
       5, 1, 4},
      {"moved and assigned",
       [](TokenStream& v) {
         TokenStream moved(std::move(v));
         v = moved;
       },
       4, 0, 4},
  };
  for (const Case& c : cases) {
    TokenStream view = borrowed();
    c.change(view);
    // Fatal on mismatch, since the loop below indexes up to the expected count.
    ASSERT_EQ(view.size(), c.size) << c.name;
    for (size_t i = 0; i < c.kept; ++i) {
      EXPECT_EQ(view[c.offset + i], trees[i]) << c.name << " " << i;
    }
    // The lender must be whole after each change, whether the view was moved, truncated or merely
    // read.
    ASSERT_EQ(source.size(), trees.size()) << c.name;
    for (size_t i = 0; i < trees.size(); ++i) EXPECT_EQ(source[i], trees[i]) << c.name << " " << i;
  }
  // A copy owns its trees and outlives the borrowed ones.
  TokenStream copy;
  {
    TokenStream lent;
    for (const TokenTree& t : trees) lent.push(t);
    TokenStream view;
    view.borrow(lent.data(), lent.size());
    // Copying a view copies the trees themselves. Both the view and its lender are destroyed at
    // the closing brace, and the copy is read after that.
    copy = view;
  }
  ASSERT_EQ(copy.size(), trees.size());
  for (size_t i = 0; i < trees.size(); ++i) EXPECT_EQ(copy[i], trees[i]) << i;
}

// Text up to the inline size is kept in the value, longer text on the heap:
// copies, moves and assignments across the two, under the sanitizers.
TEST(Text, InlineAndHeapTextCopyMoveAndAssign) {
  // Lengths 23 and 24 stand on either side of the inline limit, so the pairs below cross between
  // inline and heap storage in both directions.
  const std::string texts[] = {"", "a", std::string(23, 'i'), std::string(24, 'h'),
                               std::string(100, 'x')};
  for (const std::string& from : texts) {
    const Text text(from);
    EXPECT_EQ(text.view(), from) << from.size();
    EXPECT_EQ(text.size(), from.size());
    Text copy = text;
    Text moved = std::move(copy);
    EXPECT_EQ(moved, std::string_view(from)) << from.size();
    // The source must end up empty for inline text too, where there is no heap block to hand over
    // and the length has to be reset explicitly.
    EXPECT_TRUE(copy.empty()) << from.size();
    for (const std::string& over : texts) {
      Text assigned(over);
      assigned = text;
      EXPECT_EQ(assigned.view(), from) << from.size() << " over " << over.size();
      Text target(over);
      Text source(from);
      target = std::move(source);
      EXPECT_EQ(target.view(), from) << from.size() << " moved over " << over.size();
    }
    Text self(from);
    Text& alias = self;
    self = alias;
    // Self-copy and self-move run in turn on one value, so text freed or cleared by either shows
    // in the check after them.
    self = std::move(alias);
    EXPECT_EQ(self.view(), from) << from.size();
  }
}

// The symbol is the text as written between the quotes, with escapes left alone; printing adds the
// prefix, hashes, quotes and suffix.
TEST(Literal, SourceOfEveryKind) {
  struct Case {
    Literal literal;
    std::string_view source;
  };
  // With two hashes the symbol a"#b prints as r##"a"#b"##, and its inner "# does not end the
  // literal. A suffix follows the closing quote, and an error literal is printed unchanged.
  const Case cases[] = {
      {{.kind = LitKind::kByte, .symbol = "\\n"}, "b'\\n'"},
      {{.kind = LitKind::kChar, .symbol = "x"}, "'x'"},
      {{.kind = LitKind::kInteger, .symbol = "0x1f", .suffix = "u8"}, "0x1fu8"},
      {{.kind = LitKind::kFloat, .symbol = "2.5", .suffix = "f32"}, "2.5f32"},
      {{.kind = LitKind::kStr, .symbol = "a\\\"b"}, "\"a\\\"b\""},
      {{.kind = LitKind::kStr, .symbol = "s", .suffix = "_x"}, "\"s\"_x"},
      {{.kind = LitKind::kStrRaw, .symbol = "a\"#b", .raw_hashes = 2}, "r##\"a\"#b\"##"},
      {{.kind = LitKind::kStrRaw, .symbol = "x", .raw_hashes = 0}, "r\"x\""},
      {{.kind = LitKind::kByteStr, .symbol = "ab"}, "b\"ab\""},
      {{.kind = LitKind::kByteStrRaw, .symbol = "ab", .raw_hashes = 1}, "br#\"ab\"#"},
      {{.kind = LitKind::kCStr, .symbol = "c"}, "c\"c\""},
      {{.kind = LitKind::kCStrRaw, .symbol = "c", .raw_hashes = 3}, "cr###\"c\"###"},
      {{.kind = LitKind::kErr, .symbol = "'unclosed"}, "'unclosed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(literal_source(c.literal), c.source) << c.source;
  }
}

TEST(TokenFacts, PunctuationAndRawWords) {
  // Looping over a view leaves out the terminating NUL that a loop over the bare literal would
  // include.
  for (char c : std::string_view("=<>!~+-*/%^&|@.,;:#$?'")) {
    EXPECT_TRUE(is_punct_char(c)) << c;
  }
  for (char c : std::string_view("`\\a_0 ([{\"")) EXPECT_FALSE(is_punct_char(c)) << c;
  for (std::string_view w : {"_", "self", "Self", "super", "crate", "$crate"}) {
    EXPECT_FALSE(can_be_raw(w)) << w;
  }
  // The match is on whole words: "selfish" may be raw although "self" may not.
  for (std::string_view w : {"fn", "type", "pub", "const", "r", "selfish"}) {
    EXPECT_TRUE(can_be_raw(w)) << w;
  }
}

}  // namespace
}  // namespace opforge::tokens
