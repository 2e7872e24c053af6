#include "platform/support/pod_vector.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

#include "platform/support/inline_stack.h"

namespace opforge {
namespace {

struct Pos {
  const void* stream;
  size_t index;
};

// Growth keeps every element, also when the value pushed is an element of
// the vector itself and the push is the one that moves the storage.
TEST(PodVector, GrowsKeepingElements) {
  PodVector<Pos> v;
  v.push_back({nullptr, 0});
  for (size_t i = 1; i < 1000; ++i) {
    v.push_back(v.back());
    v.back().index = i;
  }
  ASSERT_EQ(v.size(), 1000u);
  for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].index, i) << i;
  while (v.size() > 1) v.pop_back();
  EXPECT_EQ(v.back().index, 0u);
  v.clear();
  EXPECT_TRUE(v.empty());
}

TEST(PodVector, CopiesAndMovesOwnTheirElements) {
  PodVector<int> a{1, 2, 3};
  PodVector<int> b = a;
  b[0] = 10;
  EXPECT_EQ(a[0], 1);
  a = b;
  EXPECT_EQ(a[0], 10);
  const PodVector<int>& same = a;
  a = same;  // assigning itself keeps the elements
  EXPECT_EQ(a.size(), 3u);
  PodVector<int> c = std::move(a);
  EXPECT_TRUE(a.empty());
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[2], 3);
  c = std::move(b);
  EXPECT_EQ(c[0], 10);
  int sum = 0;
  for (int x : c) sum += x;
  EXPECT_EQ(sum, 15);
}

TEST(PodVector, SizedConstructionAndResize) {
  PodVector<unsigned> filled(5, 7u);
  ASSERT_EQ(filled.size(), 5u);
  EXPECT_EQ(filled[4], 7u);
  PodVector<Pos> v;
  v.push_back({&v, 9});
  v.resize(40);
  ASSERT_EQ(v.size(), 40u);
  EXPECT_EQ(v[0].index, 9u);
  EXPECT_EQ(v[39].stream, nullptr);
  EXPECT_EQ(v[39].index, 0u);
}

// InlineStack moves to the heap past its inline entries, keeping them.
TEST(PodVector, InlineStackSpills) {
  InlineStack<size_t, 4> stack;
  for (size_t i = 0; i < 100; ++i) stack.push(i);
  ASSERT_EQ(stack.size(), 100u);
  for (size_t i = 100; i > 0; --i) {
    EXPECT_EQ(stack.back(), i - 1);
    stack.pop();
  }
  EXPECT_TRUE(stack.empty());
}

}  // namespace
}  // namespace opforge
