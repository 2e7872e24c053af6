// Panics: the one way a derive reports failure. A panic is a C++ exception
// carrying the message the user will see; only the host glue catches it.
#pragma once

// std::exception is complete wherever std::bad_alloc, its derived class, is:
// <new> gives it without the rest of <exception> (exception_ptr, nested
// exceptions), which the library does not use.
#include <new>
#include <utility>

#include "platform/support/string.h"

namespace opforge {

// The exception behind every panic. `message()` is the exact text reported.
class Panic : public std::exception {
 public:
  explicit Panic(String message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const String& message() const noexcept { return message_; }

 private:
  String message_;
};

// Stops the current derive call with `message`.
[[noreturn]] void panic(String message);

}  // namespace opforge

// A broken internal invariant. It panics rather than aborting: aborting would
// take the whole compiler down with us.
#define OPFORGE_CHECK(cond)                                                \
  do {                                                                     \
    if (!(cond)) ::opforge::panic("internal error: check failed: " #cond); \
  } while (false)
