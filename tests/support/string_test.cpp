/*
 * Checks the owned string type and the decimal formatter by building values, changing them and
 * comparing the result with a plain expected text. The string tests lean on one helper that
 * compares view, size and C string together, so an edit that leaves one of the three stale fails.
 * The cases centre on arguments that alias the string's own buffer, on moved-from and empty
 * strings, and on mixing with standard strings.
 */
#include "platform/support/string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace opforge {
namespace {

// The text always ends in a NUL that c_str() shows, whatever built it.
void expect_text(const String& s, std::string_view want, const char* name) {
  EXPECT_EQ(s.view(), want) << name;
  EXPECT_EQ(s.size(), want.size()) << name;
  // strlen stops at the first NUL, so this fails if the terminator is missing or misplaced; want
  // itself must hold no NUL.
  EXPECT_EQ(std::strlen(s.c_str()), want.size()) << name;
}

TEST(String, BuiltGrownAndCleared) {
  String s;
  expect_text(s, "", "empty");
  std::string want;
  for (int i = 0; i < 100; ++i) {
    s += static_cast<char>('a' + i % 26);
    want += static_cast<char>('a' + i % 26);
  }
  expect_text(s, want, "grown a character at a time");
  s.clear();
  expect_text(s, "", "cleared");
  s.append(3, '#').append("ab");
  expect_text(s, "###ab", "count and text");
  s.assign("x");
  expect_text(s, "x", "assigned");
}

TEST(String, AppendsItsOwnText) {
  // The appended view lies in the buffer that the growth replaces.
  String s("abc");
  // Each pass doubles the length, so six passes take 3 characters to 3 * 64 = 192.
  for (int i = 0; i < 6; ++i) s.append(s.view());
  std::string want = "abc";
  for (int i = 0; i < 6; ++i) want += want;
  expect_text(s, want, "doubled six times");
}

TEST(String, AssignsAViewOfItsOwnText) {
  struct Case {
    const char* name;
    size_t first, count;
    const char* want;
  };
  const Case cases[] = {{"the whole text", 0, 3, "abc"},
                        {"its front", 0, 2, "ab"},
                        {"its back", 1, 2, "bc"},
                        {"nothing at its end", 3, 0, ""}};
  for (const Case& c : cases) {
    String s("abc");
    // Source and destination overlap here: for "its back", "bc" at offset 1 has to end up at
    // offset 0 with the terminator after it.
    s.assign(s.view().substr(c.first, c.count));
    expect_text(s, c.want, c.name);
  }
}

// An index equal to size() is valid and reads the NUL, even on a string that never held text.
TEST(String, IndexesUpToItsTerminator) {
  const String empty;
  EXPECT_EQ(empty[0], '\0');
  const String s("ab");
  EXPECT_EQ(s[1], 'b');
  EXPECT_EQ(s[2], '\0');
}

TEST(String, CopiesMovesAndStandardStrings) {
  String a("héllo");
  String b = a;
  String c = std::move(a);
  expect_text(b, "héllo", "copy");
  expect_text(c, "héllo", "moved to");
  expect_text(a, "", "moved from");
  b = c;
  String& same = b;
  b = same;
  expect_text(b, "héllo", "assigned, and to itself");

  const std::string standard = "from std";
  const String from(standard);
  const std::string back = from;
  EXPECT_EQ(back, "from std");
  EXPECT_EQ(from, standard);
  EXPECT_EQ("`" + from + '`', "`from std`");
  EXPECT_EQ(String("a") + String("b") + "c" + std::string_view("d"), "abcd");
}

TEST(Decimal, Digits) {
  struct Case {
    std::uint64_t value;
    const char* text;
  };
  // The ends of the range: zero still gives one digit, and the largest 64-bit value needs 20.
  const Case cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {4096, "4096"},
                        {UINT64_MAX, "18446744073709551615"}};
  for (const Case& c : cases) EXPECT_EQ(Decimal(c.value).view(), c.text) << c.text;
}

}  // namespace
}  // namespace opforge
