// Rust source text to tokens, and tokens back to text. Used by the tests and
// the expand tool; the compiler path never lexes text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/support/result.h"
#include "platform/tokens/token_stream.h"

namespace opforge::text {

// A lexing error: a message and the 1-based line and column it points at.
struct LexError {
  std::string message;
  uint32_t line = 0;
  uint32_t column = 0;

  // "line:column: message"
  std::string to_string() const;
};

// Lexes `source` as rustc does for a procedural macro: comments skipped, doc
// comments turned into `#[doc = "..."]` attributes (the text escaped as by
// Rust's `escape_debug`), punctuation marked
// joined when another punctuation character follows it directly. Every
// token gets a synthetic span with its line and column.
Result<tokens::TokenStream, LexError> lex(std::string_view source);

// Prints tokens as Rust source: trees separated by one space, except after
// a joined punctuation character; `(..)` and `[..]` tight, `{ .. }` padded,
// invisible groups printed as their contents.
std::string to_string(const tokens::TokenStream& stream);
std::string to_string(const tokens::TokenTree& tree);

// A literal as it is written in source (see the token model).
using tokens::literal_source;

}  // namespace opforge::text
