// The run function and the declaration table, driven through the fake host
// against the built libraries: the echo library (the real bridge around
// entry points that hand their input back) for the bridge's own behaviour,
// and libopforge.so for the real derives' answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include <atomic>
#include "libraries.h"
#include "platform/support/panic.h"
#include "platform/syntax/parse.h"

namespace opforge::bridge {
namespace {

using fake::FakeHost;
using fake::host_tokens;
using fake::Library;
using fake::Reply;
using tokens::Delimiter;
using tokens::Group;
using tokens::Ident;
using tokens::Punct;
using tokens::Span;
using tokens::TokenStream;
using tokens::TokenTree;

using fake::count_groups;
using fake::echo_library;
using fake::real_library;
using fake::wire_protocol;

// std::count returns a signed difference; returning size_t lets the tests compare it with unsigned
// group counts without a sign mismatch.
size_t count(const std::vector<Method>& requests, Method method) {
  return std::count(requests.begin(), requests.end(), method);
}

// The reply bytes of a panic with `message`.
std::vector<uint8_t> panic_bytes(const std::string& message) {
  // The first byte marks a failed call, where a successful reply starts with 0. The message length
  // follows as eight little-endian bytes, so a five-byte message gives 1, 0, then 5 and seven
  // zeros, then the text. The largest shift is 56 bits, which needs a 64-bit size_t.
  std::vector<uint8_t> bytes = {1, 0};
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(message.size() >> (8 * i)));
  bytes.insert(bytes.end(), message.begin(), message.end());
  return bytes;
}

// What the echo entry points answer: the input, then `added ( ; ) { }`
// with the call site.
TokenStream echoed(TokenStream input) {
  // The stream is taken by value, so these pushes leave the caller's input as it was and a test
  // can still count its groups afterwards. The same span goes into every place of the added trees,
  // since the comparison with the reply includes spans.
  const Span call_site = Span::host(FakeHost::kCallSite);
  TokenStream semi;
  semi.push(Punct{.ch = ';', .span = call_site});
  input.push(Ident{.text = "added", .span = call_site});
  input.push(Group{.delimiter = Delimiter::kParenthesis, .stream = semi, .open = call_site,
                   .close = call_site, .entire = call_site});
  input.push(Group{.delimiter = Delimiter::kBrace, .open = call_site, .close = call_site,
                   .entire = call_site});
  return input;
}

// Checks that a finished call left nothing behind in the host.
void expect_clean(const FakeHost& host, const std::string& name) {
  // These are EXPECT checks, so one leak does not hide the others. The tests call this after
  // failed calls as well as successful ones, which means an unwinding call has to release its
  // handles and buffers too.
  EXPECT_EQ(host.live_streams(), 0u) << name << ": leaked stream handles";
  EXPECT_THAT(host.faults(), ::testing::IsEmpty()) << name;
  EXPECT_EQ(fake::live_buffers(), 0) << name << ": leaked buffers";
}

// The expected names are generated by stringizing the entries of derives.def, so the order of that
// list is the order required of both libraries' tables.
TEST(BridgeDeclTable, TenDerivesInTableOrder) {
  constexpr std::string_view kNames[] = {
#define OPFORGE_DERIVE(Trait, entry, family, doc) #Trait,
#include "derives.def"
#undef OPFORGE_DERIVE
  };
  for (const Library* library : {&echo_library(), &real_library()}) {
    const DeclTable& table = library->table();
    // Has to stop the test on a mismatch: the loop below runs to table.count and would otherwise
    // index past the end of kNames.
    ASSERT_EQ(table.count, std::size(kNames));
    for (size_t i = 0; i < table.count; ++i) {
      const DeriveDecl& decl = table.decls[i];
      EXPECT_EQ(decl.kind, kDeriveKind) << kNames[i];
      EXPECT_EQ(decl.padding, 0u) << kNames[i];
      // Compared through pointer and length, so the name needs no terminating zero.
      EXPECT_EQ(std::string_view(decl.trait_name.ptr, decl.trait_name.len), kNames[i]);
      EXPECT_EQ(decl.attribute_count, 0u) << kNames[i];
      EXPECT_EQ(decl.counters, table.decls[0].counters) << kNames[i];
      EXPECT_NE(decl.run, nullptr) << kNames[i];
      // Each entry is compared with its predecessor only, which catches a run function repeated in
      // neighbouring rows.
      if (i > 0) {
        EXPECT_NE(decl.run, table.decls[i - 1].run) << kNames[i];
      }
    }
    // The host allocates from the counters, as many as its protocol has:
    // they must start at 1 or above and be writable.
    auto* counters = static_cast<std::atomic<uint32_t>*>(table.decls[0].counters);
    for (uint32_t i = 0; i < wire_protocol().counters; ++i) {
      EXPECT_GE(counters[i].load(), 1u) << "counter " << i;
      // The increment proves that the memory is writable. It also persists in the loaded library,
      // so later calls start from a higher counter; they must not rely on exact starting values.
      counters[i].fetch_add(1);
    }
  }
}

// The request list is compared in order and not just counted: both streams must be read before the
// first one is written.
TEST(BridgeClient, SimpleItemCostsOneRequestPerGroup) {
  FakeHost host(wire_protocol());
  TokenStream input = host_tokens("struct Meters(u32);");
  Reply reply = host.call(echo_library().decl("Add"), input);
  ASSERT_TRUE(reply.ok) << reply.message.value_or("");
  EXPECT_EQ(reply.output, echoed(input));
  // Reading: the top stream and `(u32)`. Writing: `(u32)`, `(;)` and the
  // top stream; the empty `{}` travels as None.
  EXPECT_EQ(host.requests(),
            (std::vector<Method>{Method::ts_into_trees, Method::ts_into_trees,
                                 Method::ts_concat_trees, Method::ts_concat_trees,
                                 Method::ts_concat_trees}));
  expect_clean(host, "simple item");
}

TEST(BridgeClient, EchoKeepsTokensSpansAndFlags) {
  struct Case {
    const char* name;
    std::string source;
  };
  // More trees than the encoder's first room holds, so it grows mid-run,
  // and than the input's room on the stack, so reading takes more.
  std::string wide = "struct W {";
  // Each round adds four trees to the brace group: a name, a colon, a bracket group and a comma.
  // That makes 2400 trees in one stream, plus 600 nested groups that each cost a request of their
  // own.
  for (int i = 0; i < 600; ++i) wide += " f" + std::to_string(i) + ": [u8; 2],";
  wide += " }";
  const Case cases[] = {
      {"names around the inlined lengths",
       "struct abcdefghijklmnop { abcdefghijklmnopq: u8, abcdefghijklmno: u8, "
       "a_name_well_past_the_short_ones_of_the_encoder: u8, abc: u8, abcd: u8 }"},
      {"wider than the first room", wide},
      {"paths and lifetimes",
       "pub struct Wrapper<'a, T: ::core::ops::Add<Output = T>>(&'a T) where T: Copy;"},
      {"raw identifiers", "struct r#type { r#match: u8, r#fn: (u8, [u16; 4]) }"},
      {"literals",
       "const X: () = (b'a', 'c', 1u8, 0x1F, 2.5f32, \"s\\n\", r##\"q\"#\"##, b\"b\", "
       "br#\"x\"#, c\"c\", cr\"y\");"},
      {"doc comment", "/// Meters.\n#[derive(Add)] enum E { A = 1, B { x: u8 }, C() }"},
      {"empty groups", "struct S {} struct T(); f![];"},
      {"unicode", "struct Größe { länge: u8 }"},
  };
  for (const Case& c : cases) {
    // A fresh host for each case keeps the request counts from adding up across cases.
    FakeHost host(wire_protocol());
    TokenStream input = host_tokens(c.source);
    Reply reply = host.call(echo_library().decl("Sub"), input);
    ASSERT_TRUE(reply.ok) << c.name << ": " << reply.message.value_or("");
    EXPECT_EQ(reply.output, echoed(input)) << c.name;
    TokenStream output = echoed(input);
    EXPECT_EQ(count(host.requests(), Method::ts_into_trees), 1 + count_groups(input, false))
        << c.name;
    // Passing true leaves out empty groups, which need no request when written. For the wide case
    // the input has 601 groups, so reading takes 602 requests; writing takes 603, because the
    // added `(;)` counts and the added `{}` does not.
    EXPECT_EQ(count(host.requests(), Method::ts_concat_trees), 1 + count_groups(output, true))
        << c.name;
    // The total equals the two counts above, so any further kind of request fails here. Names,
    // literals and spans therefore have to travel inside the tree messages. The wide case comes to
    // 2 + 601 + 602 = 1205.
    EXPECT_EQ(host.requests().size(), 2 + count_groups(input, false) + count_groups(output, true))
        << c.name;
    expect_clean(host, c.name);
  }
}

TEST(BridgeClient, InvisibleGroupsAndDeepNesting) {
  // Built by hand: the lexer makes no invisible groups. As deep as the
  // library takes: 255 parentheses around the invisible group.
  TokenStream inner;
  // Spans 7 to 13 are all different, so a mix-up between the open, close and entire spans, or
  // between the two groups, changes the result.
  inner.push(Ident{.text = "u8", .span = Span::host(7)});
  TokenStream input;
  input.push(Group{.delimiter = Delimiter::kNone, .stream = inner, .open = Span::host(8),
                   .close = Span::host(9), .entire = Span::host(10)});
  // The invisible group already uses one level, hence `depth + 1`: with a limit of 256 the loop
  // runs 255 times. The trees added by echoed() stand beside this nest and not around it, so they
  // do not deepen it.
  for (size_t depth = 0; depth + 1 < tokens::kMaxNesting; ++depth) {
    TokenStream outer;
    outer.push(Group{.delimiter = Delimiter::kParenthesis, .stream = std::move(input),
                     .open = Span::host(11), .close = Span::host(12), .entire = Span::host(13)});
    input = std::move(outer);
  }
  FakeHost host(wire_protocol());
  Reply reply = host.call(echo_library().decl("BitXor"), input);
  ASSERT_TRUE(reply.ok) << reply.message.value_or("");
  // Written with EXPECT_TRUE so that a failure does not print two streams nested to the limit.
  EXPECT_TRUE(reply.output == echoed(input));
  expect_clean(host, "deep nesting");
}

TEST(BridgeClient, EmptyOutputIsNone) {
  FakeHost host(wire_protocol());
  Reply reply = host.call(echo_library().decl("BitOr"), host_tokens("nothing (a [b])"));
  // The 0 reports success and the 1 says that no stream follows. An empty top stream is thus sent
  // like an empty group, without a handle and without a concat request, even though the input had
  // groups.
  EXPECT_EQ(reply.bytes, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(count(host.requests(), Method::ts_concat_trees), 0u);
  expect_clean(host, "empty output");
}

TEST(BridgeClient, FailuresBecomePanicReplies) {
  struct Case {
    const char* name;
    const char* source;
    std::string message;
  };
  // The leading word of each source selects the way the entry point fails. Whatever is thrown, it
  // must end as an ordinary reply and not cross the library boundary as an exception.
  const Case cases[] = {
      {"panic", "panic_now (a (b) [c]) {}", "echo: \"quoted\" panic"},
      {"std exception", "throw_std (a)", "a std::exception"},
      {"out of memory", "throw_alloc", "out of memory"},
      {"other exception", "throw_int", "derive failed with an unknown exception"},
      {"invalid identifier", "bad_ident", "`\"1abc\"` is not a valid identifier"},
      {"invalid punctuation", "bad_punct", "unsupported character \"`\""},
  };
  for (const Case& c : cases) {
    FakeHost host(wire_protocol());
    Reply reply = host.call(echo_library().decl("AddAssign"), host_tokens(c.source));
    EXPECT_FALSE(reply.ok) << c.name;
    // Comparing the raw bytes checks the tags, the length and the text together, so stray bytes
    // after the message would fail as well.
    EXPECT_EQ(reply.bytes, panic_bytes(c.message)) << c.name;
    expect_clean(host, c.name);
  }
}

TEST(BridgeClient, RefusedRequestsPanicWithTheHostsMessage) {
  // Three groups to read, four to write (the input's three plus `( ; )`).
  const char* source = "struct S { a: (u8, u16), b: [u8; 2] }";
  struct Case {
    const char* name;
    Method method;
    // Counted from 0 for each method separately. For ts_into_trees, 0 is the top stream and 1 to 3
    // are the groups. For ts_concat_trees, 0 to 3 are the groups and 4 is the top stream, since
    // the empty `{}` makes no request.
    int nth;
    std::optional<std::string> host_message;
    std::string message;
  };
  // The position decides what is still held at the moment of refusal. Failing read 1 leaves
  // handles of groups not yet read; failing write 2 leaves two finished output streams.
  // expect_clean then demands that both kinds were released. Without a host message, the bridge
  // has to name the refused request itself.
  const Case cases[] = {
      {"top stream", Method::ts_into_trees, 0, "no such stream", "no such stream"},
      {"nested stream, others unread", Method::ts_into_trees, 1, "nested", "nested"},
      {"last stream", Method::ts_into_trees, 3, "last", "last"},
      {"without a message", Method::ts_into_trees, 2, std::nullopt,
       "the compiler refused the request `ts_into_trees` without a message"},
      {"first output group", Method::ts_concat_trees, 0, "full", "full"},
      {"after groups were made", Method::ts_concat_trees, 2, "full", "full"},
      {"top output stream", Method::ts_concat_trees, 4, "full", "full"},
  };
  for (const Case& c : cases) {
    FakeHost host(wire_protocol());
    host.refuse(c.method, c.nth, c.host_message);
    Reply reply = host.call(echo_library().decl("BitAndAssign"), host_tokens(source));
    EXPECT_FALSE(reply.ok) << c.name;
    EXPECT_EQ(reply.bytes, panic_bytes(c.message)) << c.name;
    expect_clean(host, c.name);
  }
}

TEST(BridgeClient, MalformedRepliesPanic) {
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;
    std::string message;
  };
  // A good reply is a 0 followed by an eight-byte tree count. "missing trees" announces five and
  // ends, so reading the first tree's tag fails. "huge count" must fail in the same way, which
  // rules out reserving room for the announced number first. In "bad error" the 1 is a valid
  // failure tag and the 9 after it is not, yet both wrong tags share one wording.
  const Case cases[] = {
      {"empty", {}, "malformed message from the compiler: truncated byte"},
      {"bad result tag", {7}, "malformed message from the compiler: bad result tag"},
      {"missing trees", {0, 5, 0, 0, 0, 0, 0, 0, 0},
       "malformed message from the compiler: truncated byte"},
      {"huge count", {0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
       "malformed message from the compiler: truncated byte"},
      {"bad error", {1, 9}, "malformed message from the compiler: bad result tag"},
  };
  for (const Case& c : cases) {
    FakeHost host(wire_protocol());
    // The source has no groups, so the replaced reply would have carried no nested stream handles;
    // discarding it cannot itself cause a leak.
    host.corrupt(Method::ts_into_trees, 0, c.reply);
    Reply reply = host.call(echo_library().decl("Add"), host_tokens("a b c"));
    EXPECT_FALSE(reply.ok) << c.name;
    EXPECT_EQ(reply.bytes, panic_bytes(c.message)) << c.name;
    expect_clean(host, c.name);
  }
}

TEST(BridgeClient, MalformedTreesPanicAsTheCheckedReaderSays) {
  // A reply of one tree, each broken in one place: the call must fail with
  // the words decode_tree has for the same bytes.
  auto le32 = [](uint32_t v) {
    // Low byte first, as handles are laid out in the messages: le32(5) gives 5, 0, 0, 0.
    return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  };
  // An eight-byte length with only its low byte set, so it reaches 255 at most. It serves for
  // string lengths and also for the tree count of the full reply below.
  auto len = [](uint8_t n) { return std::vector<uint8_t>{n, 0, 0, 0, 0, 0, 0, 0}; };
  auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> tree;
    std::string message;
  };
  // Every row starts with the tree's tag: 0 group, 1 punctuation, 2 identifier, 3 literal. In
  // "text past the end" the identifier announces nine bytes but only six remain, so the string
  // fails before its flag or span is read. "huge length" sets just the top bit, 2 to the power 63,
  // where a bounds check that adds the length to a position could overflow. In group rows the
  // third byte says whether a stream handle comes before the three spans: 0 for yes, 1 for no.
  const Case cases[] = {
      {"punct: truncated span", {1, '+', 0, 5, 0}, "truncated u32"},
      {"punct: zero span", cat({{1, '+', 0}, le32(0)}), "zero handle"},
      {"punct: bad joint flag", cat({{1, '+', 2}, le32(5)}), "bad bool"},
      {"ident: text past the end", cat({{2}, len(9), {'a', 0}, le32(5)}), "truncated string"},
      {"ident: huge length", {2, 0, 0, 0, 0, 0, 0, 0, 0x80}, "truncated string"},
      {"ident: bad raw flag", cat({{2}, len(1), {'a', 2}, le32(5)}), "bad bool"},
      {"ident: zero span", cat({{2}, len(1), {'a', 0}, le32(0)}), "zero handle"},
      {"ident: truncated span", cat({{2}, len(1), {'a', 0, 5}}), "truncated u32"},
      {"group: bad delimiter", cat({{0, 4, 1}, le32(5), le32(6), le32(7)}), "bad delimiter"},
      {"group: bad option", cat({{0, 0, 2}, le32(5), le32(6), le32(7)}), "bad option tag"},
      {"group: zero stream", cat({{0, 0, 0}, le32(0), le32(5), le32(6), le32(7)}),
       "zero handle"},
      {"group: zero span", cat({{0, 1, 1}, le32(5), le32(0), le32(7)}), "zero handle"},
      {"group: truncated spans", cat({{0, 1, 1}, le32(5), le32(6)}), "truncated u32"},
      {"literal: bad kind", {3, 11}, "bad literal kind"},
      {"bad tree tag", {4}, "bad token tree tag"},
  };
  for (const Case& c : cases) {
    const std::string message = "malformed message from the compiler: " + c.message;
    // The checked reader gets the bare tree, without the result tag and count that the full reply
    // needs. Running it first ties both paths to one expected text, so rewording an error in one
    // of them fails here.
    Reader checked({c.tree.data(), c.tree.size()});
    StreamHandle stream = kNoStream;
    EXPECT_THAT([&] { decode_tree(checked, stream); },
                ::testing::ThrowsMessage<Panic>(::testing::StrEq(message)))
        << c.name;
    FakeHost host(wire_protocol());
    // Wraps the broken tree as a successful reply holding one tree, so the envelope is valid and
    // the fault lies in the tree alone.
    host.corrupt(Method::ts_into_trees, 0, cat({{0}, len(1), c.tree}));
    Reply reply = host.call(echo_library().decl("Add"), host_tokens("a b c"));
    EXPECT_FALSE(reply.ok) << c.name;
    EXPECT_EQ(reply.bytes, panic_bytes(message)) << c.name;
    expect_clean(host, c.name);
  }
}

TEST(BridgeClient, ShowsPanicsOnlyWhenAsked) {
  for (bool show : {false, true}) {
    FakeHost host(wire_protocol());
    ::testing::internal::CaptureStderr();
    // The reply is ignored, because only the printed text matters here. The capture must be ended
    // right after the call, since until then it would also swallow any other output to stderr.
    host.call(echo_library().decl("SubAssign"), host_tokens("panic_now"), show);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, show ? "thread '<unnamed>' panicked at derive(SubAssign):\n"
                              "echo: \"quoted\" panic\n"
                            : "")
        << show;
  }
}

