// Token trees through the run function of a derive, with the fake host
// playing the compiler. The input bytes pick the host's protocol, the derive
// and one of three ways to feed it:
//   - trees built from the bytes: invisible groups, every punctuation
//     character, odd identifiers, long literals, deep nesting, wide streams;
//   - the same, with one request of the call refused by the host;
//   - raw bytes in place of one of the host's replies.
// Every call must answer Ok or Err with a message, and leave no stream
// handle or buffer alive; trees the host served cleanly must not lead to a
// misuse of the protocol.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_host.h"
#include "lib.h"
#include "platform/support/panic.h"
#include "platform/bridge/client.h"
#include "platform/text/lexer.h"

namespace {

using opforge::bridge::Buffer;
using opforge::bridge::BridgeConfig;
using opforge::bridge::DeriveDecl;
using opforge::bridge::Method;
using opforge::bridge::ProtocolId;
using opforge::bridge::fake::FakeHost;
using opforge::tokens::Delimiter;
using opforge::tokens::Group;
using opforge::tokens::Ident;
using opforge::tokens::Literal;
using opforge::tokens::LitKind;
using opforge::tokens::Punct;
using opforge::tokens::Spacing;
using opforge::tokens::Span;
using opforge::tokens::TokenStream;
using opforge::tokens::TokenTree;

template <ProtocolId P, size_t Row>
Buffer run_row(BridgeConfig config) noexcept {
  return opforge::bridge::run(config, opforge::bridge::protocol(P), opforge::kDerives[Row].expand,
                              opforge::kDerives[Row].trait_name);
}

template <ProtocolId P, size_t... Row>
std::vector<DeriveDecl> make_decls(std::index_sequence<Row...>) {
  return {DeriveDecl{.kind = opforge::bridge::kDeriveKind,
                     .trait_name = {opforge::kDerives[Row].trait_name.data(),
                                    opforge::kDerives[Row].trait_name.size()},
                     .run = &run_row<P, Row>}...};
}

// The declaration table of every protocol.
template <size_t... I>
std::vector<std::vector<DeriveDecl>> make_tables(std::index_sequence<I...>) {
  return {make_decls<static_cast<ProtocolId>(I)>(
      std::make_index_sequence<std::size(opforge::kDerives)>())...};
}

constexpr std::string_view kWords[] = {
    "struct", "enum",  "union", "pub",    "crate", "in",     "where", "for",  "impl",
    "dyn",    "T",     "U",     "S",      "E",     "a",      "x",     "_",    "self",
    "Self",   "super", "u8",    "Vec",    "Option", "fn",    "unsafe", "extern", "const",
    "mut",    "as",    "type",  "static", "r",     "\xc3\xa9t\xc3\xa9", "$crate",
    // Not identifiers: the host refuses to hand these out.
    "1abc",   "",      "a-b",   "\xf0\x9f\x98\x80", "\xff"};
constexpr size_t kIdentWords = std::size(kWords) - 5;
// The last three are not punctuation the host knows.
constexpr std::string_view kPuncts = "=<>!~+-*/%^&|@.,;:#$?'`\\a";
constexpr size_t kPunctChars = kPuncts.size() - 3;

bool raw_allowed(std::string_view word) {
  return word != "_" && word != "self" && word != "Self" && word != "super" && word != "crate" &&
         word != "$crate";
}
constexpr std::string_view kSymbols[] = {"0",  "1",     "255",         "0x1f", "1.5",
                                         "a",  "\\n",   "\\u{10FFFF}", "\"",   "",
                                         "1e", "\xff",  "a\"b",        "\\",   "-1"};
constexpr std::string_view kSuffixes[] = {"", "u8", "i128", "f32", "xyz", "_", "\xc3\xa9"};
constexpr std::string_view kSnippets[] = {
    "struct S<T>(T, (u8, [T; 2]));",
    "pub struct P<'a, T: Add<Output = T> + ?Sized, const N: usize = 3> where T: Copy "
    "{ pub x: &'a T, y: [u8; N] }",
    "enum E<T> { A(T), B { x: T, y: u8 }, C, D = 1 + 2 }",
    "union U { a: u8, b: u16 }",
    "#[doc = \"x\"] #[repr(C)] pub(crate) struct Z { f: fn(u8) -> u8, g: dyn for<'a> Fn(&'a u8) }",
    "struct W(<T as Tr>::A, impl Sized, *const u8, !, _);",
};

// The bytes of the input, read from the front; zeros past the end.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::vector<uint8_t> rest() {
    std::vector<uint8_t> out(data_ + pos_, data_ + size_);
    pos_ = size_;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Deep enough to cross the library's nesting limit, shallow enough for the
// fake host's own recursive handling of trees.
constexpr size_t kMaxBuildDepth = 600;
constexpr size_t kMaxTrees = 20000;  // at every depth
constexpr size_t kMaxText = 1 << 20;  // of literals

class Builder {
 public:
  // Whether a tree was made that the host would refuse to hand out.
  bool odd() const { return odd_; }

