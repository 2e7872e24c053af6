// Parse errors: values, not panics. The entry points turn them into the
// panic text of a failed unwrap.
#pragma once

#include "platform/support/string.h"
#include "platform/support/vector.h"
#include "platform/tokens/token_stream.h"

namespace opforge::syntax {

// One message with the span it points at.
struct ErrorMessage {
  String text;
  tokens::Span span;
};

// One or more messages, in order.
class Error {
 public:
  Error(String text, tokens::Span span);

  void combine(Error other);
  const Vector<ErrorMessage>& messages() const { return messages_; }

  // Rust's debug rendering of the error: `Error("msg")` for one message,
  // `Error(["a", "b"])` for several. Spans are not part of it.
  String debug() const;

 private:
  Vector<ErrorMessage> messages_;
};

}  // namespace opforge::syntax
