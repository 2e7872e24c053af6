// Unicode classification used by the lexer and the identifier builder.
#pragma once

#include <cstddef>

#include "platform/support/str.h"

namespace opforge {

// Unicode XID_Start and XID_Continue, as Rust identifiers use them.
bool is_xid_start(char32_t cp);
bool is_xid_continue(char32_t cp);

// Whether `text` is an identifier or keyword as Rust writes one (without
// `r#`): `_` or an XID_Start character, then XID_Continue characters. ASCII,
// nearly every name there is, is checked without decoding.
bool is_identifier(Str text);

// Decodes the UTF-8 sequence at `text[i]` into `cp` and advances `i`.
// Returns false (and advances by one byte) on a malformed sequence.
bool decode_utf8(Str text, size_t& i, char32_t& cp);

// Writes the UTF-8 encoding of `cp` (a scalar value) to `out`, which has
// room for four bytes; returns its length.
size_t encode_utf8(char32_t cp, char* out);

// Appends the UTF-8 encoding of `cp` to `out` (a String or std::string).
template <class Out>
void append_utf8(Out& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, encode_utf8(cp, bytes));
}

// Unicode Grapheme_Extend: combining marks and the few other characters that
// attach to the one before them.
bool is_grapheme_extend(char32_t cp);

// Whether Rust's debug escaping prints `cp` as itself: everything except
// controls, format characters, separators other than the space, private
// use, surrogates and unassigned code points.
bool is_printable(char32_t cp);

}  // namespace opforge