  TokenStream build(Bytes& in) {
    frames_.push_back({Delimiter::kNone, {}});
    while (!in.done() && !full()) step(in);
    while (frames_.size() > 1) close();
    return std::move(frames_.back().stream);
  }

 private:
  struct Frame {
    Delimiter delimiter;
    TokenStream stream;
  };

  Span span() { return Span::host(next_span_++); }
  TokenStream& out() { return frames_.back().stream; }
  // What a tree holds: trees at every depth, and literal text.
  struct Weight {
    size_t trees = 0;
    size_t text = 0;
  };
  static Weight weight(const TokenTree& tree) {
    Weight w{1, 0};
    if (const Literal* lit = tree.literal()) w.text = lit->symbol.size();
    if (const Group* group = tree.group()) {
      for (const TokenTree& t : group->stream) {
        Weight inner = weight(t);
        w.trees += inner.trees;
        w.text += inner.text;
      }
    }
    return w;
  }
  bool full() const { return trees_ >= kMaxTrees || text_ >= kMaxText; }
  // A closed group's contents were counted as they were pushed; a copy
  // brings its whole weight.
  void push(TokenTree tree, Weight w = {1, 0}) {
    if (const Literal* lit = tree.literal()) w.text = lit->symbol.size();
    trees_ += w.trees;
    text_ += w.text;
    out().push(std::move(tree));
  }
  void open(Delimiter delimiter) {
    if (frames_.size() < kMaxBuildDepth) frames_.push_back({delimiter, {}});
  }
  void close() {
    if (frames_.size() == 1) return;
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    push(Group{.delimiter = frame.delimiter,
               .stream = std::move(frame.stream),
               .open = span(),
               .close = span(),
               .entire = span()});
  }

  void step(Bytes& in) {
    uint8_t op = in.next();
    switch (op % 10) {
      case 0:
        open(static_cast<Delimiter>(in.next() % 4));
        return;
      case 1:
        close();
        return;
      case 2: {
        uint8_t b = in.next();
        size_t word = b % std::size(kWords);
        bool raw = (b & 0x80) != 0;
        if (word >= kIdentWords || (raw && !raw_allowed(kWords[word]))) odd_ = true;
        push(Ident{.text = std::string(kWords[word]), .raw = raw, .span = span()});
        return;
      }
      case 3: {
        uint8_t b = in.next();
        if (b % kPuncts.size() >= kPunctChars) odd_ = true;
        push(Punct{.ch = kPuncts[b % kPuncts.size()],
                   .spacing = (b & 0x80) ? Spacing::kJoint : Spacing::kAlone,
                   .span = span()});
        return;
      }
      case 4: {
        uint8_t kind = in.next();
        uint8_t sym = in.next();
        Literal lit{.kind = static_cast<LitKind>(kind % 11),
                    .suffix = std::string(kSuffixes[(kind >> 4) % std::size(kSuffixes)]),
                    .raw_hashes = static_cast<uint8_t>(in.next()),
                    .span = span()};
        if (sym & 0x80) {
          lit.symbol = std::string(size_t{1024} * (sym & 0x7f), '9');  // a long literal
        } else {
          lit.symbol = std::string(kSymbols[sym % std::size(kSymbols)]);
        }
        push(std::move(lit));
        return;
      }
      case 5: {
        // Many levels at once, to reach past the nesting limit.
        auto delimiter = static_cast<Delimiter>(op >> 6);
        size_t levels = size_t{in.next()} * 4 + 1;
        for (size_t i = 0; i < levels; ++i) open(delimiter);
        return;
      }
      case 6: {
        // The last tree many times over: a wide stream.
        if (out().empty()) return;
        size_t copies = size_t{in.next()} * 8;
        TokenTree last = out().back();
        Weight w = weight(last);
        for (size_t i = 0; i < copies && !full(); ++i) {
          push(last, w);
        }
        return;
      }
      case 7: {
        auto lexed = opforge::text::lex(kSnippets[in.next() % std::size(kSnippets)]);
        if (!lexed) std::abort();
        for (TokenTree& tree : opforge::bridge::fake::host_spans(std::move(lexed).value(),
                                                                   next_span_)) {
          Weight w = weight(tree);
          push(std::move(tree), w);
        }
        next_span_ += 1000;
        return;
      }
      case 8:
        push(Punct{.ch = '\'', .spacing = Spacing::kJoint, .span = span()});
        push(Ident{.text = "a", .span = span()});
        return;
      case 9: {
        // The last few trees wrapped in an invisible group, as macro_rules!
        // wraps a fragment.
        size_t n = std::min<size_t>(in.next() % 8, out().size());
        TokenStream inner;
        TokenStream& trees = out();
        for (size_t i = trees.size() - n; i < trees.size(); ++i) inner.push(std::move(trees[i]));
        trees.truncate(trees.size() - n);
        push(Group{.delimiter = Delimiter::kNone,
                   .stream = std::move(inner),
                   .open = span(),
                   .close = span(),
                   .entire = span()});
        return;
      }
    }
  }