TEST(BridgeRealDerives, NewTokensGetTheCallSiteAndInputTokensKeepTheirSpans) {
  FakeHost host(wire_protocol());
  TokenStream input = host_tokens("struct Meters(u32, u8);");
  const Span meters_span = input[1].ident()->span;
  const TokenStream& fields = input[2].group()->stream;
  // Index 1 is the comma, so the two types sit at 0 and 2. `fields` refers into `input`, which
  // therefore has to stay unchanged while it is used.
  const uint32_t field_types[] = {fields[0].span().handle(), fields[2].span().handle()};
  Reply reply = host.call(real_library().decl("Add"), input);
  ASSERT_TRUE(reply.ok) << reply.message.value_or("");
  // One span_resolved_at per field, for the tokens of its call.
  EXPECT_EQ(count(host.requests(), Method::ts_into_trees), 2u);
  EXPECT_EQ(count(host.requests(), Method::span_resolved_at), 2u);
  EXPECT_EQ(count(host.requests(), Method::ts_concat_trees),
            1 + count_groups(reply.output, true));
  // The 5 is made up of two reads, two span requests and the concat of the top stream; each
  // non-empty output group adds one more.
  EXPECT_EQ(host.requests().size(), 5 + count_groups(reply.output, true));
  ASSERT_FALSE(reply.output.empty());
  EXPECT_TRUE(reply.output[0].is_keyword("impl"));
  EXPECT_EQ(reply.output[0].span(), Span::host(FakeHost::kCallSite));
  size_t meters = 0;
  // Visits only the top level of the output, so names inside groups are not checked. The count
  // afterwards keeps the loop from passing without having seen the name at all.
  for (const TokenTree& tree : reply.output) {
    if (tree.ident() != nullptr && tree.ident()->text == "Meters") {
      EXPECT_EQ(tree.span(), meters_span);
      ++meters;
    }
  }
  EXPECT_GE(meters, 1u);
  // Each made span has its field's place and the call site's resolution.
  ASSERT_EQ(host.resolved_spans().size(), 2u);
  // The size check above keeps k within field_types. The spans are expected in field order, u32
  // and then u8.
  size_t k = 0;
  for (const auto& [made, resolved] : host.resolved_spans()) {
    EXPECT_EQ(resolved.place, field_types[k]) << k;
    EXPECT_EQ(resolved.resolution, FakeHost::kCallSite) << k;
    ++k;
  }
  expect_clean(host, "real Add");
}

