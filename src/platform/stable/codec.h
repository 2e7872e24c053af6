// Literal text as the stable `proc_macro` API gives it (`Literal`'s
// Display: `b"a"`, `1u8`, `r#"x"#`), split into the token model's parts.
#pragma once

#include <cstdint>

#include "platform/support/str.h"
#include "platform/tokens/token_stream.h"

namespace opforge::stable {

// Splits a literal's source text into the token model's kind, symbol and
// suffix. Text that is no literal the splitter knows becomes kErr with the
// whole text as its symbol, so it still travels back unchanged. The inverse
// is tokens::literal_source.
tokens::Literal literal_from_text(Str text, tokens::Span span);

}  // namespace opforge::stable