  std::vector<Frame> frames_;
  uint32_t next_span_ = 100;
  size_t trees_ = 0;
  size_t text_ = 0;
  bool odd_ = false;
};

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "bridge_tokens_fuzzer: %s %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::vector<DeriveDecl>> tables =
      make_tables(std::make_index_sequence<std::size(opforge::bridge::kProtocols)>());
  if (size > 64 * 1024) return -1;
  Bytes in(data, size);
  uint8_t mode = in.next();
  // The way of feeding in the low two bits of the mode, the protocol above.
  const size_t protocol = (mode >> 2) % tables.size();
  const std::vector<DeriveDecl>& decls = tables[protocol];
  const DeriveDecl& decl = decls[in.next() % decls.size()];

  FakeHost host(opforge::bridge::kProtocols[protocol]);
  TokenStream input;
  bool clean = true;    // no trap set: the host serves every request
  bool forged = false;  // one reply is the input's bytes
  switch (mode % 4) {
    case 0:
    case 1: {
      Builder builder;
      input = builder.build(in);
      clean = !builder.odd();
      break;
    }
    case 2: {
      uint8_t b = in.next();
      Method method = (b & 1) ? Method::ts_concat_trees : Method::ts_into_trees;
      std::optional<std::string> message;
      if (b & 2) message = "refused by the host";
      host.refuse(method, (b >> 2) % 16, message);
      clean = false;
      input = Builder().build(in);
      break;
    }
    case 3: {
      uint8_t b = in.next();
      auto lexed = opforge::text::lex(kSnippets[(b >> 4) % std::size(kSnippets)]);
      if (!lexed) std::abort();
      input = opforge::bridge::fake::host_spans(std::move(lexed).value());
      host.corrupt((b & 1) ? Method::ts_concat_trees : Method::ts_into_trees, (b >> 1) % 8,
                   in.rest());
      clean = false;
      forged = true;
      break;
    }
  }

  try {
    opforge::bridge::fake::Reply reply = host.call(decl, std::move(input));
    if (!reply.ok && !reply.message) fail("a panic without a message");
  } catch (const opforge::Panic& e) {
    fail("an unreadable reply", e.what());
  } catch (const std::exception& e) {
    // A forged reply can hand the library a handle the host never made,
    // which the library may then return.
    if (!forged) fail("an unreadable reply", e.what());
  }
  if (host.live_streams() != 0) {
    std::string log = "mode " + std::to_string(mode % 4) + ", requests:";
    for (Method m : host.requests()) log += " " + std::string(opforge::bridge::method_name(m));
    for (const std::string& f : host.faults()) log += "; fault: " + f;
    fail("stream handles left alive", log);
  }
  if (opforge::bridge::fake::live_buffers() != 0) fail("buffers left alive");
  if (clean && !host.faults().empty()) fail("a misuse of the protocol", host.faults()[0]);
  return 0;
}
