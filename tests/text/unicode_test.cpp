/*
 * Compares Unicode classification and UTF-8 coding with tables of chosen code points and byte
 * sequences. Two tests run a pair of predicates over each row. The third decodes a sequence,
 * checks where the index stops, then encodes the result and compares it with the input bytes. The
 * expectations are the non-fatal kind and carry the row's name, so one run reports all the rows
 * that fail.
 */
#include "platform/support/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace opforge {
namespace {

// In this table a code point that may start an identifier may also continue one. The reverse does
// not hold: digits, combining marks and the middle dot continue without starting.
TEST(Unicode, IdentifierClasses) {
  struct Case {
    const char* name;
    // Wide enough for values outside Unicode, which the predicates have to reject rather than
    // index with: the last row is 0x110000, one past the largest code point.
    char32_t cp;
    bool start;
    bool cont;
  };
  const Case cases[] = {
      {.name = "a", .cp = 'a', .start = true, .cont = true},
      {.name = "Z", .cp = 'Z', .start = true, .cont = true},
      {.name = "digit", .cp = '7', .start = false, .cont = true},
      // `_` continues identifiers but does not start one by itself in Unicode;
      // the lexer admits it as a start separately.
      {.name = "underscore", .cp = '_', .start = false, .cont = true},
      {.name = "dollar", .cp = '$', .start = false, .cont = false},
      {.name = "space", .cp = ' ', .start = false, .cont = false},
      {.name = "DEL", .cp = 0x7F, .start = false, .cont = false},
      {.name = "feminine ordinal", .cp = 0xAA, .start = true, .cont = true},
      {.name = "middle dot", .cp = 0xB7, .start = false, .cont = true},
      {.name = "multiplication sign", .cp = 0xD7, .start = false, .cont = false},
      {.name = "e acute", .cp = 0xE9, .start = true, .cont = true},
      {.name = "combining grave", .cp = 0x300, .start = false, .cont = true},
      {.name = "Greek delta", .cp = 0x3B4, .start = true, .cont = true},
      {.name = "Cyrillic zhe", .cp = 0x436, .start = true, .cont = true},
      {.name = "Armenian ayb", .cp = 0x531, .start = true, .cont = true},
      {.name = "Hebrew alef", .cp = 0x5D0, .start = true, .cont = true},
      {.name = "Arabic alef", .cp = 0x627, .start = true, .cont = true},
      {.name = "Arabic-Indic digit", .cp = 0x661, .start = false, .cont = true},
      {.name = "Devanagari ka", .cp = 0x915, .start = true, .cont = true},
      {.name = "Devanagari vowel sign", .cp = 0x93F, .start = false, .cont = true},
      {.name = "Hiragana a", .cp = 0x3042, .start = true, .cont = true},
      {.name = "Katakana a", .cp = 0x30A2, .start = true, .cont = true},
      {.name = "CJK ideograph", .cp = 0x5B57, .start = true, .cont = true},
      {.name = "Hangul syllable", .cp = 0xAC00, .start = true, .cont = true},
      {.name = "CJK extension B", .cp = 0x20000, .start = true, .cont = true},
      {.name = "CJK extension H", .cp = 0x31350, .start = true, .cont = true},
      {.name = "em dash", .cp = 0x2014, .start = false, .cont = false},
      {.name = "euro sign", .cp = 0x20AC, .start = false, .cont = false},
      {.name = "zero width space", .cp = 0x200B, .start = false, .cont = false},
      {.name = "emoji", .cp = 0x1F600, .start = false, .cont = false},
      {.name = "private use", .cp = 0xE000, .start = false, .cont = false},
      {.name = "last code point", .cp = 0x10FFFF, .start = false, .cont = false},
      {.name = "past the range", .cp = 0x110000, .start = false, .cont = false},
  };
  for (const Case& c : cases) {
    // Both predicates are asked about the same code point, so a row such as '7' (false, true)
    // catches an implementation that answers one from the other's data.
    EXPECT_EQ(is_xid_start(c.cp), c.start) << c.name;
    EXPECT_EQ(is_xid_continue(c.cp), c.cont) << c.name;
  }
}

// The two properties are independent, and the rows cover the four combinations: space is only
// printable, tab is neither, the combining diaeresis is both, and the zero width non-joiner only
// extends.
TEST(Unicode, DebugEscapeClasses) {
  struct Case {
    const char* name;
    char32_t cp;
    bool printable;
    bool extend;
  };
  // Neighbours can differ here. U+200C extends a grapheme while U+200D does not, and the ASCII
  // space is printable while the no-break space is not, so whole ranges cannot be given one
  // answer.
  const Case cases[] = {
      {.name = "space", .cp = ' ', .printable = true, .extend = false},
      {.name = "tab", .cp = '\t', .printable = false, .extend = false},
      {.name = "C1 control", .cp = 0x85, .printable = false, .extend = false},
      {.name = "no-break space", .cp = 0xA0, .printable = false, .extend = false},
      {.name = "u umlaut", .cp = 0xFC, .printable = true, .extend = false},
      {.name = "combining diaeresis", .cp = 0x308, .printable = true, .extend = true},
      {.name = "zero width joiner", .cp = 0x200D, .printable = false, .extend = false},
      {.name = "zero width non-joiner", .cp = 0x200C, .printable = false, .extend = true},
      {.name = "line separator", .cp = 0x2028, .printable = false, .extend = false},
      {.name = "byte order mark", .cp = 0xFEFF, .printable = false, .extend = false},
      {.name = "emoji", .cp = 0x1F600, .printable = true, .extend = false},
      {.name = "variation selector", .cp = 0xFE0F, .printable = true, .extend = true},
      {.name = "unassigned", .cp = 0x378, .printable = false, .extend = false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_printable(c.cp), c.printable) << c.name;
    EXPECT_EQ(is_grapheme_extend(c.cp), c.extend) << c.name;
  }
}

// Malformed input must be refused without skipping ahead. The failing rows expect an advance of
// one byte, even for the five-byte sequence, so a caller can try again at the following byte.
TEST(Unicode, DecodeUtf8) {
  struct Case {
    const char* name;
    std::string_view bytes;
    bool ok;
    // Failing rows hold 0 here, but the loop does not compare it.
    char32_t cp;  // when ok
    // The sequence length on success and 1 on failure.
    size_t next;  // index after the call
  };
  // C3 A9 gives the bits 00011 and 101001, together 0xE9. C0 AF would give 0x2F, a slash that fits
  // in one byte, so it is overlong. ED A0 80 would give the surrogate 0xD800, and F4 90 80 80
  // would give 0x110000. The NUL row passes a length because a view made from a plain literal
  // would stop at the zero and be empty.
  const Case cases[] = {
      {.name = "ASCII", .bytes = "a", .ok = true, .cp = 'a', .next = 1},
      {.name = "NUL", .bytes = std::string_view("\0", 1), .ok = true, .cp = 0, .next = 1},
      {.name = "two bytes", .bytes = "\xC3\xA9", .ok = true, .cp = 0xE9, .next = 2},
      {.name = "three bytes", .bytes = "\xE5\xAD\x97", .ok = true, .cp = 0x5B57, .next = 3},
      {.name = "four bytes", .bytes = "\xF0\x9F\x98\x80", .ok = true, .cp = 0x1F600, .next = 4},
      {.name = "largest", .bytes = "\xF4\x8F\xBF\xBF", .ok = true, .cp = 0x10FFFF, .next = 4},
      {.name = "lone continuation", .bytes = "\x80", .ok = false, .cp = 0, .next = 1},
      {.name = "overlong slash", .bytes = "\xC0\xAF", .ok = false, .cp = 0, .next = 1},
      {.name = "overlong three", .bytes = "\xE0\x80\xAF", .ok = false, .cp = 0, .next = 1},
      {.name = "overlong four", .bytes = "\xF0\x8F\xBF\xBF", .ok = false, .cp = 0, .next = 1},
      {.name = "surrogate", .bytes = "\xED\xA0\x80", .ok = false, .cp = 0, .next = 1},
      {.name = "past U+10FFFF", .bytes = "\xF4\x90\x80\x80", .ok = false, .cp = 0, .next = 1},
      {.name = "five-byte lead", .bytes = "\xF8\x88\x80\x80\x80", .ok = false, .cp = 0, .next = 1},
      {.name = "truncated", .bytes = "\xE5\xAD", .ok = false, .cp = 0, .next = 1},
      {.name = "bad continuation", .bytes = "\xC3\x28", .ok = false, .cp = 0, .next = 1},
  };
  for (const Case& c : cases) {
    // Passed by reference and moved by the decoder. Starting at 0 for each row makes the final
    // index equal the number of bytes consumed.
    size_t i = 0;
    char32_t cp = 0;
    EXPECT_EQ(decode_utf8(c.bytes, i, cp), c.ok) << c.name;
    EXPECT_EQ(i, c.next) << c.name;
    if (c.ok) {
      EXPECT_EQ(cp, c.cp) << c.name;
      std::string encoded;
      // Valid UTF-8 has one encoding per code point, so the round trip must give back the same
      // bytes. The string is new for each row because the encoder appends.
      append_utf8(encoded, cp);
      EXPECT_EQ(encoded, c.bytes) << c.name;
    }
  }
}

}  // namespace
}  // namespace opforge
