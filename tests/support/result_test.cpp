#include "platform/support/result.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "assign_cases.h"

namespace opforge {
namespace {

// Both alternatives own heap memory (past the short-string buffer), so a
// missed destructor leaks and a double one frees twice under the sanitizers.
using R = Result<std::string, std::string>;

const std::string kValue(40, 'v');
const std::string kError(40, 'e');

R make(bool ok) { return ok ? R(kValue) : R(Err(kError)); }

void expect_holds(const R& r, bool ok) {
  ASSERT_EQ(r.ok(), ok);
  if (ok) {
    EXPECT_EQ(r.value(), kValue);
  } else {
    EXPECT_EQ(r.error(), kError);
  }
}

TEST(Result, CopiesAndMovesEitherAlternative) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "value" : "error");
    const R source = make(ok);
    R copy(source);
    expect_holds(copy, ok);
    expect_holds(source, ok);
    R moved(std::move(copy));
    expect_holds(moved, ok);
  }
}

// Every pair of alternatives, by copy and by move: assignment across kinds
// destroys the old alternative and builds the new one in its storage.
TEST(Result, AssignsAcrossAlternatives) {
  for (bool from : {true, false}) {
    for (bool to : {true, false}) {
      SCOPED_TRACE(std::string(from ? "value" : "error") + " = " + (to ? "value" : "error"));
      testing::expect_assigns(
          make, [](const R& o, auto state) { expect_holds(o, state); }, from, to);

      R self = make(to);
      R& alias = self;
      self = alias;
      expect_holds(self, to);
      self = std::move(alias);
      expect_holds(self, to);
    }
  }
}

TEST(Result, TakesTheValueOrErrorOut) {
  std::string value = make(true).value();
  EXPECT_EQ(value, kValue);
  R error = make(false);
  std::string taken = std::move(error).error();
  EXPECT_EQ(taken, kError);
  EXPECT_FALSE(static_cast<bool>(error));
}

}  // namespace
}  // namespace opforge
