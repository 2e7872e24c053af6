/*
 * Checks that literal_from_text splits the source text of a literal into kind, symbol, suffix and
 * count of raw hashes, and that tokens::literal_source joins these parts into the same text again.
 * One table drives it: a row's text is split, the parts are compared with the row, and the rebuilt
 * text is compared with the one the row began with.
 */
#include "platform/stable/codec.h"

#include <gtest/gtest.h>

#include <string>


namespace opforge::stable {
namespace {

using tokens::LitKind;
using tokens::Literal;
using tokens::Span;

TEST(StableCodec, LiteralText) {
  struct Case {
    std::string_view text;
    LitKind kind;
    std::string_view symbol;
    // Where a number ends depends on its base: in 0x1f the f is a digit, so there is no suffix,
    // while 1f32 splits into 1 and f32 and stays an integer.
    std::string_view suffix = "";
    // Counted on one side only. In r##"a"#b"## the inner quote has one hash after it, too few to
    // close a text opened with two.
    uint8_t hashes = 0;
  };
  const Case cases[] = {
      {.text = "b'a'", .kind = LitKind::kByte, .symbol = "a"},
      {.text = "b'\\''", .kind = LitKind::kByte, .symbol = "\\'"},
      {.text = "'\\u{e9}'", .kind = LitKind::kChar, .symbol = "\\u{e9}"},
      {.text = "'\xc3\xa9'", .kind = LitKind::kChar, .symbol = "\xc3\xa9"},
      {.text = "\"a\\\"b\\\\\"", .kind = LitKind::kStr, .symbol = "a\\\"b\\\\"},
      {.text = "\"x\"_tag", .kind = LitKind::kStr, .symbol = "x", .suffix = "_tag"},
      {.text = "b\"\\x00\"", .kind = LitKind::kByteStr, .symbol = "\\x00"},
      {.text = "c\"hi\"", .kind = LitKind::kCStr, .symbol = "hi"},
      {.text = "r\"a\\\"", .kind = LitKind::kStrRaw, .symbol = "a\\"},
      {.text = "r##\"a\"#b\"##", .kind = LitKind::kStrRaw, .symbol = "a\"#b", .hashes = 2},
      {.text = "br#\"x\"#", .kind = LitKind::kByteStrRaw, .symbol = "x", .hashes = 1},
      {.text = "cr\"y\"", .kind = LitKind::kCStrRaw, .symbol = "y"},
      {.text = "1", .kind = LitKind::kInteger, .symbol = "1"},
      {.text = "1_000u64", .kind = LitKind::kInteger, .symbol = "1_000", .suffix = "u64"},
      {.text = "0x1f", .kind = LitKind::kInteger, .symbol = "0x1f"},
      {.text = "0xffu32", .kind = LitKind::kInteger, .symbol = "0xff", .suffix = "u32"},
      {.text = "0b1010_u8", .kind = LitKind::kInteger, .symbol = "0b1010_", .suffix = "u8"},
      {.text = "1f32", .kind = LitKind::kInteger, .symbol = "1", .suffix = "f32"},
      {.text = "-7i8", .kind = LitKind::kInteger, .symbol = "-7", .suffix = "i8"},
      {.text = "1.0", .kind = LitKind::kFloat, .symbol = "1.0"},
      {.text = "1.", .kind = LitKind::kFloat, .symbol = "1."},
      {.text = "1e3", .kind = LitKind::kFloat, .symbol = "1e3"},
      {.text = "2.5E-3f64", .kind = LitKind::kFloat, .symbol = "2.5E-3", .suffix = "f64"},
      // Not literals the splitter knows: kept whole, so they travel back as they came.
      {.text = "\"open", .kind = LitKind::kErr, .symbol = "\"open"},
      {.text = "r#\"open\"", .kind = LitKind::kErr, .symbol = "r#\"open\""},
      {.text = "true", .kind = LitKind::kErr, .symbol = "true"},
  };
  for (const Case& c : cases) {
    Literal l = literal_from_text(c.text, Span::host(9));
    EXPECT_EQ(l.kind, c.kind) << c.text;
    EXPECT_EQ(l.symbol, c.symbol) << c.text;
    EXPECT_EQ(l.suffix, c.suffix) << c.text;
    EXPECT_EQ(l.raw_hashes, c.hashes) << c.text;
    EXPECT_EQ(l.span, Span::host(9)) << c.text;
    // Holds for kErr rows too, whose symbol is the whole text.
    EXPECT_EQ(tokens::literal_source(l), c.text) << c.text;
  }
}

}  // namespace
}  // namespace opforge::stable
