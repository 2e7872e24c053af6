#include "platform/stable/codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace opforge::stable {
namespace {

using testing::lex;
using testing::panic_message;
using tokens::Delimiter;
using tokens::Group;
using tokens::Ident;
using tokens::LitKind;
using tokens::Literal;
using tokens::Punct;
using tokens::Spacing;
using tokens::Span;
using tokens::TokenStream;
using tokens::TokenTree;

// Gives every span of `stream` a host number, 1, 2, ... in reading order, as
// the shim does.
void number_spans(TokenStream& stream, uint32_t& next) {
  for (TokenTree& tree : stream) {
    if (Group* g = tree.group()) {
      g->open = Span::host(next++);
      g->close = Span::host(next++);
      g->entire = Span::host(next++);
      number_spans(g->stream, next);
    } else if (Punct* p = tree.punct()) {
      p->span = Span::host(next++);
    } else if (Ident* i = tree.ident()) {
      i->span = Span::host(next++);
    } else {
      tree.literal()->span = Span::host(next++);
    }
  }
}

TokenStream numbered(std::string_view source) {
  TokenStream stream = lex(source);
  uint32_t next = 1;
  number_spans(stream, next);
  return stream;
}

TEST(StableCodec, LiteralText) {
  struct Case {
    std::string_view text;
    LitKind kind;
    std::string_view symbol;
    std::string_view suffix = "";
    uint8_t hashes = 0;
  };
  const Case cases[] = {
      {.text = "b'a'", .kind = LitKind::kByte, .symbol = "a"},
      {.text = "b'\\''", .kind = LitKind::kByte, .symbol = "\\'"},
      {.text = "'\\u{e9}'", .kind = LitKind::kChar, .symbol = "\\u{e9}"},
      {.text = "'\xc3\xa9'", .kind = LitKind::kChar, .symbol = "\xc3\xa9"},
      {.text = "\"a\\\"b\\\\\"", .kind = LitKind::kStr, .symbol = "a\\\"b\\\\"},
      {.text = "\"x\"_tag", .kind = LitKind::kStr, .symbol = "x", .suffix = "_tag"},
      {.text = "b\"\\x00\"", .kind = LitKind::kByteStr, .symbol = "\\x00"},
      {.text = "c\"hi\"", .kind = LitKind::kCStr, .symbol = "hi"},
      {.text = "r\"a\\\"", .kind = LitKind::kStrRaw, .symbol = "a\\"},
      {.text = "r##\"a\"#b\"##", .kind = LitKind::kStrRaw, .symbol = "a\"#b", .hashes = 2},
      {.text = "br#\"x\"#", .kind = LitKind::kByteStrRaw, .symbol = "x", .hashes = 1},
      {.text = "cr\"y\"", .kind = LitKind::kCStrRaw, .symbol = "y"},
      {.text = "1", .kind = LitKind::kInteger, .symbol = "1"},
      {.text = "1_000u64", .kind = LitKind::kInteger, .symbol = "1_000", .suffix = "u64"},
      {.text = "0x1f", .kind = LitKind::kInteger, .symbol = "0x1f"},
      {.text = "0xffu32", .kind = LitKind::kInteger, .symbol = "0xff", .suffix = "u32"},
      {.text = "0b1010_u8", .kind = LitKind::kInteger, .symbol = "0b1010_", .suffix = "u8"},
      {.text = "1f32", .kind = LitKind::kInteger, .symbol = "1", .suffix = "f32"},
      {.text = "-7i8", .kind = LitKind::kInteger, .symbol = "-7", .suffix = "i8"},
      {.text = "1.0", .kind = LitKind::kFloat, .symbol = "1.0"},
      {.text = "1.", .kind = LitKind::kFloat, .symbol = "1."},
      {.text = "1e3", .kind = LitKind::kFloat, .symbol = "1e3"},
      {.text = "2.5E-3f64", .kind = LitKind::kFloat, .symbol = "2.5E-3", .suffix = "f64"},
      // Not literals the splitter knows: kept whole, so they travel back as they came.
      {.text = "\"open", .kind = LitKind::kErr, .symbol = "\"open"},
      {.text = "r#\"open\"", .kind = LitKind::kErr, .symbol = "r#\"open\""},
      {.text = "true", .kind = LitKind::kErr, .symbol = "true"},
  };
  for (const Case& c : cases) {
    Literal l = literal_from_text(c.text, Span::host(9));
    EXPECT_EQ(l.kind, c.kind) << c.text;
    EXPECT_EQ(l.symbol, c.symbol) << c.text;
    EXPECT_EQ(l.suffix, c.suffix) << c.text;
    EXPECT_EQ(l.raw_hashes, c.hashes) << c.text;
    EXPECT_EQ(l.span, Span::host(9)) << c.text;
    EXPECT_EQ(tokens::literal_source(l), c.text) << c.text;
  }
}

TEST(StableCodec, RoundTrip) {
  struct Case {
    const char* name;
    TokenStream stream;
  };
  TokenStream invisible;
  invisible.push(Group{.delimiter = Delimiter::kNone,
                       .stream = numbered("u8"),
                       .open = Span::host(1),
                       .close = Span::host(2),
                       .entire = Span::host(3)});
  TokenStream call_site;
  call_site.push(Ident{.text = "impl"});
  call_site.push(Punct{.ch = ':', .spacing = Spacing::kJoint});
  const Case cases[] = {
      {"empty", {}},
      {"generic struct",
       numbered("pub struct P<'a, T: Add<Output = T>, const N: usize = 3> where T: 'a "
                "{ x: &'a [T; N], y: (T,) }")},
      {"raw identifiers", numbered("struct r#type { r#fn: r#u8 }")},
      {"literals", numbered("enum E { A = 1u8, B = 0x2, C = b'c' as u8 } #[doc = r\"d\"] x!(\"s\", 1.5)")},
      {"empty groups", numbered("struct S {} struct T(); x![]")},
      {"invisible group", std::move(invisible)},
      {"call-site spans", std::move(call_site)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(encode(c.stream)), c.stream) << c.name;
  }
}

TEST(StableCodec, DeepNestingNeedsNoRecursion) {
  // Nested parentheses around `x`, every span the call site.
  auto nested = [](size_t depth) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < depth; ++i) {
      bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    bytes.insert(bytes.end(), {2, 0, 1, 0, 0, 0, 'x', 0, 0, 0, 0});
    bytes.insert(bytes.end(), depth + 1, 4);
    return bytes;
  };
  // Past the library's nesting limit the message is refused as it is read.
  for (size_t depth : {tokens::kMaxNesting + 1, size_t{100000}}) {
    EXPECT_EQ(panic_message([&] { decode(nested(depth)); }),
              "too deeply nested: more than 256 levels of delimiters")
        << depth;
  }
  std::vector<uint8_t> bytes = nested(tokens::kMaxNesting);
  TokenStream stream = decode(bytes);
  EXPECT_EQ(encode(stream), bytes);
  // Freed level by level, outermost last, so the destructors do not recurse
  // as deep either.
  while (!stream.empty() && stream[0].group() != nullptr) {
    TokenStream inner = std::move(stream[0].group()->stream);
    stream = std::move(inner);
  }
}

