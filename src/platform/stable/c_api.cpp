#include "platform/stable/c_api.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "lib.h"
#include "platform/stable/codec.h"
#include "platform/support/inline_stack.h"
#include "platform/support/message.h"
#include "platform/support/owned.h"
#include "platform/support/panic.h"
#include "platform/support/pod_vector.h"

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

[[gnu::always_inline]] inline uint32_t span_number(const Span& s) {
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

[[gnu::always_inline]] inline uint8_t delimiter_byte(Delimiter d) {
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
  opforge::PodVector<TokenStream*> open{&top};
  std::string text;
  // The first failure while reading; then nothing more is read.
  std::string failure;
  bool failed = false;

  // The item being derived on, which the answer views; kept until the
  // next one.
  TokenStream input;
  // The answer, kept for the records that point into it.
  opforge::Expansion output;
  // The records of the answer: the first `tree_count` of room for
  // `tree_capacity`, in plain memory (a vector initialises what it sizes).
  opforge::OwnedArray<OpforgeTree> trees;
  size_t tree_count = 0;
  size_t tree_capacity = 0;
  // Literal texts, kept in place; a list allocates nothing until one comes.
  opforge::KeptStrings sources;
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

// Numbers the distinct texts of an answer's identifiers (OpforgeTree::n),
// raw and plain apart, from 0 in order of first appearance, as flatten lists
// them. An open-addressing table of the records where each text first
// appears, kept at most half full so a probe ends at a free slot; hashed on
// the length and three bytes, which is cheap and tells apart the few texts
// one impl has.
class IdentifierTexts {
 public:
  explicit IdentifierTexts(const opforge::OwnedArray<OpforgeTree>& trees) : trees_(trees) {
    std::memset(small_, 0xff, sizeof small_);
  }
  IdentifierTexts(const IdentifierTexts&) = delete;
  IdentifierTexts& operator=(const IdentifierTexts&) = delete;

  // The number of the text of `t`, which is trees[index], the latest record.
  uint64_t number(const OpforgeTree& t, size_t index) {
    size_t slot = hash(t) & mask_;
    while (true) {
      uint32_t f = slots_[slot];
      if (f == kFree) break;
      const OpforgeTree& seen = trees_[f];
      if (seen.len == t.len && seen.value == t.value && std::memcmp(seen.text, t.text, t.len) == 0) {
        return seen.n;
      }
      slot = (slot + 1) & mask_;
    }
    // A new text. Its record is not in `trees` yet: grow before adding it.
    if ((count_ + 1) * 2 > mask_) {
      grow();
      slot = hash(t) & mask_;
      while (slots_[slot] != kFree) slot = (slot + 1) & mask_;
    }
    slots_[slot] = static_cast<uint32_t>(index);
    return count_++;
  }

 private:
  static constexpr uint32_t kFree = UINT32_MAX;

  [[gnu::always_inline]] static size_t hash(const OpforgeTree& t) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(t.text);
    size_t h = t.len * 0x9e37u + t.value;
    if (t.len != 0) h += bytes[0] * 0x3bu + bytes[t.len - 1] * 0x1fu + bytes[t.len / 2] * 7u;
    return h ^ (h >> 7);
  }

  void grow() {
    opforge::PodVector<uint32_t> bigger((mask_ + 1) * 2, kFree);
    const size_t mask = bigger.size() - 1;
    for (size_t i = 0; i <= mask_; ++i) {
      uint32_t f = slots_[i];
      if (f == kFree) continue;
      size_t slot = hash(trees_[f]) & mask;
      while (bigger[slot] != kFree) slot = (slot + 1) & mask;
      bigger[slot] = f;
    }
    big_ = std::move(bigger);
    slots_ = big_.data();
    mask_ = mask;
  }

  const opforge::OwnedArray<OpforgeTree>& trees_;  // moves as it grows
  uint32_t small_[128];
  opforge::PodVector<uint32_t> big_;
  uint32_t* slots_ = small_;
  size_t mask_ = std::size(small_) - 1;
  uint64_t count_ = 0;
};

// Lists `stream` into glue->trees in pre-order; returns how many trees
// `stream` itself holds. A group's record comes before its contents', its
// count of trees filled in at its close.
size_t flatten(OpforgeGlue* glue, const FlatStream& stream) {
  // Every entry but a close is one record: room for all of them at once.
  if (glue->tree_capacity < stream.size()) {
    const size_t capacity = stream.size() > 256 ? stream.size() : 256;
    glue->trees.reset(new OpforgeTree[capacity]);
    glue->tree_capacity = capacity;
  } else if (glue->tree_capacity == 0) {
    glue->trees.reset(new OpforgeTree[256]);
    glue->tree_capacity = 256;
  }
  struct Open {
    size_t record;
    uint64_t trees;
  };
  opforge::InlineStack<Open, 32> open;
  OpforgeTree* records = glue->trees.get();
  size_t count = 0;
  size_t roots = 0;
  IdentifierTexts texts(glue->trees);
  for (const FlatToken& t : stream) {
    if (t.kind == FlatToken::Kind::kClose) {
      records[open.back().record].n = open.back().trees;
      open.pop();
      continue;
    }
    if (open.empty()) {
      ++roots;
    } else {
      ++open.back().trees;
    }
    // The memory is not initialised: every field is set here first.
    OpforgeTree& out = records[count];
    out = OpforgeTree{nullptr, 0, 0, span_number(t.span), 0, 0, 0, 0};
    switch (t.kind) {
      case FlatToken::Kind::kOpen:
        out.span = span_number(t.entire);
        out.kind = kOpforgeGroup;
        out.value = delimiter_byte(static_cast<Delimiter>(t.tag));
        open.push({count, 0});
        break;
      case FlatToken::Kind::kPunct:
        out.kind = kOpforgePunct;
        out.value = t.tag;
        out.joint = static_cast<uint8_t>(t.flag == static_cast<uint8_t>(Spacing::kJoint) ? 1 : 0);
        break;
      case FlatToken::Kind::kIdent:
        out.text = t.text;
        out.len = t.size;
        out.kind = kOpforgeIdent;
        out.value = t.flag;
        out.n = texts.number(out, count);
        break;
      case FlatToken::Kind::kLiteral: {
        const LitKind kind = static_cast<LitKind>(t.tag);
        const std::string_view symbol = t.text_view();
        out.kind = kOpforgeLiteral;
        out.form = kOpforgeLiteralSource;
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
              glue->sources.emplace_front(opforge::tokens::literal_source(literal));
          out.text = source.data();
          out.len = source.size();
        }
        break;
      }
      case FlatToken::Kind::kClose:
        break;
    }
    ++count;
  }
  glue->tree_count = count;
  return roots;
}

uint32_t panic_answer(OpforgeGlue* glue, std::string_view message, OpforgeAnswer* answer) {
  try {
    glue->message.assign(message);
    *answer = {nullptr, 0, 0, glue->message.data(), glue->message.size()};
  } catch (...) {
    static constexpr char kNoMemory[] = "out of memory";
    *answer = {nullptr, 0, 0, kNoMemory, sizeof kNoMemory - 1};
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
    bool raw = text.size() > 2 && text[0] == 'r' && text[1] == '#';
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
  *answer = {nullptr, 0, 0, nullptr, 0};
  if (glue->failed) {
    return panic_answer(glue, glue->failure.empty() ? "out of memory" : glue->failure, answer);
  }
  try {
    if (derive >= std::size(opforge::kDerives)) {
      opforge::panic(opforge::fill("the library has no derive number {}", std::to_string(derive)));
    }
    // The old answer goes before the input it views.
    glue->output = opforge::Expansion{};
    glue->input = std::move(glue->top);
    opforge::kDerives[derive].expand(glue->input, glue->output);
    size_t roots = flatten(glue, glue->output.tokens);
    *answer = {glue->trees.get(), glue->tree_count, roots, nullptr, 0};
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
