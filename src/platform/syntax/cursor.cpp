/*
 * Walks a token stream as if its invisible groups were not there. Groups entered are frames in
 * nested_ above base_, with top_ at the innermost; settle() and leave_group() change frames, and
 * take() then consumes a tree. The peeks follow the same path without moving the cursor. Captures
 * form a list, newest first: each starts as an index range in the current stream, and flush_lazy()
 * turns it into copied trees before the frame changes. check_nesting() walks nested groups with a
 * stack of its own.
 */
#include "platform/syntax/cursor.h"

#include "platform/support/inline_stack.h"
#include "platform/support/panic.h"

namespace opforge::syntax {

using tokens::Delimiter;
using tokens::LitKind;
using tokens::TokenStream;

bool is_none_group(const TokenTree& tree) {
  const Group* g = tree.group();
  return g != nullptr && g->delimiter == Delimiter::kNone;
}

Cursor::Cursor(const TokenStream& stream, Span end_span)
    : base_{&stream, 0, nullptr, {}}, top_(&base_), end_span_(end_span) {}

// Rule depth counts on from the parent's, so entering a group does not reset the limit. The
// parent's captures are not carried over.
Cursor::Cursor(const Group& group, const Cursor& parent) : Cursor(group.stream, group.close) {
  depth_ = parent.depth_;
  borrow_ = parent.borrow_;
}

Status::Status(Error error) : error_(new Error(std::move(error))) {}

void Status::discard() noexcept { delete error_; }

Status Nest::error() const { return Error("too deeply nested", cursor_.span()); }

Status check_nesting(const TokenStream& stream) {
  // The trees still to read of each stream around the one being read.
  struct Level {
    const TokenTree* next;
    const TokenTree* end;
  };
  InlineStack<Level, 16> around;
  const TokenTree* next = stream.begin();
  const TokenTree* end = stream.end();
  for (;;) {
    while (next != end) {
      const TokenTree& t = *next++;
      if (t.kind() != TokenTree::Kind::kGroup) continue;
      const Group* g = t.group();
      // The stream read is at depth around.size() + 1.
      if (around.size() >= kMaxNesting) {
        return Error(String(tokens::kTooDeeplyNested), g->open);
      }
      // Skipped after the depth check, so an empty group too deep is refused as well. With a limit
      // of 2, `((()))` fails at the third `(`, when two outer streams are waiting.
      if (g->stream.empty()) continue;
      // `next` is already past the group, so the outer stream later resumes behind it.
      around.push({next, end});
      next = g->stream.begin();
      end = g->stream.end();
    }
    if (around.empty()) return {};
    const Level level = around.back();
    around.pop();
    next = level.next;
    end = level.end;
  }
}

namespace {

struct Pos {
  const TokenStream* stream;
  size_t index;
};

}  // namespace

// The lookahead peek() does not answer inline.
const TokenTree* Cursor::peek_slow(size_t n) const {
  // Most lookahead stays inside one stream with no invisible group in the
  // way; only the rest needs the walk below.
  // Looking past the end of a stream read outside any invisible group is
  // as common (every at_end()) and as quick to answer.
  const Frame& top = *top_;
  const tokens::TokenStream& trees = *top.stream;
  // Scans the n + 1 trees up to the one asked for, cut off at the stream's end: from index 3 with
  // n = 2, trees 3, 4 and 5.
  const size_t end = top.index + n + 1 < trees.size() ? top.index + n + 1 : trees.size();
  bool plain = true;
  for (size_t k = top.index; k < end; ++k) {
    if (is_none_group(trees[k])) {
      plain = false;
      break;
    }
  }
  if (plain) {
    if (top.index + n < trees.size()) return &trees[top.index + n];
    // Inside an invisible group the end of this stream is not the end of input: the walk goes on
    // in the streams around it.
    if (nested_.empty()) return nullptr;
  }

  // The walk moves copies of the frames' positions, so the cursor itself stays where it is.
  PodVector<Pos> pos;
  pos.reserve(frame_count() + 2);
  pos.push_back({base_.stream, base_.index});
  for (const Frame& f : nested_) pos.push_back({f.stream, f.index});
  size_t seen = 0;
  for (;;) {
    Pos& p = pos.back();
    if (p.index >= p.stream->size()) {
      if (pos.size() == 1) return nullptr;
      pos.pop_back();
      continue;
    }
    const TokenTree& t = (*p.stream)[p.index];
    // Advanced before a group is pushed: the push may move the array `p` refers into, and the
    // outer stream must resume behind the group.
    ++p.index;
    if (is_none_group(t)) {
      pos.push_back({&t.group()->stream, 0});
      continue;
    }
    // In `a`, an invisible group of `b c`, then `d`, n = 2 gives `c`: the group itself is not
    // counted.
    if (seen == n) return &t;
    ++seen;
  }
}

const TokenTree* Cursor::peek_tree() const {
  // Finished frames are passed over, innermost first, so this finds the tree bump_tree() will take
  // once settle(false) has left them.
  for (size_t depth = nested_.size(); depth > 0; --depth) {
    const Frame& f = nested_[depth - 1];
    if (f.index < f.stream->size()) return &(*f.stream)[f.index];
  }
  if (base_.index < base_.stream->size()) return &(*base_.stream)[base_.index];
  return nullptr;
}

void Cursor::settle(bool enter) {
  // Loops because leaving one group may uncover another finished one, and a group entered may be
  // empty or begin with another.
  for (;;) {
    Frame& top = *top_;
    if (top.index >= top.stream->size()) {
      if (nested_.empty()) return;
      leave_group();
      continue;
    }
    const TokenTree& t = (*top.stream)[top.index];
    if (!enter || !is_none_group(t)) return;
    // Must come before the index moves and the marks are made: the copied run then ends just
    // before the group, and each mark's size includes it.
    flush_lazy();
    ++top.index;
    Frame inner{&t.group()->stream, 0, &t, {}};
    for (const Capture* c = captures_; c != nullptr; c = c->older) {
      inner.marks.push_back({c->serial, c->out->size()});
    }
    nested_.push_back(std::move(inner));
    // The push may have moved the frames, so top_ is set anew.
    set_top();
  }
}

void Cursor::leave_group() {
  // Lazy ranges are indices into the frame about to go, so they are copied first.
  flush_lazy();
  Frame done = std::move(nested_.back());
  nested_.pop_back();
  set_top();
  // A capture that saw the whole group keeps it as one tree, so an
  // invisible group survives in the recorded fragment as it came in.
  for (const Mark& m : done.marks) {
    // A capture begun inside the group has no mark and keeps its trees as recorded. One that has
    // ended since matches no serial, and its mark is ignored.
    for (Capture* c = captures_; c != nullptr; c = c->older) {
      if (c->serial != m.capture) continue;
      // With 3 trees recorded on entry and 2 read inside, the 5 are cut back to 3 and the group
      // becomes the fourth.
      c->out->truncate(m.size);
      c->out->push(*done.group);
    }
  }
}

OPFORGE_INLINE inline const TokenTree& Cursor::take() {
  Frame& top = *top_;
  OPFORGE_CHECK(top.index < top.stream->size());
  const TokenTree& t = (*top.stream)[top.index++];
  for (Capture* c = captures_; c != nullptr; c = c->older) {
    // A lazy capture needs no push, as the advanced index already extends its range.
    if (!c->lazy) c->out->push(t);
  }
  return t;
}

const TokenTree& Cursor::bump_slow() {
  // The next tree of the stream being read, neither its end nor an
  // invisible group, is taken as it is.
  const Frame& top = *top_;
  if (top.index >= top.stream->size() || is_none_group((*top.stream)[top.index])) settle(true);
  return take();
}

const TokenTree& Cursor::bump_tree() {
  const Frame& top = *top_;
  // Finished groups are left but none is entered, so an invisible group in front is taken whole.
  if (top.index >= top.stream->size()) settle(false);
  return take();
}

void Cursor::bump_n(size_t n) {
  for (size_t k = 0; k < n; ++k) bump();
}

bool Cursor::is_lifetime(size_t n) const { return is_punct('\'', n) && is_ident(n + 1); }

bool Cursor::is_path_sep(size_t n) const {
  // The same answer as op(n) == "::", without spelling the operator out:
  // no longer operator starts with `::`.
  const TokenTree* t = peek(n);
  if (t == nullptr || !t->is_punct(':') || !t->punct()->joint()) return false;
  const TokenTree* next = peek(n + 1);
  return next != nullptr && next->is_punct(':');
}

String Cursor::op(size_t n) const {
  const TokenTree* t = peek(n);
  if (t == nullptr || t->punct() == nullptr) return "";
  String chars(1, t->punct()->ch);
  // peek(k) is punctuation on every pass: token `n` was checked above, and each later one before
  // its character was added.
  for (size_t k = n; chars.size() < 3 && peek(k)->punct()->joint(); ++k) {
    const TokenTree* next = peek(k + 1);
    if (next == nullptr || next->punct() == nullptr) break;
    chars.push_back(next->punct()->ch);
  }
  static constexpr Str kOps[] = {
      "<<=", ">>=", "...", "..=", "::", "->", "=>", "==", "!=", "<=", ">=", "&&",
      "||",  "+=",  "-=",  "*=",  "/=", "%=", "^=", "&=", "|=", "<<", ">>", ".."};
  // Longer spellings precede their own prefixes, so `<<=` is not taken for `<<`. Joined `::<`
  // matches none of the three-character entries and yields `::`.
  for (Str known : kOps) {
    if (Str(chars).substr(0, known.size()) == known) return String(known);
  }
  return String(chars.view().substr(0, 1));
}

String Cursor::describe_next() const {
  const TokenTree* t = peek();
  if (t == nullptr) return "end of input";
  String text;
  if (const tokens::Ident* i = t->ident()) {
    text = (i->raw ? "r#" : "") + i->text.str();
  } else if (t->punct() != nullptr) {
    text = is_lifetime() ? "'" + peek(1)->ident()->text.str() : op();
  } else if (const tokens::Literal* l = t->literal()) {
    text = tokens::literal_source(*l);
  } else {
    switch (t->group()->delimiter) {
      case Delimiter::kParenthesis:
        text = "(";
        break;
      case Delimiter::kBrace:
        text = "{";
        break;
      case Delimiter::kBracket:
        text = "[";
        break;
      case Delimiter::kNone:
        break;  // peek() never stops at one
    }
  }
  return "`" + text + "`";
}

Span Cursor::span() const {
  const TokenTree* t = peek();
  if (t == nullptr) return end_span_;
  // A group is reported at its opening delimiter rather than over its whole extent.
  if (const Group* g = t->group()) return g->open;
  return t->span();
}

Status Cursor::expected(Str what) const {
  if (at_end()) return Error("unexpected end of input, expected " + String(what), end_span_);
  return Error("expected " + String(what) + ", found " + describe_next(), span());
}

void Cursor::copy_plain(TokenStream& out, const TokenTree* first, size_t n) {
  out.reserve(n);
  for (size_t k = 0; k < n; ++k) out.push(first[k]);
}

void Cursor::begin_capture(Capture& capture, TokenStream& out) {
  // `older` takes the previous head before captures_ is replaced, and the range starts at the next
  // tree of the current frame.
  capture = Capture{next_serial_++, &out, captures_, top_->index, true};
  captures_ = &capture;
}

void Cursor::flush_lazy() {
  const Frame& top = *top_;
  for (Capture* c = captures_; c != nullptr; c = c->older) {
    if (!c->lazy) continue;
    c->lazy = false;
    // Each range still lazy belongs to the top frame, because entering or leaving a group flushes
    // first.
    c->out->reserve(c->out->size() + (top.index - c->start));
    for (size_t k = c->start; k < top.index; ++k) c->out->push((*top.stream)[k]);
  }
}

void Cursor::end_capture() {
  // Leaving the invisible groups the fragment finished lets them be kept
  // whole in what was recorded.
  settle(false);
  // Removes the newest capture, so scopes must end in the reverse of the order they began.
  // settle() may have flushed it, which is why `lazy` is read afterwards.
  Capture* done = captures_;
  captures_ = done->older;
  if (done->lazy) {
    const Frame& top = *top_;
    // An untouched range is contiguous in the source: start 2 and index 5 lend three trees from
    // position 2. Without borrowing, or with trees already in `out`, they are copied behind what
    // is there.
    if (borrow_ && done->out->empty() && top.index > done->start) {
      done->out->borrow(top.stream->data() + done->start, top.index - done->start);
    } else if (top.index > done->start) {
      done->out->reserve(done->out->size() + (top.index - done->start));
      for (size_t k = done->start; k < top.index; ++k) done->out->push((*top.stream)[k]);
    }
  }
}

}  // namespace opforge::syntax
