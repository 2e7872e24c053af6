/*
 * Errors start with one message and combining only appends, so the first message stays the
 * earliest and debug() picks its form by count.
 */
#include "platform/syntax/error.h"

#include "platform/support/message.h"

namespace opforge::syntax {

Error::Error(String text, tokens::Span span) { messages_.push_back({std::move(text), span}); }

void Error::combine(Error other) {
  // `other` is a separate object, so appending cannot disturb this loop.
  for (ErrorMessage& m : other.messages_) messages_.push_back(std::move(m));
}

String Error::debug() const {
  String out = "Error(";
  if (messages_.size() == 1) {
    out += debug_str(messages_[0].text);
  } else {
    out += '[';
    for (size_t i = 0; i < messages_.size(); ++i) {
      if (i > 0) out += ", ";
      out += debug_str(messages_[i].text);
    }
    out += ']';
  }
  out += ')';
  return out;
}

}  // namespace opforge::syntax
