#include "platform/support/optional.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "assign_cases.h"

namespace opforge {
namespace {

// The value owns heap memory, so a missed destructor leaks and a double
// one frees twice under the sanitizers.
using O = Optional<std::string>;

const std::string kFirst(40, 'a');
const std::string kSecond(40, 'b');

void expect_holds(const O& o, const std::string* value) {
  ASSERT_EQ(o.has_value(), value != nullptr);
  ASSERT_EQ(static_cast<bool>(o), value != nullptr);
  if (value != nullptr) {
    EXPECT_EQ(*o, *value);
    EXPECT_EQ(o->size(), value->size());
  }
}

// Every pair of states (empty, holding one value, holding another), by
// copy, by move, and from a value: what was held ends, the new one is built.
TEST(Optional, AssignsAcrossStates) {
  const std::string* states[] = {nullptr, &kFirst, &kSecond};
  const auto make = [](const std::string* value) { return value ? O(*value) : O(kNone); };
  for (const std::string* from : states) {
    for (const std::string* to : states) {
      SCOPED_TRACE(std::string(from ? from->substr(0, 1) : "-") + " = " +
                   (to ? to->substr(0, 1) : "-"));
      testing::expect_assigns(
          make, [](const O& o, auto state) { expect_holds(o, state); }, from, to);

      O built(make(to));
      expect_holds(built, to);

      if (to != nullptr) {
        O assigned = make(from);
        assigned = *to;
        expect_holds(assigned, to);
        O taken = make(from);
        std::string text = *to;
        taken = std::move(text);
        expect_holds(taken, to);
      }
    }
  }
}

// Assigning an Optional or its value to itself keeps the value.
TEST(Optional, AssignsItself) {
  O o(kFirst);
  O& alias = o;
  o = alias;
  expect_holds(o, &kFirst);
  o = std::move(alias);
  expect_holds(o, &kFirst);
  o = *o;
  expect_holds(o, &kFirst);
}

TEST(Optional, EmplacesAndResets) {
  O o;
  expect_holds(o, nullptr);
  EXPECT_EQ(o.emplace(kFirst), kFirst);
  expect_holds(o, &kFirst);
  o.emplace(40, 'b');
  expect_holds(o, &kSecond);
  o.reset();
  expect_holds(o, nullptr);
  o.reset();
  expect_holds(o, nullptr);
}

TEST(Optional, ComparesStateThenValue) {
  EXPECT_TRUE(O() == O());
  EXPECT_FALSE(O() == O(kFirst));
  EXPECT_TRUE(O(kFirst) == O(kFirst));
  EXPECT_FALSE(O(kFirst) == O(kSecond));
}

// A value copied as bytes gives an Optional copied as bytes, so that the
// structs holding one (the parsed tokens) copy as plain values.
struct Mark {
  char ch = 0;
  int at = 0;
  friend bool operator==(const Mark&, const Mark&) = default;
};

TEST(Optional, OfBytesIsBytes) {
  static_assert(std::is_trivially_copyable_v<Optional<Mark>>);
  static_assert(!std::is_trivially_copyable_v<O>);
  Optional<Mark> m;
  EXPECT_FALSE(m.has_value());
  m = Mark{.ch = ',', .at = 3};
  const Optional<Mark> copy = m;
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->ch, ',');
  EXPECT_TRUE(copy == m);
  m.emplace();
  EXPECT_EQ(m->at, 0);
  EXPECT_FALSE(copy == m);
  m.reset();
  EXPECT_FALSE(m);
  EXPECT_TRUE(m == Optional<Mark>(kNone));
}

}  // namespace
}  // namespace opforge
