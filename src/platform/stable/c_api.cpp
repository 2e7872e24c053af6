#include "platform/stable/c_api.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "lib.h"
#include "platform/stable/codec.h"
#include "platform/support/inline.h"
#include "platform/support/inline_stack.h"
#include "platform/support/message.h"
#include "platform/support/owned.h"
#include "platform/support/panic.h"
#include "platform/support/slice.h"
#include "platform/support/str.h"
#include "platform/tokens/host.h"

namespace {

using opforge::Str;
using opforge::tokens::Delimiter;
using opforge::tokens::FlatStream;
using opforge::tokens::FlatToken;
using opforge::tokens::Group;
using opforge::tokens::Ident;
using opforge::tokens::Literal;
using opforge::tokens::LitKind;
using opforge::tokens::Punct;
using opforge::tokens::Spacing;
using opforge::tokens::Span;
using opforge::tokens::Text;
using opforge::tokens::TokenStream;
using opforge::tokens::TokenTree;

using opforge::tokens::TreeRoom;

constexpr char kMiscounted[] = "the item's trees are not as many as their records count";

OPFORGE_INLINE inline Span span_of(uint32_t n) { return n == 0 ? Span::call_site() : Span::host(n); }

Delimiter delimiter_of(uint32_t v) {
  switch (v) {
    case 0: return Delimiter::kParenthesis;
    case 1: return Delimiter::kBrace;
    case 2: return Delimiter::kBracket;
    default: return Delimiter::kNone;
  }
}

// The answer is the library's flat stream as it is: its entries must be
// the records the header describes.
static_assert(std::is_standard_layout_v<FlatToken> && std::is_trivially_copyable_v<FlatToken>);
static_assert(sizeof(FlatToken) == sizeof(OpforgeEntry) && alignof(FlatToken) == alignof(OpforgeEntry));
static_assert(offsetof(FlatToken, kind) == offsetof(OpforgeEntry, kind) &&
              offsetof(FlatToken, tag) == offsetof(OpforgeEntry, tag) &&
              offsetof(FlatToken, flag) == offsetof(OpforgeEntry, flag) &&
              offsetof(FlatToken, size) == offsetof(OpforgeEntry, size) &&
              offsetof(FlatToken, text) == offsetof(OpforgeEntry, text) &&
              offsetof(FlatToken, suffix) == offsetof(OpforgeEntry, suffix) &&
              offsetof(FlatToken, suffix_size) == offsetof(OpforgeEntry, suffix_size) &&
              offsetof(FlatToken, span) == offsetof(OpforgeEntry, span) &&
              offsetof(FlatToken, entire) == offsetof(OpforgeEntry, entire));
static_assert(static_cast<uint8_t>(FlatToken::Kind::kIdent) == kOpforgeIdent &&
              static_cast<uint8_t>(FlatToken::Kind::kPunct) == kOpforgePunct &&
              static_cast<uint8_t>(FlatToken::Kind::kLiteral) == kOpforgeLiteral &&
              static_cast<uint8_t>(FlatToken::Kind::kOpen) == kOpforgeOpen &&
              static_cast<uint8_t>(FlatToken::Kind::kClose) == kOpforgeClose);
static_assert(static_cast<uint8_t>(Delimiter::kParenthesis) == kOpforgeParenthesis &&
              static_cast<uint8_t>(Delimiter::kBrace) == kOpforgeBrace &&
              static_cast<uint8_t>(Delimiter::kBracket) == kOpforgeBracket &&
              static_cast<uint8_t>(Delimiter::kNone) == kOpforgeNone);
static_assert(static_cast<uint8_t>(Spacing::kJoint) == 1 && static_cast<uint8_t>(Spacing::kAlone) == 0);
static_assert(static_cast<uint8_t>(LitKind::kInteger) == kOpforgeInteger &&
              static_cast<uint8_t>(LitKind::kStr) == kOpforgeStr);
static_assert(sizeof(Span) == sizeof(OpforgeSpan));
// A span as the record the header describes, its bytes as they are (what
// std::bit_cast does, without its header).
constexpr OpforgeSpan record_of(Span span) { return __builtin_bit_cast(OpforgeSpan, span); }
static_assert(record_of(Span::call_site()).kind == kOpforgeSpanCallSite);
static_assert(record_of(Span::host(7)).kind == kOpforgeSpanInput &&
              record_of(Span::host(7)).handle == 7 && record_of(Span::host(7)).located == 0);
static_assert(record_of(Span::call_site_at(Span::host(7))).kind == kOpforgeSpanInput &&
              record_of(Span::call_site_at(Span::host(7))).handle == 7 &&
              record_of(Span::call_site_at(Span::host(7))).located == 1);

// A group of the item, by its span's handle.
struct ItemGroup {
  uint32_t handle;
  const Group* group;
};

}  // namespace

