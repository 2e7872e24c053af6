// Helpers shared by the unit tests: items from Rust text, and a panic
// matcher that compares the whole message.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/support/panic.h"
#include "platform/syntax/parse.h"
#include "platform/text/lexer.h"

namespace opforge::testing {

// Lexes `source`, failing the test on a lexing error.
inline tokens::TokenStream lex(std::string_view source) {
  auto lexed = text::lex(source);
  if (!lexed) {
    ADD_FAILURE() << "lexing failed: " << lexed.error().to_string() << "\n" << source;
    return {};
  }
  return std::move(lexed).value();
}

// Parses `source` as an item, failing the test on a parse error.
inline syntax::InputItem parse(std::string_view source) {
  auto parsed = syntax::parse_item(lex(source));
  if (!parsed) {
    ADD_FAILURE() << "parse failed: " << parsed.error().debug() << "\n" << source;
    return syntax::InputItem{};
  }
  return std::move(parsed).value();
}

// The message of the panic `f` raises, or "<no panic>".
template <class F>
std::string panic_message(F&& f) {
  try {
    f();
  } catch (const Panic& p) {
    return p.message();
  }
  return "<no panic>";
}

}  // namespace opforge::testing
