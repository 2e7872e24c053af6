// Rust text through the lexer, the parser and every derive. Whatever the
// text, each step answers: the lexer with tokens or a lexing error, each
// derive with an impl or a panic. Anything else (another exception, a
// sanitizer report, a crash, a hang) is a finding. An impl must print as
// text that lexes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib.h"
#include "platform/support/panic.h"
#include "platform/text/lexer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return -1;
  std::string_view source(reinterpret_cast<const char*>(data), size);
  auto lexed = opforge::text::lex(source);
  if (!lexed) return 0;
  const opforge::tokens::TokenStream& input = lexed.value();
  // What the printer writes must lex again. (After a space: printed tokens
  // that start with `#!` would otherwise be read as a shebang line.)
  auto again = opforge::text::lex(" " + opforge::text::to_string(input));
  if (!again) std::abort();

  for (const opforge::DeriveEntry& derive : opforge::kDerives) {
    try {
      opforge::tokens::TokenStream output = derive.entry(input);
      if (!opforge::text::lex(opforge::text::to_string(output))) std::abort();
    } catch (const opforge::Panic&) {
      // A panic is an answer.
    }
  }
  return 0;
}
