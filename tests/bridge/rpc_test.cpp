/*
 * Pins down the bytes that requests and token trees take on the bridge, without loading a library.
 * Trees and method tags go through a Writer onto a buffer from the fake host, and the result is
 * compared with bytes spelled out by hand. Reading goes the other way, through a Reader over a
 * plain byte vector that has to outlive it. Broken input and tokens the encoder refuses must end
 * in a Panic whose whole text is compared, so rewording a message means changing these tables too.
 */
#include "platform/bridge/rpc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "platform/bridge/buffer.h"
#include "platform/support/panic.h"

namespace opforge::bridge {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using tokens::Delimiter;
using tokens::Group;
using tokens::Ident;
using tokens::LitKind;
using tokens::Literal;
using tokens::Punct;
using tokens::Span;
using tokens::Spacing;
using tokens::TokenTree;

// The handle the encoder writes for a span that was left at its default. It has the same value as
// FakeHost::kCallSite, and the expected bytes in TreeBytes are built from it.
constexpr uint32_t kCallSite = 2;

// Runs `write` on a fresh host-style buffer and returns the bytes.
template <class Write>
std::vector<uint8_t> written(Write write) {
  // The Writer appends through this variable, so data and len have to be read from it after the
  // write. Growing may have replaced the storage by then.
  Buffer buffer = fake::new_buffer();
  Writer out(buffer);
  try {
    write(out);
  } catch (...) {
    // A refused token panics in the middle of a write. The buffer has no destructor to rely on
    // here, so it is dropped by hand before the panic goes on to the test; otherwise the
    // live_buffers() count checked at the end would stay above zero.
    fake::drop_buffer(buffer);
    throw;
  }
  // Copies the bytes out before the drop, because the vector must not point into storage that is
  // about to be freed.
  std::vector<uint8_t> result(buffer.data, buffer.data + buffer.len);
  fake::drop_buffer(buffer);
  return result;
}

std::vector<uint8_t> encoded(const TokenTree& tree, StreamHandle stream) {
  // The tree's own stream is not written. A group is represented by the separate handle `stream`,
  // as a host would know it.
  return written([&](Writer& out) { encode_tree(out, tree, stream, SpanTable(kCallSite)); });
}

TEST(BridgeRpc, MethodTagsMatchTheHost) {
  // The tag bytes each protocol's host reads, and the way back.
  struct Case {
    Method method;
    // One byte per method, counted through a single list.
    std::vector<uint8_t> flat;     // rustc 1.95 to 1.97
    // Two bytes: first the group the method belongs to, then its number within that group.
    // ts_concat_trees is {1, 7}, and the span methods share the first byte 3.
    std::vector<uint8_t> grouped;  // rustc 1.85 to 1.87; empty: not there
  };
  const Case cases[] = {
      {Method::injected_env_var, {0}, {0, 1}},
      {Method::ts_drop, {5}, {1, 0}},
      {Method::ts_clone, {6}, {1, 1}},
      {Method::ts_is_empty, {7}, {1, 2}},
      {Method::ts_from_str, {9}, {1, 4}},
      {Method::ts_to_string, {10}, {1, 5}},
      {Method::ts_concat_trees, {12}, {1, 7}},
      {Method::ts_into_trees, {14}, {1, 9}},
      {Method::span_debug, {15}, {3, 0}},
      {Method::span_column, {22}, {3, 8}},
      {Method::span_file, {23}, {}},
      {Method::span_join, {25}, {3, 9}},
      {Method::symbol_normalize_and_validate_ident, {31}, {4, 0}},
  };
  for (const Case& c : cases) {
    const std::string name(method_name(c.method));
    for (auto [id, want] : {std::pair{ProtocolId::flat, c.flat},
                            std::pair{ProtocolId::grouped, c.grouped}}) {
      const Protocol& p = protocol(id);
      if (want.empty()) {
        // A method the protocol lacks must panic when it is written, before a request could be
        // sent with a wrong tag. span_file takes this path under the grouped protocol, and there
        // are no bytes to read back, hence the `continue`.
        EXPECT_THAT([&] { written([&](Writer& out) { out.method(p, c.method); }); },
                    ThrowsMessage<Panic>(StrEq("internal error: this compiler's bridge has no "
                                               "method `" + name + "`")))
            << name;
        continue;
      }
      EXPECT_EQ(written([&](Writer& out) { out.method(p, c.method); }), want)
          << p.name << " " << name;
      // Reads the expected bytes and not the written ones, so an error made the same way in both
      // directions still shows.
      Reader in({want.data(), want.size()});
      EXPECT_EQ(in.method(p), c.method) << p.name << " " << name;
      EXPECT_TRUE(in.at_end()) << p.name << " " << name;
    }
  }
  EXPECT_EQ(method_name(Method::ts_concat_trees), "ts_concat_trees");
}

TEST(BridgeRpc, UnknownMethodTagsPanic) {
  struct Case {
    ProtocolId protocol;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  // The bad tags sit right at the edges: flat 32 follows 31, and grouped {1, 10} follows {1, 9}.
  // Group 2 is refused although 1 and 3 exist, so a range check on the first byte would not be
  // enough. A lone {1} is a valid group with its second byte missing, which counts as truncation
  // and not as a bad tag.
  const Case cases[] = {
      {ProtocolId::flat, {32}, "malformed message: bad method tag"},
      {ProtocolId::flat, {}, "malformed message from the compiler: truncated byte"},
      {ProtocolId::grouped, {1, 10}, "malformed message: bad method tag"},
      {ProtocolId::grouped, {2, 0}, "malformed message: bad method tag"},
      {ProtocolId::grouped, {5, 0}, "malformed message: bad method tag"},
      {ProtocolId::grouped, {1}, "malformed message from the compiler: truncated byte"},
  };
  for (const Case& c : cases) {
    Reader in({c.bytes.data(), c.bytes.size()});
    EXPECT_THAT([&] { in.method(protocol(c.protocol)); }, ThrowsMessage<Panic>(StrEq(c.message)))
        << protocol(c.protocol).name << " " << c.bytes.size();
  }
}

TEST(BridgeRpc, ProtocolRows) {
  // The build picks the row of its rustc's release: the ranges must not
  // overlap, or a release would have two.
  for (size_t i = 0; i < std::size(kProtocols); ++i) {
    // Both ends belong to the row, so a row for a single release has first equal to last.
    EXPECT_LE(kProtocols[i].first, kProtocols[i].last) << kProtocols[i].name;
    if (i > 0) {
      // The strict comparison needs the rows in ascending order and refuses a shared end. Gaps
      // between rows are allowed.
      EXPECT_LT(kProtocols[i - 1].last, kProtocols[i].first) << kProtocols[i].name;
    }
  }
}

TEST(BridgeRpc, TreeBytes) {
  // Handles are four bytes, lowest first: 7 becomes 7, 0, 0, 0.
  auto le32 = [](uint32_t v) {
    return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  };
  auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // String lengths take eight bytes, lowest first. This helper fills just the first one, so it
  // serves texts of up to 255 bytes.
  auto len = [](uint8_t n) { return std::vector<uint8_t>{n, 0, 0, 0, 0, 0, 0, 0}; };
  struct Case {
    const char* name;
    TokenTree tree;
    StreamHandle stream;
    std::vector<uint8_t> bytes;
  };
  // The first byte tells the kind of tree: 0 group, 1 punct, 2 ident, 3 literal. An optional value
  // starts with 0 when present and 1 when absent, so the suffix `u8` is 0, a length of 2 and the
  // text, while a missing suffix is a single 1. The hash count follows the literal kind for raw
  // strings; the integer has no such byte. A group ends with its open, close and entire spans, in
  // that order.
  const Case cases[] = {
      {.name = "joint punct",
       .tree = Punct{.ch = ':', .spacing = Spacing::kJoint, .span = Span::host(5)},
       .stream = kNoStream,
       .bytes = cat({{1, ':', 1}, le32(5)})},
      {.name = "raw ident",
       .tree = Ident{.text = "type", .raw = true, .span = Span::host(9)},
       .stream = kNoStream,
       .bytes = cat({{2}, len(4), {'t', 'y', 'p', 'e', 1}, le32(9)})},
      {.name = "new ident gets the call site",
       .tree = Ident{.text = "x"},
       .stream = kNoStream,
       .bytes = cat({{2}, len(1), {'x', 0}, le32(kCallSite)})},
      {.name = "raw string with hashes, no suffix",
       .tree = Literal{.kind = LitKind::kStrRaw, .symbol = "a", .raw_hashes = 2,
                       .span = Span::host(3)},
       .stream = kNoStream,
       .bytes = cat({{3, 5, 2}, len(1), {'a', 1}, le32(3)})},
      {.name = "suffixed integer",
       .tree = Literal{.kind = LitKind::kInteger, .symbol = "1", .suffix = "u8",
                       .span = Span::host(4)},
       .stream = kNoStream,
       .bytes = cat({{3, 2}, len(1), {'1', 0}, len(2), {'u', '8'}, le32(4)})},
      {.name = "empty brace group is None",
       .tree = Group{.delimiter = Delimiter::kBrace},
       .stream = kNoStream,
       .bytes = cat({{0, 1, 1}, le32(kCallSite), le32(kCallSite), le32(kCallSite)})},
      {.name = "bracket group with a stream",
       .tree = Group{.delimiter = Delimiter::kBracket, .open = Span::host(10),
                     .close = Span::host(11), .entire = Span::host(12)},
       .stream = 7,
       .bytes = cat({{0, 2, 0}, le32(7), le32(10), le32(11), le32(12)})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encoded(c.tree, c.stream), c.bytes) << c.name;
  }
}

TEST(BridgeRpc, TreeRoundTrip) {
  struct Case {
    const char* name;
    TokenTree tree;
    StreamHandle stream;
  };
  // The hash count is nonzero just for raw kinds. For the others it is not sent, so a nonzero
  // count could not come back.
  auto lit = [](LitKind kind, const char* symbol, const char* suffix, uint8_t hashes) {
    return Literal{.kind = kind, .symbol = symbol, .suffix = suffix, .raw_hashes = hashes,
                   .span = Span::host(40)};
  };
  // Spans are given as host handles because a default span goes out as handle 2, and the decoder
  // could not tell it from a real handle 2.
  const Case cases[] = {
      {"alone punct", Punct{.ch = '+', .span = Span::host(1)}, kNoStream},
      {"joint quote", Punct{.ch = '\'', .spacing = Spacing::kJoint, .span = Span::host(2)},
       kNoStream},
      {"ident", Ident{.text = "Meters", .span = Span::host(3)}, kNoStream},
      {"raw ident", Ident{.text = "match", .raw = true, .span = Span::host(4)}, kNoStream},
      {"unicode ident", Ident{.text = "größe", .span = Span::host(5)}, kNoStream},
      {"byte", lit(LitKind::kByte, "a", "", 0), kNoStream},
      {"char", lit(LitKind::kChar, "\\n", "", 0), kNoStream},
      {"integer with suffix", lit(LitKind::kInteger, "0x1f", "u32", 0), kNoStream},
      {"float", lit(LitKind::kFloat, "2.5", "f64", 0), kNoStream},
      {"str", lit(LitKind::kStr, "a \\\"b\\\"", "", 0), kNoStream},
      {"raw str", lit(LitKind::kStrRaw, "x\"#y", "", 3), kNoStream},
      {"byte str", lit(LitKind::kByteStr, "ab", "", 0), kNoStream},
      {"raw byte str", lit(LitKind::kByteStrRaw, "ab", "", 1), kNoStream},
      {"c str", lit(LitKind::kCStr, "ab", "", 0), kNoStream},
      {"raw c str", lit(LitKind::kCStrRaw, "ab", "", 2), kNoStream},
      {"error literal", lit(LitKind::kErr, "'", "", 0), kNoStream},
      {"invisible group",
       Group{.delimiter = Delimiter::kNone, .open = Span::host(6), .close = Span::host(7),
             .entire = Span::host(8)},
       9},
      {"paren group without stream",
       Group{.delimiter = Delimiter::kParenthesis, .open = Span::host(6),
             .close = Span::host(7), .entire = Span::host(8)},
       kNoStream},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = encoded(c.tree, c.stream);
    Reader in({bytes.data(), bytes.size()});
    // Starts as a handle no case uses, so the check below fails if decoding leaves it untouched.
    // Trees that are not groups must set it to kNoStream as well.
    StreamHandle stream = 12345;
    EXPECT_EQ(decode_tree(in, stream), c.tree) << c.name;
    EXPECT_EQ(stream, c.stream) << c.name;
    EXPECT_TRUE(in.at_end()) << c.name;
  }
}

TEST(BridgeRpc, MalformedInputPanics) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  // Several inputs stop right at the bad byte. For {0, 4} the delimiter has to be refused as soon
  // as it is read, since a decoder that went on would report truncation instead. The huge length
  // has just its top bit set, 2^63, which is negative as a signed 64-bit number; it must end in
  // the same panic as a length of 9 with one byte left.
  const Case cases[] = {
      {"empty", {}, "malformed message from the compiler: truncated byte"},
      {"bad tree tag", {4}, "malformed message from the compiler: bad token tree tag"},
      {"truncated span", {1, '+', 0, 1, 0}, "malformed message from the compiler: truncated u32"},
      {"zero span", {1, '+', 0, 0, 0, 0, 0}, "malformed message from the compiler: zero handle"},
      {"bad bool", {1, '+', 2, 1, 0, 0, 0}, "malformed message from the compiler: bad bool"},
      {"string past the end",
       {2, 9, 0, 0, 0, 0, 0, 0, 0, 'a'},
       "malformed message from the compiler: truncated string"},
      {"huge string length",
       {2, 0, 0, 0, 0, 0, 0, 0, 0x80},
       "malformed message from the compiler: truncated string"},
      {"bad delimiter", {0, 4}, "malformed message from the compiler: bad delimiter"},
      {"bad option", {0, 0, 2}, "malformed message from the compiler: bad option tag"},
      {"bad literal kind", {3, 11}, "malformed message from the compiler: bad literal kind"},
  };
  for (const Case& c : cases) {
    Reader in({c.bytes.data(), c.bytes.size()});
    StreamHandle stream = kNoStream;
    EXPECT_THAT([&] { decode_tree(in, stream); }, ThrowsMessage<Panic>(StrEq(c.message)))
        << c.name;
  }
}

TEST(BridgeRpc, RefusesTokensTheHostWouldNotAccept) {
  struct Case {
    const char* name;
    TokenTree tree;
    std::string message;  // empty: accepted
  };
  // The same text can pass or fail depending on the raw flag: `_` and `$crate` are accepted plain
  // and refused raw. The two refusals also word the text differently, with inner quotes for an
  // invalid identifier and without them for a bad raw one.
  const Case cases[] = {
      {"digit first", Ident{.text = "1abc"}, "`\"1abc\"` is not a valid identifier"},
      {"empty ident", Ident{.text = ""}, "`\"\"` is not a valid identifier"},
      {"space inside", Ident{.text = "a b"}, "`\"a b\"` is not a valid identifier"},
      {"raw self", Ident{.text = "self", .raw = true}, "`self` cannot be a raw identifier"},
      {"raw underscore", Ident{.text = "_", .raw = true}, "`_` cannot be a raw identifier"},
      {"raw Self", Ident{.text = "Self", .raw = true}, "`Self` cannot be a raw identifier"},
      {"raw super", Ident{.text = "super", .raw = true}, "`super` cannot be a raw identifier"},
      {"raw crate", Ident{.text = "crate", .raw = true}, "`crate` cannot be a raw identifier"},
      {"raw dollar crate", Ident{.text = "$crate", .raw = true},
       "`$crate` cannot be a raw identifier"},
      {"backtick", Punct{.ch = '`'}, "unsupported character \"`\""},
      {"underscore", Ident{.text = "_"}, ""},
      {"dollar crate", Ident{.text = "$crate"}, ""},
      {"unicode", Ident{.text = "größe"}, ""},
      {"raw keyword", Ident{.text = "fn", .raw = true}, ""},
      {"pound", Punct{.ch = '#'}, ""},
  };
  for (const Case& c : cases) {
    if (c.message.empty()) {
      EXPECT_NO_THROW(encoded(c.tree, kNoStream)) << c.name;
    } else {
      EXPECT_THAT([&] { encoded(c.tree, kNoStream); }, ThrowsMessage<Panic>(StrEq(c.message)))
          << c.name;
    }
  }
}

TEST(BridgeRpc, BufferGrowsThroughItsOwnReserve) {
  std::string long_text(10000, 'a');
  std::vector<uint8_t> bytes = written([&](Writer& out) {
    out.str(long_text);
    // Written after the long string to show that appending continues at the right place once the
    // buffer has grown.
    out.u32(0xdeadbeef);
  });
  // 8 bytes of length, 10000 of text and 4 for the number make 10012. It is an ASSERT because the
  // reads below would panic on a shorter buffer.
  ASSERT_EQ(bytes.size(), 8 + long_text.size() + 4);
  Reader in({bytes.data(), bytes.size()});
  EXPECT_EQ(in.str(), long_text);
  EXPECT_EQ(in.u32(), 0xdeadbeefu);
  // A buffer that was grown counts as one, and `written` has dropped it, so neither the old nor
  // the new storage may still be counted.
  EXPECT_EQ(fake::live_buffers(), 0);
}

}  // namespace
}  // namespace opforge::bridge
