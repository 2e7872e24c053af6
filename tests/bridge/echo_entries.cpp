// Entry points for the bridge tests, in place of the real derives: each
// returns its input followed by a few tokens of its own, so every token and
// span of the input can be checked on the way back. A marker word at the
// start of the input picks a failure instead.
#include <new>
#include <stdexcept>

#include "lib.h"
#include "platform/support/panic.h"

namespace opforge {

namespace {

tokens::TokenStream echo(tokens::TokenStream input) {
  if (!input.empty()) {
    const tokens::TokenTree& first = input[0];
    if (first.is_keyword("panic_now")) panic("echo: \"quoted\" panic");
    if (first.is_keyword("throw_std")) throw std::runtime_error("a std::exception");
    if (first.is_keyword("throw_int")) throw 42;
    if (first.is_keyword("throw_alloc")) throw std::bad_alloc();
    if (first.is_keyword("bad_ident")) {
      tokens::TokenStream out;
      out.push(tokens::Ident{.text = "1abc"});
      return out;
    }
    if (first.is_keyword("bad_punct")) {
      tokens::TokenStream out;
      out.push(tokens::Punct{.ch = '`'});
      return out;
    }
    if (first.is_keyword("nothing")) return {};
  }
  // `added ( ; ) { }`, all with the call site.
  tokens::TokenStream semi;
  semi.push(tokens::Punct{.ch = ';'});
  input.push(tokens::Ident{.text = "added"});
  input.push(tokens::Group{.delimiter = tokens::Delimiter::kParenthesis, .stream = semi});
  input.push(tokens::Group{.delimiter = tokens::Delimiter::kBrace});
  return input;
}

}  // namespace

namespace flat {
#define OPFORGE_DERIVE(Trait, entry, family, doc)                \
  void entry(const tokens::TokenStream& input, Expansion& out) { \
    out.tokens.append_kept(echo(input));                         \
  }
#include "derives.def"
#undef OPFORGE_DERIVE
}  // namespace flat

}  // namespace opforge
