/*
 * Exercises the flat form of a token stream, in which a group is a run of entries between an open
 * and a close entry. Trees are appended and rebuilt, runs of entries are copied within the same
 * stream, and kept text is read back after much growth. Comparison is against the original trees,
 * the printed text or separately owned strings.
 */
#include "platform/tokens/flat_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/text/lexer.h"
#include "test_support.h"

namespace opforge::tokens {
namespace {

using testing::lex;

TEST(FlatStream, TreesComeBackAsTheyWent) {
  struct Case {
    const char* name;
    TokenStream trees;
  };
  // Built by hand so that each span has its own number, 1 to 8; a span lost or swapped on the way
  // makes the comparison fail.
  TokenStream spans;
  spans.push(Group{.delimiter = Delimiter::kNone,
                   .stream = lex("a"),
                   .open = Span::host(1),
                   .close = Span::host(2),
                   .entire = Span::host(3)});
  spans.push(Literal{.kind = LitKind::kStrRaw,
                     .symbol = std::string(30, 'x'),
                     .suffix = "suffix",
                     .raw_hashes = 2,
                     .span = Span::call_site_at(Span::host(4))});
  spans.push(Ident{.text = "r", .raw = true, .span = Span::host(5)});
  spans.push(Group{.delimiter = Delimiter::kBracket, .open = Span::host(6),
                   .close = Span::host(7), .entire = Span::host(8)});
  const Case cases[] = {
      {.name = "empty", .trees = {}},
      {.name = "nested and empty groups",
       .trees = lex("struct S<T: ::a::B<'x>> { f: [u8; 3], g: (), h: ((((x)))) }")},
      {.name = "every delimiter, literals", .trees = lex("{ [ ( 1u8 2.5 b'x' \"s\" ) ] } #")},
      {.name = "spans, suffixes, raw identifiers, invisible groups", .trees = spans},
  };
  for (const Case& c : cases) {
    FlatStream flat;
    flat.append(c.trees);
    EXPECT_TRUE(flat.to_stream() == c.trees) << c.name;
  }
}

TEST(FlatStream, CopiedRunsKeepTheirGroups) {
  FlatStream flat;
  flat.append_kept(lex("x (a [b] c) y"));
  // Entries 1 to 8 are the parenthesised group, open to close.
  ASSERT_EQ(flat[1].kind, FlatToken::Kind::kOpen);
  // An open entry's size is the distance to its close, so the close sits at 1 + size. This is
  // checked first because the copy below relies on it.
  ASSERT_EQ(flat[1 + flat[1].size].kind, FlatToken::Kind::kClose);
  // The arguments are a first index and an end index, not a count: 2 + size is one past the close.
  // The next call copies entry 0 alone, the x.
  flat.append_copy(1, 2 + flat[1].size);
  flat.append_copy(0, 1);
  EXPECT_EQ(text::to_string(flat.to_stream()), "x (a [b] c) y (a [b] c) x");
}

TEST(FlatStream, KeptTextOutlivesGrowth) {
  FlatStream flat;
  std::vector<std::pair<std::string_view, std::string>> kept;
  for (int i = 0; i < 3000; ++i) {
    // Now and then longer than a block of text, and joined from parts.
    const std::string text = std::string(i % 997 == 0 ? 2000 : 5, 'a' + i % 26) + std::to_string(i);
    // The two parts are temporary strings that die with this statement, so the view returned by
    // keep has to point at text the stream holds itself.
    kept.emplace_back(flat.keep({text.substr(0, 2), text.substr(2)}), text);
    flat.push_ident(kept.back().first, false, Span::call_site());
  }
  // Runs only after the last insertion, so a view that was valid when made but broken by later
  // growth is caught.
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].first, kept[i].second) << i;
    EXPECT_EQ(flat[i].text_view(), kept[i].second) << i;
  }
}

}  // namespace
}  // namespace opforge::tokens