struct OpforgeGlue {
  // Where the item's trees are made; goes after the streams that borrow
  // from it.
  TreeRoom room;
  // The item as read.
  TokenStream top;
  // Its groups in reading order, so by their handles.
  opforge::InlineStack<ItemGroup, 16> groups;
  // The first failure while reading.
  opforge::String failure;
  bool failed = false;

  // The item being derived on, which the answer views; kept until the
  // next one.
  TokenStream input;
  // The answer, which the glue reads in place.
  opforge::Expansion output;
  // Literal texts made for the glue, kept in place; a list allocates
  // nothing until one comes.
  opforge::KeptStrings sources;
  opforge::String message;

  void fail(Str why) noexcept {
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

uint32_t panic_answer(OpforgeGlue* glue, Str message, OpforgeAnswer* answer) noexcept {
  try {
    glue->message.assign(message);
    *answer = {nullptr, 0, glue->message.data(), glue->message.size()};
  } catch (...) {
    const Str no_memory = opforge::tokens::kOutOfMemory;
    *answer = {nullptr, 0, no_memory.data(), no_memory.size()};
  }
  return kOpforgeGluePanic;
}

// Whether the entries from `*at` on hold `stream`'s trees, spans included,
// each group with its delimiters' spans; moves `*at` past them.
bool same_trees(const FlatToken*& at, const FlatToken* end, const TokenStream& stream) {
  for (const TokenTree& tree : stream) {
    if (at == end) return false;
    const FlatToken& t = *at;
    switch (tree.kind()) {
      case TokenTree::Kind::kIdent: {
        const Ident& i = *tree.ident();
        if (t.kind != FlatToken::Kind::kIdent || (t.flag != 0) != i.raw || t.span != i.span ||
            t.text_view() != i.text.view()) {
          return false;
        }
        break;
      }
      case TokenTree::Kind::kPunct: {
        const Punct& p = *tree.punct();
        if (!t.is_punct(p.ch) || t.flag != static_cast<uint8_t>(p.spacing) || t.span != p.span) {
          return false;
        }
        break;
      }
      case TokenTree::Kind::kLiteral: {
        const Literal& l = *tree.literal();
        if (t.kind != FlatToken::Kind::kLiteral || t.tag != static_cast<uint8_t>(l.kind) ||
            t.flag != l.raw_hashes || t.span != l.span || t.text_view() != l.symbol.view() ||
            t.suffix_view() != l.suffix.view()) {
          return false;
        }
        break;
      }
      case TokenTree::Kind::kGroup: {
        const Group& g = *tree.group();
        if (t.kind != FlatToken::Kind::kOpen || t.tag != static_cast<uint8_t>(g.delimiter) ||
            t.span != g.open || t.entire != g.entire || t.size >= static_cast<size_t>(end - at)) {
          return false;
        }
        const FlatToken* const close = at + t.size;
        ++at;
        if (!same_trees(at, close, g.stream) || at != close || close->span != g.close) return false;
        break;
      }
    }
    ++at;
  }
  return true;
}

// One derive call on the item read, to the answer. (The steps of a call
// are kept out of the extern "C" function, which is only the guard around
// them.)
struct GlueCall {
  OpforgeGlue* glue;
  uint32_t derive;
  OpforgeEntry* room;
  size_t room_size;
  OpforgeAnswer* answer;

  void operator()() const {
    if (derive >= opforge::count_of(opforge::kDerives)) {
      opforge::panic(opforge::fill("the library has no derive number {}", opforge::Decimal(derive)));
    }
    // The old answer goes before the input it views. The entries are
    // written into the room before they are read.
    glue->output = opforge::Expansion{opforge::kNone, FlatStream(reinterpret_cast<FlatToken*>(room), room_size)};
    // opforge_glue_read refused the groups nested too deep.
    glue->output.nesting_checked = true;
    glue->input = std::move(glue->top);
    opforge::kDerives[derive].expand(glue->input, glue->output);
    const FlatStream& tokens = glue->output.tokens;
    *answer = {reinterpret_cast<const OpforgeEntry*>(tokens.begin()), tokens.size(), nullptr, 0};
  }
};

// What a failed call answers: the panic message.
struct GlueFailure {
  OpforgeGlue* glue;
  OpforgeAnswer* answer;
  uint32_t& status;

  void operator()(Str message) const noexcept { status = panic_answer(glue, message, answer); }
};

}  // namespace

extern "C" const uint32_t opforge_glue_max_nesting = opforge::tokens::kMaxNesting;

extern "C" OpforgeGlue* opforge_glue_new() noexcept {
  try {
    return new OpforgeGlue;
  } catch (...) {
    return nullptr;
  }
}

extern "C" void opforge_glue_free(OpforgeGlue* glue) noexcept { delete glue; }

namespace {

// Reads the item's records into the glue's trees, or notes why it cannot.
struct GlueRead {
  OpforgeGlue* glue;
  const OpforgeInput* trees;
  size_t count;
  size_t top;
  const char* all;
  size_t texts_len;

