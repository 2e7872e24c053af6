#include "platform/support/one_of.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "assign_cases.h"

namespace opforge {
namespace {

// Each type owns heap memory, so a missed destructor leaks and a double one
// frees twice under the sanitizers; the contents show which type is read.
using Strings = std::vector<std::string>;
using O = OneOf<std::string, std::vector<int>, Strings>;

const std::string kText(40, 't');
const std::vector<int> kInts(30, 7);
const Strings kStrings(3, std::string(40, 's'));

// Replaces what `o` holds by the filled value of the type at `index`.
void fill(O& o, unsigned index) {
  switch (index) {
    case 0:
      o.emplace<std::string>() = kText;
      break;
    case 1:
      o.emplace<std::vector<int>>() = kInts;
      break;
    default:
      o.emplace<Strings>() = kStrings;
      break;
  }
}

O make(unsigned index) {
  O o;
  fill(o, index);
  return o;
}

void expect_holds(const O& o, unsigned index) {
  ASSERT_EQ(o.index(), index);
  EXPECT_EQ(o.get_if<std::string>() != nullptr, index == 0);
  EXPECT_EQ(o.get_if<std::vector<int>>() != nullptr, index == 1);
  EXPECT_EQ(o.get_if<Strings>() != nullptr, index == 2);
  if (index == 0) {
    EXPECT_EQ(*o.get_if<std::string>(), kText);
  } else if (index == 1) {
    EXPECT_EQ(*o.get_if<std::vector<int>>(), kInts);
  } else {
    EXPECT_EQ(*o.get_if<Strings>(), kStrings);
  }
}

TEST(OneOf, DefaultHoldsAnEmptyFirstType) {
  const O o;
  ASSERT_EQ(o.index(), 0u);
  EXPECT_EQ(*o.get_if<std::string>(), "");
}

TEST(OneOf, CopiesAndMovesEachType) {
  for (unsigned index : {0u, 1u, 2u}) {
    SCOPED_TRACE(index);
    const O source = make(index);
    O copy(source);
    expect_holds(copy, index);
    expect_holds(source, index);
    O moved(std::move(copy));
    expect_holds(moved, index);
  }
}

// Every pair of types, by copy, by move and by emplace: the old one is
// destroyed and the new one built in the same storage.
TEST(OneOf, ReplacesAcrossTypes) {
  for (unsigned from : {0u, 1u, 2u}) {
    for (unsigned to : {0u, 1u, 2u}) {
      SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
      testing::expect_assigns(
          make, [](const O& o, auto state) { expect_holds(o, state); }, from, to);

      O emplaced = make(from);
      fill(emplaced, to);
      expect_holds(emplaced, to);

      O self = make(to);
      O& alias = self;
      self = alias;
      expect_holds(self, to);
      self = std::move(alias);
      expect_holds(self, to);
    }
  }
}

// emplace gives a fresh value, also when the type held is the same.
TEST(OneOf, EmplaceStartsAfresh) {
  O o = make(2);
  EXPECT_TRUE(o.emplace<Strings>().empty());
  o.emplace<std::vector<int>>().push_back(1);
  EXPECT_TRUE(o.emplace<std::vector<int>>().empty());
  EXPECT_EQ(o.index(), 1u);
}

}  // namespace
}  // namespace opforge