TEST(StableCodec, Bytes) {
  // The layout shim.rs reads and writes: `r#x +: (1u8)` with spans 1...
  TokenStream stream = numbered("r#x +: (1u8)");
  stream[1].punct()->spacing = Spacing::kJoint;
  std::vector<uint8_t> want = {
      2, 1, 1, 0, 0, 0, 'x', 1, 0, 0, 0,                // ident, raw, "x", span 1
      1, '+', 1, 2, 0, 0, 0,                            // punct '+', joint, span 2
      1, ':', 0, 3, 0, 0, 0,                            // punct ':', alone, span 3
      0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0,          // group (), spans 4 5 6
      3, 3, 0, 0, 0, '1', 'u', '8', 7, 0, 0, 0,         // literal "1u8", span 7
      4,                                                // end of the group
      4,                                                // end of the stream
  };
  EXPECT_EQ(encode(stream), want);
  EXPECT_EQ(decode(want), stream);
}

TEST(StableCodec, MalformedInputPanics) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"nothing", {}, "unexpected end"},
      {"no end", {1, '+', 0, 0, 0, 0, 0}, "unexpected end"},
      {"unclosed group", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}, "unexpected end"},
      {"bad tag", {7}, "bad tree tag"},
      {"bad delimiter", {0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4}, "bad delimiter"},
      {"bad spacing", {1, '+', 2, 0, 0, 0, 0, 4}, "bad spacing"},
      {"bad raw flag", {2, 2, 1, 0, 0, 0, 'x', 0, 0, 0, 0, 4}, "bad raw flag"},
      {"text past the end", {3, 9, 0, 0, 0, '1'}, "text runs past the end"},
      {"trailing bytes", {4, 4}, "bytes after the end of the stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(panic_message([&] { decode(c.bytes); }),
              std::string("malformed token stream from the stable bridge: ") + c.message)
        << c.name;
  }
}

}  // namespace
}  // namespace opforge::stable
