// Unicode classification used by the lexer and the identifier builder.
#pragma once

#include <cstddef>
#include <string_view>

namespace opforge {

// Unicode XID_Start and XID_Continue, as Rust identifiers use them.
bool is_xid_start(char32_t cp);
bool is_xid_continue(char32_t cp);

// Decodes the UTF-8 sequence at `text[i]` into `cp` and advances `i`.
// Returns false (and advances by one byte) on a malformed sequence.
bool decode_utf8(std::string_view text, size_t& i, char32_t& cp);

}  // namespace opforge