  void operator()() const {
    // Where the next tree of each stream being filled goes, and its end:
    // the innermost one's in `at` and `end`, the others' in `open`.
    struct Level {
      TokenTree* at;
      TokenTree* end;
    };
    opforge::InlineStack<Level, 32> open;
    TokenTree* at = glue->room.take(top);
    TokenTree* end = at + top;
    if (top != 0) glue->top.borrow(at, top);
    for (const OpforgeInput* t = trees; t != trees + count; ++t) {
      if (t->kind == kOpforgeClose) {
        if (at != end || open.empty()) {
          glue->fail(kMiscounted);
          return;
        }
        at = open.back().at;
        end = open.back().end;
        open.pop();
        continue;
      }
      if (at == end) {
        glue->fail(kMiscounted);
        return;
      }
      TokenTree* const tree = at++;
      switch (t->kind) {
        case kOpforgePunct:
          new (tree) TokenTree(Punct{.ch = static_cast<char>(t->tag),
                                     .spacing = t->flag != 0 ? Spacing::kJoint : Spacing::kAlone,
                                     .span = span_of(t->span)});
          break;
        case kOpforgeIdent:
        case kOpforgeLiteral: {
          if (t->text > texts_len || t->size > texts_len - t->text) {
            glue->fail("a text of the item is out of its buffer");
            return;
          }
          const char* text = all + t->text;
          size_t size = t->size;
          if (t->kind == kOpforgeLiteral) {
            new (tree)
                TokenTree(opforge::stable::literal_from_text(Str(text, size), span_of(t->span)));
            if (TreeRoom::may_own(size)) glue->room.owns(tree);
            break;
          }
          const bool raw = size > 2 && text[0] == 'r' && text[1] == '#';
          if (raw) {
            text += 2;
            size -= 2;
          }
          if (size <= 16) {
            new (tree) TokenTree(Ident{.text = Text::short_text(text, size), .raw = raw, .span = span_of(t->span)});
          } else {
            new (tree) TokenTree(
                Ident{.text = Text(Str(text, size)), .raw = raw, .span = span_of(t->span)});
            if (TreeRoom::may_own(size)) glue->room.owns(tree);
          }
          break;
        }
        case kOpforgeOpen: {
          // The item is level 0: a group inside it is level 1.
          if (open.size() + 1 > opforge::tokens::kMaxNesting) {
            glue->fail(opforge::tokens::kTooDeeplyNested);
            return;
          }
          // The stable API has one span for a group; its delimiters take it too.
          const Span span = span_of(t->span);
          new (tree) TokenTree(Group{.delimiter = delimiter_of(t->tag), .open = span, .close = span, .entire = span});
          glue->groups.push({t->span, tree->group()});
          open.push({at, end});
          at = glue->room.take(t->size);
          end = at + t->size;
          if (t->size != 0) tree->group()->stream.borrow(at, t->size);
          break;
        }
        default:
          // Not made: the room must not destroy it.
          --at;
          glue->fail("a tree of the item has an unknown kind");
          return;
      }
    }
    if (at != end || !open.empty()) glue->fail(kMiscounted);
  }
};

// What a failed read notes, for opforge_glue_expand to report.
struct ReadFailure {
  OpforgeGlue* glue;

