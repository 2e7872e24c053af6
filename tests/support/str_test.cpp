#include "platform/support/str.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/support/pod_vector.h"
#include "platform/support/slice.h"
#include "platform/support/string.h"
#include "platform/tokens/token_stream.h"

namespace opforge {
namespace {

// The library's tables of words are built and compared while compiling.
static_assert(Str("impl").size() == 4 && Str("impl") == "impl" && Str("impl") != "impls");
static_assert(Str("where").substr(2) == "ere" && Str("").empty());

TEST(Str, Substr) {
  struct Case {
    const char* name;
    std::size_t at, count;
    std::string_view want;
  };
  constexpr Case cases[] = {
      {.name = "all", .at = 0, .count = Str::npos, .want = "abc"},
      {.name = "middle", .at = 1, .count = 1, .want = "b"},
      {.name = "count past the end", .at = 1, .count = 10, .want = "bc"},
      {.name = "at the end", .at = 3, .count = Str::npos, .want = ""},
      {.name = "past the end", .at = 4, .count = 1, .want = ""},
  };
  const Str text = "abc";
  for (const Case& c : cases) {
    const Str got = text.substr(c.at, c.count);
    EXPECT_EQ(got, c.want) << c.name;
    // A view into the text, never a copy; at the end it points at the end.
    EXPECT_EQ(got.data(), text.data() + (c.at < 3 ? c.at : 3)) << c.name;
  }
}

TEST(Str, ComparesSizesAndBytes) {
  struct Case {
    Str a, b;
    bool equal;
  };
  const Case cases[] = {
      {.a = "ab", .b = "abc", .equal = false},
      {.a = "abc", .b = "ab", .equal = false},
      {.a = "abc", .b = "abd", .equal = false},
      {.a = Str("a\0b", 3), .b = Str("a\0c", 3), .equal = false},
      {.a = Str("a\0b", 3), .b = "a", .equal = false},
      {.a = "abc", .b = "abc", .equal = true},
      {.a = Str(), .b = "", .equal = true},
      {.a = Str("xyz", 0), .b = Str(), .equal = true},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.a) + " == " + std::string(c.b);
    EXPECT_EQ(c.a == c.b, c.equal) << name;
    EXPECT_EQ(c.a != c.b, !c.equal) << name;
    EXPECT_EQ(c.a.starts_with(c.b), std::string_view(c.a).starts_with(std::string_view(c.b)))
        << name;
  }
}

TEST(Str, EmptyViews) {
  const Str none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_EQ(none.substr(0), "");
  EXPECT_EQ(none.find(""), 0u);
  EXPECT_EQ(none.find("a"), Str::npos);
  EXPECT_TRUE(none.starts_with(""));
  EXPECT_EQ(none, "");
  EXPECT_EQ(std::string_view(none), "");
  EXPECT_EQ(std::string(none), "");
  EXPECT_EQ(String(none), "");
}

TEST(Str, FindAndTrim) {
  const Str text = "r#{}{}";
  EXPECT_EQ(text.find("{}"), 2u);
  EXPECT_EQ(text.find("{}", 3), 4u);
  EXPECT_EQ(text.find("{}", 5), Str::npos);
  EXPECT_EQ(text.find("{}x"), Str::npos);
  EXPECT_EQ(text.find("r#{}{}!"), Str::npos);  // longer than the text
  EXPECT_EQ(text.find("", 6), 6u);
  EXPECT_EQ(text.find("", 7), Str::npos);

  Str name = text;
  ASSERT_TRUE(name.starts_with("r#"));
  name.remove_prefix(2);
  name.remove_suffix(2);
  EXPECT_EQ(name, "{}");
  EXPECT_EQ(name[1], '}');
}

// Each way between the library's texts and the standard ones, and the
// comparisons between them, whichever side is which.
TEST(Str, StandardStrings) {
  const std::string_view view = "Add";
  const std::string owned = "Add";
  const Str from_view = view;
  const Str from_owned = owned;
  EXPECT_EQ(from_view.data(), view.data());
  EXPECT_EQ(from_owned.data(), owned.data());

  const std::string_view back = from_view;
  const std::string copied = from_view;
  EXPECT_EQ(back.data(), view.data());
  EXPECT_EQ(copied, "Add");
  std::string joined = "derive(";
  joined += from_view;
  joined += ')';
  EXPECT_EQ(joined, "derive(Add)");

  EXPECT_TRUE(from_view == view && view == from_view);
  EXPECT_TRUE(from_view == owned && owned == from_view);
  EXPECT_TRUE(from_view != std::string_view("Sub") && std::string_view("Ad") != from_view);
  EXPECT_EQ(::testing::PrintToString(Str("a b")), "a b");

  // The owned texts view and convert the same ways.
  const String string = from_view;
  const tokens::Text text = from_view;
  EXPECT_TRUE(Str(string) == view && Str(text) == owned);
  EXPECT_TRUE(string == view && view == string && text == view && view == text);
  EXPECT_EQ(std::string_view(string), "Add");
  EXPECT_EQ(std::string(text), "Add");
}

TEST(Slice, ViewsWhatHoldsValues) {
  PodVector<int> values{1, 2, 3};
  const Slice<int> all = values;
  all[0] = 10;  // a view: the vector's element changes
  EXPECT_EQ(values[0], 10);
  const Slice<const int> read = all;
  int sum = 0;
  for (int v : read) sum += v;
  EXPECT_EQ(sum, 15);
  const int fixed[] = {4, 5};
  EXPECT_EQ(Slice<const int>(fixed).size(), 2u);
  EXPECT_TRUE(Slice<const int>().empty());

  // Only a qualification conversion of the element type: a Slice of a base
  // never views an array of a derived type, whose elements lie further apart.
  struct Base {
    int a;
  };
  struct Derived : Base {
    int b;
  };
  static_assert(!std::is_constructible_v<Slice<const Base>, PodVector<Derived>&>);
  static_assert(!std::is_constructible_v<Slice<int>, const PodVector<int>&>);
  static_assert(std::is_constructible_v<Slice<const int>, const PodVector<int>&>);
}

}  // namespace
}  // namespace opforge
