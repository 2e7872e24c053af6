#include "platform/stable/c_api.h"

#include <deque>
#include <exception>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "lib.h"
#include "platform/stable/codec.h"
#include "platform/support/message.h"
#include "platform/support/panic.h"

namespace {

using opforge::tokens::Delimiter;
using opforge::tokens::FlatStream;
using opforge::tokens::FlatToken;
using opforge::tokens::Group;
using opforge::tokens::Ident;
using opforge::tokens::LitKind;
using opforge::tokens::Literal;
using opforge::tokens::Punct;
using opforge::tokens::Spacing;
using opforge::tokens::Text;
using opforge::tokens::Span;
using opforge::tokens::TokenStream;
using opforge::tokens::TokenTree;

constexpr char kTooDeep[] = "too deeply nested: more than 256 levels of delimiters";
static_assert(opforge::tokens::kMaxNesting == 256, "the message names the limit");

Span span_of(uint32_t n) { return n == 0 ? Span::call_site() : Span::host(n); }

uint32_t span_number(const Span& s) {
  if (s.kind() != Span::Kind::kHost) return 0;
  return s.at_call_site() ? s.handle() | kOpforgeLocated : s.handle();
}

Delimiter delimiter_of(uint32_t v) {
  switch (v) {
    case 0: return Delimiter::kParenthesis;
    case 1: return Delimiter::kBrace;
    case 2: return Delimiter::kBracket;
    default: return Delimiter::kNone;
  }
}

uint8_t delimiter_byte(Delimiter d) {
  switch (d) {
    case Delimiter::kParenthesis: return 0;
    case Delimiter::kBrace: return 1;
    case Delimiter::kBracket: return 2;
    case Delimiter::kNone: return 3;
  }
  return 3;
}

// Whether `symbol`, the contents of a string literal, is the same token as
// `Literal::string(symbol)` makes: printable ASCII, nothing to escape.
bool is_plain_string(std::string_view symbol) {
  for (char c : symbol) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  }
  return true;
}

