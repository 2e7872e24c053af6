/*
 * Checks the text helpers behind messages: debug_str quotes and escapes a text, fill puts a word
 * in place of {}, trim_end_matches cuts a repeated ending, and to_lower handles letters beyond
 * ASCII.
 */
#include "platform/support/message.h"

#include <gtest/gtest.h>

namespace opforge {
namespace {

TEST(Message, DebugStr) {
  struct Case {
    const char* name;
    std::string_view text;
    const char* debug;
  };
  // The control row passes its length, 3, because its first byte is a NUL that would otherwise end
  // the text at once.
  const Case cases[] = {
      {"plain", "expected type", "\"expected type\""},
      {"quote and backslash", "found `\"a\\b\"`", "\"found `\\\"a\\\\b\\\"`\""},
      {"line breaks and tab", "a\nb\r\tc", "\"a\\nb\\r\\tc\""},
      {"nul and controls", std::string_view("\0\x01\x7f", 3), "\"\\0\\u{1}\\u{7f}\""},
      {"non-ASCII kept", "größe Δ", "\"größe Δ\""},
      {"combining mark escaped", "e\xCC\x81", "\"e\\u{301}\""},
      {"not UTF-8", "a\xff", "\"a\xEF\xBF\xBD\""},
      {"single quote kept", "'a", "\"'a\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_str(c.text), c.debug) << c.name;
  }
}

TEST(Message, FillTrimAndLowerCase) {
  EXPECT_EQ(fill("Unit structs cannot use derive({})", "Add"), "Unit structs cannot use derive(Add)");
  EXPECT_EQ(fill("Cannot {}() unit variants", "bitxor"), "Cannot bitxor() unit variants");
  // Both endings go, not just the last one.
  EXPECT_EQ(trim_end_matches("AddSelfSelf", "Self"), "Add");
  EXPECT_EQ(trim_end_matches("BitAndAssign", "Assign"), "BitAnd");
  EXPECT_EQ(trim_end_matches("Assign", "Assign"), "");
  EXPECT_EQ(to_lower("BitXor"), "bitxor");
  // A sigma at the end of a word becomes σ like the others, not the final form ς.
  EXPECT_EQ(to_lower("ÄÖÜ ΣΑΣ Ж"), "äöü σασ ж");
}

}  // namespace
}  // namespace opforge