  void operator()(Str message) const noexcept { glue->fail(message); }
};

}  // namespace

extern "C" void opforge_glue_read(OpforgeGlue* glue, const OpforgeInput* trees, size_t count,
                                  size_t top, const uint8_t* texts, size_t texts_len) noexcept {
  if (glue->failed) return;
  opforge::guarded_call(
      GlueRead{glue, trees, count, top, reinterpret_cast<const char*>(texts), texts_len},
      ReadFailure{glue});
}

extern "C" uint32_t opforge_glue_expand(OpforgeGlue* glue, uint32_t derive, OpforgeEntry* room,
                                        size_t room_size, OpforgeAnswer* answer) noexcept {
  *answer = {nullptr, 0, nullptr, 0};
  if (glue->failed) {
    return panic_answer(glue, glue->failure.empty() ? opforge::tokens::kOutOfMemory : Str(glue->failure),
                        answer);
  }
  uint32_t status = kOpforgeGlueOk;
  opforge::guarded_call(GlueCall{glue, derive, room, room_size, answer},
                        GlueFailure{glue, answer, status});
  return status;
}

extern "C" uint32_t opforge_glue_copied(const OpforgeGlue* glue, const OpforgeEntry* open) noexcept {
  const FlatToken* const t = reinterpret_cast<const FlatToken*>(open);
  // The item's group as read: its one span is its delimiters' too.
  if (t->kind != FlatToken::Kind::kOpen || t->entire.kind() != Span::Kind::kHost ||
      t->entire.at_call_site() || t->span != t->entire || t[t->size].span != t->entire) {
    return 0;
  }
  const opforge::Slice<const ItemGroup> groups = glue->groups.values();
  const uint32_t handle = t->entire.handle();
  size_t lo = 0;
  size_t hi = groups.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (groups[mid].handle < handle) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == groups.size() || groups[lo].handle != handle ||
      t->tag != static_cast<uint8_t>(groups[lo].group->delimiter)) {
    return 0;
  }
  const FlatToken* at = t + 1;
  const FlatToken* const close = t + t->size;
  if (!same_trees(at, close, groups[lo].group->stream) || at != close) return 0;
  return static_cast<uint32_t>(lo + 1);
}

extern "C" uint32_t opforge_glue_literal_source(OpforgeGlue* glue, const OpforgeEntry* literal,
                                               const char** text, size_t* len) noexcept {
  *text = nullptr;
  *len = 0;
  try {
    const FlatToken& t = *reinterpret_cast<const FlatToken*>(literal);
    const Literal l{.kind = static_cast<LitKind>(t.tag),
                    .symbol = Text(t.text_view()),
                    .suffix = Text(t.suffix_view()),
                    .raw_hashes = t.flag};
    const opforge::String& source = glue->sources.emplace_front(opforge::tokens::literal_source(l));
    *text = source.data();
    *len = source.size();
    return kOpforgeGlueOk;
  } catch (...) {
    return kOpforgeGluePanic;
  }
}
