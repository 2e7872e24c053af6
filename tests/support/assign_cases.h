// What every owning type of the support layer must get right when one value
// is assigned over another: from the state `from` to the state `to`, by copy
// (the source kept) and by move. `make(state)` builds a value in a state;
// `expect_holds(value, state)` checks one.
#pragma once

#include <utility>

namespace opforge::testing {

template <class State, class Make, class Expect>
void expect_assigns(Make make, Expect expect_holds, State from, State to) {
  using T = decltype(make(from));
  T copied = make(from);
  const T source = make(to);
  copied = source;
  expect_holds(copied, to);
  expect_holds(source, to);

  T moved = make(from);
  T other = make(to);
  moved = std::move(other);
  expect_holds(moved, to);
}

}  // namespace opforge::testing
