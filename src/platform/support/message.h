// Text helpers for messages: the "{}" fill of message templates and Rust's
// debug rendering of a string.
#pragma once

#include "platform/support/str.h"
#include "platform/support/string.h"

namespace opforge {

// Replaces the first "{}" in `templ` with `arg`. Templates stay verbatim at
// their call sites, so grepping a message finds the code that raises it.
String fill(Str templ, Str arg);

// Rust's debug escaping of text: `"` and `\` escaped, line breaks, other
// control characters, combining marks and invisible characters written as
// escape sequences; `'` too when `escape_single_quote` (as `char::escape_debug`
// does, which the compiler applies to doc comments). Malformed UTF-8 comes
// out as U+FFFD.
String escape_debug(Str text, bool escape_single_quote = false);

// Rust's `{:?}` of a string: quoted, with `"` and `\` escaped, and line
// breaks and other control characters written as escape sequences.
String debug_str(Str text);

// `text` with every trailing `suffix` removed, repeatedly.
Str trim_end_matches(Str text, Str suffix);

// Unicode lower case of UTF-8 text (ASCII fast path).
String to_lower(Str text);

}  // namespace opforge