TEST(BridgeRealDerives, PanicMessages) {
  struct Case {
    const char* name;
    const char* derive;
    const char* source;
    std::string message;  // empty: the parse error's unwrap text
  };
  const Case cases[] = {
      {"unit struct", "Add", "struct Unit;", "Unit structs cannot use derive(Add)"},
      {"unit struct, assign", "BitXorAssign", "struct Unit;",
       "Unit structs cannot use derive(BitXorAssign)"},
      {"parse failure", "Sub", "struct 1;", ""},
      {"trailing tokens", "Add", "struct A(u8); struct B(u8);", ""},
  };
  for (const Case& c : cases) {
    TokenStream input = host_tokens(c.source);
    std::string message = c.message;
    if (message.empty()) {
      // Parses the same tokens with the parser linked into the test, so the expected text follows
      // the parser's own wording instead of a copy of it. The assertion has to come before error()
      // is read, as a successful parse has none.
      auto parsed = syntax::parse_item(input);
      ASSERT_FALSE(parsed.ok()) << c.name;
      message = "called `Result::unwrap()` on an `Err` value: " + parsed.error().debug();
    }
    FakeHost host(wire_protocol());
    Reply reply = host.call(real_library().decl(c.derive), input);
    // No separate check of reply.ok is needed: the expected bytes begin with the failure tag, so a
    // successful reply cannot match.
    EXPECT_EQ(reply.bytes, panic_bytes(message)) << c.name;
    expect_clean(host, c.name);
  }
}

}  // namespace
}  // namespace opforge::bridge
