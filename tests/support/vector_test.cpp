#include "platform/support/vector.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace opforge {
namespace {

// Growth moves every element, also when the value pushed is an element of
// the vector itself and the push is the one that moves the storage.
TEST(Vector, GrowsKeepingElements) {
  Vector<std::string> v;
  v.push_back(std::string(40, 'a'));
  for (size_t i = 1; i < 300; ++i) {
    v.push_back(v.back());
    v.back()[0] = static_cast<char>('a' + i % 26);
  }
  ASSERT_EQ(v.size(), 300u);
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(v[i].size(), 40u) << i;
    EXPECT_EQ(v[i][0], static_cast<char>('a' + i % 26)) << i;
  }
  std::string& made = v.emplace_back();
  EXPECT_TRUE(made.empty());
  v.pop_back();
  EXPECT_EQ(v.size(), 300u);
}

TEST(Vector, CopiesAndMovesOwnTheirElements) {
  Vector<std::string> a;
  a.push_back("one");
  a.push_back("two");
  Vector<std::string> b = a;
  b[0] = "changed";
  EXPECT_EQ(a[0], "one");
  a = b;
  EXPECT_EQ(a.front(), "changed");
  Vector<std::string> c = std::move(a);
  EXPECT_TRUE(a.empty());
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c.back(), "two");
  c = std::move(b);
  EXPECT_EQ(c.size(), 2u);
  c.clear();
  EXPECT_TRUE(c.empty());
}

// A copy that fails midway ends what it had copied: every element made is
// ended once.
struct Counted {
  static inline int live = 0;
  static inline int copies_left = 0;
  Counted() { ++live; }
  Counted(const Counted&) {
    if (copies_left-- == 0) throw std::runtime_error("copy");
    ++live;
  }
  Counted(Counted&&) noexcept { ++live; }
  ~Counted() { --live; }
};

TEST(Vector, FailedCopyEndsWhatItMade) {
  {
    Vector<Counted> v;
    for (int i = 0; i < 10; ++i) v.emplace_back();
    EXPECT_EQ(Counted::live, 10);
    Counted::copies_left = 4;
    EXPECT_THROW(Vector<Counted>{v}, std::runtime_error);
    EXPECT_EQ(Counted::live, 10);
  }
  EXPECT_EQ(Counted::live, 0);
}

}  // namespace
}  // namespace opforge
