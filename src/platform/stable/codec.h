// The flat encoding of token trees that crosses the C interface between the
// library and the Rust shim the stable bridge compiles. The shim walks the
// compiler's token streams with the stable `proc_macro` API and writes them
// in this form; the answer comes back in the same form.
//
//   stream  = tree* END
//   tree    = GROUP delimiter:u8 open:u32 close:u32 entire:u32 stream
//           | PUNCT char:u8 joint:u8 span:u32
//           | IDENT raw:u8 text:str span:u32
//           | LITERAL text:str span:u32
//   str     = length:u32 utf-8 bytes
//
// Tags are one byte: GROUP 0, PUNCT 1, IDENT 2, LITERAL 3, END 4. Numbers
// are little-endian. A group's trees follow its header inline, closed by
// END; the whole message is one stream and nothing after it. The delimiter
// is 0 parenthesis, 1 brace, 2 bracket, 3 none. An identifier's text never
// holds `r#`; a literal travels as its source text (`b"a"`, `1u8`, `r#"x"#`).
//
// Spans stay on the Rust side, in a table; a span here is 0 for the call
// site, or n for the table's n-th entry (1-based). In the answer, n with
// the top bit set (kLocatedBit) stands for the call site located at entry
// n: `Span::call_site().located_at(entry)`.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tokens/token_stream.h"

namespace opforge::stable {

enum class Tag : uint8_t { kGroup = 0, kPunct = 1, kIdent = 2, kLiteral = 3, kEnd = 4 };

inline constexpr uint32_t kLocatedBit = 0x8000'0000u;

// Reads a message from the shim. Span n becomes Span::host(n), 0 the call
// site. Panics on malformed bytes, naming what was wrong.
tokens::TokenStream decode(std::span<const uint8_t> bytes);

// Writes `stream` for the shim. Host spans keep their number; call-site
// and synthetic spans become 0. The stable API sets only a group's entire
// span (its delimiters take that one), so the shim reads `entire` alone.
std::vector<uint8_t> encode(const tokens::TokenStream& stream);

// Splits a literal's source text into the token model's kind, symbol and
// suffix. Text that is no literal the splitter knows becomes kErr with the
// whole text as its symbol, so it still travels back unchanged. The inverse
// is tokens::literal_source.
tokens::Literal literal_from_text(std::string_view text, tokens::Span span);

}  // namespace opforge::stable