// Whether `symbol` is a decimal integer as `u64_unsuffixed` prints it; its
// value in `*value`.
bool plain_integer(std::string_view symbol, uint64_t* value) {
  if (symbol.empty() || symbol.size() > 19 || (symbol[0] == '0' && symbol.size() > 1)) {
    return false;
  }
  uint64_t v = 0;
  for (char c : symbol) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

struct OpforgeGlue {
  TokenStream top;
  // The streams being filled, innermost last; the top one first.
  std::vector<TokenStream*> open{&top};
  std::string text;
  // The first failure while reading; then nothing more is read.
  std::string failure;
  bool failed = false;

  // The answer, kept for the records that point into it.
  opforge::Expansion output;
  std::vector<OpforgeTree> trees;
  std::deque<std::string> sources;  // literal texts; a deque keeps them in place
  std::string message;

  void fail(std::string_view why) noexcept {
    if (failed) return;
    failed = true;
    try {
      failure.assign(why);
    } catch (...) {
      // Out of memory: expand reports that instead.
    }
  }
};

namespace {

void fail_no_memory(OpforgeGlue* glue) { glue->fail("out of memory"); }

// Lists `stream` into glue->trees in post-order: a group's record after
// its contents', with the number of trees it holds.
void flatten(OpforgeGlue* glue, const FlatStream& stream) {
  struct Open {
    const FlatToken* open;
    size_t trees;
  };
  std::vector<Open> open;
  glue->trees.reserve(stream.size());
  for (const FlatToken& t : stream) {
    if (t.kind != FlatToken::Kind::kClose && !open.empty()) ++open.back().trees;
    switch (t.kind) {
      case FlatToken::Kind::kOpen:
        open.push_back({&t, 0});
        break;
      case FlatToken::Kind::kClose: {
        const Open g = open.back();
        open.pop_back();
        glue->trees.push_back({.text = nullptr,
                               .len = 0,
                               .n = g.trees,
                               .span = span_number(g.open->entire),
                               .kind = kOpforgeGroup,
                               .value = delimiter_byte(static_cast<Delimiter>(g.open->tag))});
        break;
      }
      case FlatToken::Kind::kPunct:
        glue->trees.push_back({.text = nullptr,
                               .len = 0,
                               .n = 0,
                               .span = span_number(t.span),
                               .kind = kOpforgePunct,
                               .value = t.tag,
                               .joint = static_cast<uint8_t>(
                                   t.flag == static_cast<uint8_t>(Spacing::kJoint) ? 1 : 0)});
        break;
      case FlatToken::Kind::kIdent:
        glue->trees.push_back({.text = t.text,
                               .len = t.size,
                               .n = 0,
                               .span = span_number(t.span),
                               .kind = kOpforgeIdent,
                               .value = t.flag});
        break;
      case FlatToken::Kind::kLiteral: {
        const LitKind kind = static_cast<LitKind>(t.tag);
        const std::string_view symbol = t.text_view();
        OpforgeTree out{.text = nullptr,
                        .len = 0,
                        .n = 0,
                        .span = span_number(t.span),
                        .kind = kOpforgeLiteral,
                        .form = kOpforgeLiteralSource};
        if (kind == LitKind::kInteger && t.suffix_size == 0 && plain_integer(symbol, &out.n)) {
          out.form = kOpforgeLiteralInteger;
        } else if (kind == LitKind::kStr && t.suffix_size == 0 && is_plain_string(symbol)) {
          out.form = kOpforgeLiteralPlainString;
          out.text = t.text;
          out.len = t.size;
        } else {
          const Literal literal{.kind = kind,
                                .symbol = Text(symbol),
                                .suffix = Text(t.suffix_view()),
                                .raw_hashes = t.flag};
          const std::string& source =
              glue->sources.emplace_back(opforge::tokens::literal_source(literal));
          out.text = source.data();
          out.len = source.size();
        }
        glue->trees.push_back(out);
        break;
      }
    }
  }
}

uint32_t panic_answer(OpforgeGlue* glue, std::string_view message, OpforgeAnswer* answer) {
  try {
    glue->message.assign(message);
    *answer = {nullptr, 0, glue->message.data(), glue->message.size()};
  } catch (...) {
    static constexpr char kNoMemory[] = "out of memory";
    *answer = {nullptr, 0, kNoMemory, sizeof kNoMemory - 1};
  }
  return kOpforgeGluePanic;
}

}  // namespace

extern "C" OpforgeGlue* opforge_glue_new() noexcept {
  try {
    return new OpforgeGlue;
  } catch (...) {
    return nullptr;
  }
}

extern "C" void opforge_glue_free(OpforgeGlue* glue) noexcept { delete glue; }

extern "C" uint32_t opforge_glue_group(OpforgeGlue* glue, uint32_t delimiter,
                                       uint32_t span) noexcept {
  if (glue->failed) return 0;
  // `open` holds the top stream too: a group inside it is level 1.
  if (glue->open.size() > opforge::tokens::kMaxNesting) {
    glue->fail(kTooDeep);
    return 0;
  }
  try {
    TokenStream& into = *glue->open.back();
    Span s = span_of(span);
    // The stable API has one span for a group; its delimiters take it too.
    into.push(Group{.delimiter = delimiter_of(delimiter), .open = s, .close = s, .entire = s});
    glue->open.push_back(&into.back().group()->stream);
    return 1;
  } catch (...) {
    fail_no_memory(glue);
    return 0;
  }
}

extern "C" void opforge_glue_end(OpforgeGlue* glue) noexcept {
  if (glue->failed) return;
  if (glue->open.size() > 1) glue->open.pop_back();
}

extern "C" void opforge_glue_punct(OpforgeGlue* glue, uint32_t ch, uint32_t joint,
                                   uint32_t span) noexcept {
  if (glue->failed) return;
  try {
    glue->open.back()->push(Punct{.ch = static_cast<char>(ch),
                                  .spacing = joint != 0 ? Spacing::kJoint : Spacing::kAlone,
                                  .span = span_of(span)});
  } catch (...) {
    fail_no_memory(glue);
  }
}

extern "C" void opforge_glue_text(OpforgeGlue* glue, const uint8_t* text, size_t len) noexcept {
  if (glue->failed || len == 0) return;
  try {
    glue->text.append(reinterpret_cast<const char*>(text), len);
  } catch (...) {
    fail_no_memory(glue);
  }
}

extern "C" void opforge_glue_ident(OpforgeGlue* glue, uint32_t span) noexcept {
  if (glue->failed) return;
  try {
    std::string_view text = glue->text;
    bool raw = text.starts_with("r#");
    if (raw) text.remove_prefix(2);
    glue->open.back()->push(Ident{.text = Text(text), .raw = raw, .span = span_of(span)});
    glue->text.clear();
  } catch (...) {
    fail_no_memory(glue);
  }
}

extern "C" void opforge_glue_literal(OpforgeGlue* glue, uint32_t span) noexcept {
  if (glue->failed) return;
  try {
    glue->open.back()->push(opforge::stable::literal_from_text(glue->text, span_of(span)));
    glue->text.clear();
  } catch (...) {
    fail_no_memory(glue);
  }
}

extern "C" uint32_t opforge_glue_expand(OpforgeGlue* glue, uint32_t derive,
                                        OpforgeAnswer* answer) noexcept {
  *answer = {nullptr, 0, nullptr, 0};
  if (glue->failed) {
    return panic_answer(glue, glue->failure.empty() ? "out of memory" : glue->failure, answer);
  }
  try {
    if (derive >= std::size(opforge::kDerives)) {
      opforge::panic(opforge::fill("the library has no derive number {}", std::to_string(derive)));
    }
    const TokenStream input = std::move(glue->top);
    glue->output = opforge::Expansion{};
    opforge::kDerives[derive].expand(input, glue->output);
    glue->trees.clear();
    flatten(glue, glue->output.tokens);
    *answer = {glue->trees.data(), glue->trees.size(), nullptr, 0};
    return kOpforgeGlueOk;
  } catch (const opforge::Panic& p) {
    return panic_answer(glue, p.message(), answer);
  } catch (const std::bad_alloc&) {
    return panic_answer(glue, "out of memory", answer);
  } catch (const std::exception& e) {
    return panic_answer(glue, e.what(), answer);
  } catch (...) {
    return panic_answer(glue, "derive failed with an unknown exception", answer);
  }
}
