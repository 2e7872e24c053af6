// The parser's view of a token stream: a cursor that looks through
// invisible groups, records the tokens a grammar rule consumes, and words
// "expected X, found Y" errors. Private to the syntax layer.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/support/inline.h"
#include "platform/support/pod_vector.h"
#include "platform/support/str.h"
#include "platform/support/vector.h"
#include "platform/syntax/error.h"
#include "platform/tokens/token_stream.h"

namespace opforge::syntax {

using tokens::Group;
using tokens::Span;
using tokens::TokenTree;

// The outcome of one parse step: success, or the error that stopped it,
// kept on the heap. Every step of every rule passes one on, so all a step
// compiles to on success is a pointer moved and checked; making and ending
// an error are calls.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error);
  Status(Status&& other) noexcept : error_(other.error_) { other.error_ = nullptr; }
  Status& operator=(Status&&) = delete;
  ~Status() {
    if (error_ != nullptr) discard();
  }

  bool ok() const { return error_ == nullptr; }
  Error& error() { return *error_; }

 private:
  void discard() noexcept;

  Error* error_ = nullptr;
};

// Returns from the enclosing function when a parse step fails.
#define OPFORGE_TRY(expr)                       \
  do {                                          \
    ::opforge::syntax::Status status_ = (expr); \
    if (!status_.ok()) return status_;          \
  } while (false)

// True for an invisible group, as macro_rules! puts around a fragment.
bool is_none_group(const TokenTree& tree);

class Cursor {
 public:
  // A cursor over `stream`. `end_span` is where errors about the end of the
  // stream point (a group's closing delimiter, or the call site).
  Cursor(const tokens::TokenStream& stream, Span end_span);
  // A cursor over the contents of `group`, nested in `parent`'s rules.
  Cursor(const Group& group, const Cursor& parent);

  // Lets fragments read from one stream borrow its trees rather than copy
  // them (TokenStream::borrow): the input must outlive what is parsed.
  // Cursors over the groups it reads inherit it.
  void borrow_fragments() { borrow_ = true; }

  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // The `n`-th token from here, looking through invisible groups (never an
  // invisible group itself); null past the end. The next token of the
  // stream being read, the usual question, is answered inline.
  OPFORGE_INLINE const TokenTree* peek(size_t n = 0) const {
    const Frame& f = *top_;
    if (n == 0) {
      if (f.index < f.stream->size()) {
        const TokenTree* t = f.stream->data() + f.index;
        const Group* g = t->group();
        if (g == nullptr || g->delimiter != tokens::Delimiter::kNone) return t;
      } else if (top_ == &base_) {
        return nullptr;  // the end, outside any invisible group
      }
    }
    return peek_slow(n);
  }
  // The next tree as it stands: an invisible group is returned, not entered.
  const TokenTree* peek_tree() const;
  bool at_end() const { return peek() == nullptr; }

  // Consumes the token peek() returns. The next tree of the stream being
  // read, when nothing is recorded and it is no invisible group, is taken
  // without the walk bump_slow() makes.
  const TokenTree& bump() {
    Frame& f = *top_;
    if (captures_ == nullptr && f.index < f.stream->size()) {
      const TokenTree& t = f.stream->data()[f.index];
      const Group* g = t.group();
      if (g == nullptr || g->delimiter != tokens::Delimiter::kNone) {
        ++f.index;
        return t;
      }
    }
    return bump_slow();
  }
  // Consumes the tree peek_tree() returns.
  const TokenTree& bump_tree();
  // Consumes `n` tokens, as bump() does.
  void bump_n(size_t n);

  bool is_punct(char ch, size_t n = 0) const {
    const TokenTree* t = peek(n);
    return t != nullptr && t->is_punct(ch);
  }
  bool is_keyword(Str text, size_t n = 0) const {
    const TokenTree* t = peek(n);
    return t != nullptr && t->is_keyword(text);
  }
  bool is_ident(size_t n = 0) const {
    const TokenTree* t = peek(n);
    return t != nullptr && t->ident() != nullptr;
  }
  // `'a` at token `n`: a `'` followed by an identifier.
  bool is_lifetime(size_t n = 0) const;
  // `::` at token `n`.
  bool is_path_sep(size_t n = 0) const;
  // The operator spelled by the joined punctuation at token `n`, longest
  // match first (`<<=`, `..=`, `::`, `->`, ..., or the single character);
  // empty when token `n` is not punctuation.
  String op(size_t n = 0) const;
  bool is_op(Str text, size_t n = 0) const {
    // An operator starts with the character of its first token: most
    // questions are answered by that alone, without spelling it out.
    return is_punct(text[0], n) && op(n) == text;
  }

  // The trees left in the stream being read, `*size` of them, when nothing
  // is being recorded and no invisible group is open; null otherwise. The
  // rules' quick forms read plain runs of tokens from them directly, and
  // take them with skip_plain.
  OPFORGE_INLINE const TokenTree* plain(size_t* size) const {
    if (captures_ != nullptr || top_ != &base_) return nullptr;
    *size = base_.stream->size() - base_.index;
    return base_.stream->data() + base_.index;
  }
  // Consumes `n` trees of plain().
  OPFORGE_INLINE void skip_plain(size_t n) { base_.index += n; }
  // Records the `n` trees at `first` into `out`, which is empty: borrowed
  // when fragments may borrow, else copied, as a capture records them.
  OPFORGE_INLINE void keep(tokens::TokenStream& out, const TokenTree* first,
                           size_t n) const {
    if (borrow_) {
      out.borrow(first, n);
    } else {
      copy_plain(out, first, n);
    }
  }

  // "expected X, found `Y`", or "unexpected end of input, expected X".
  Status expected(Str what) const;
  // The next token as a message shows it: "`foo`", "`::`", "`(`".
  String describe_next() const;
  // The span of the next token, or the end span.
  Span span() const;


 private:
  struct Mark {
    uint32_t capture;  // serial of a capture active when the group was entered
    size_t size;       // its size then
  };
  struct Frame {
    const tokens::TokenStream* stream;
    size_t index;
    const TokenTree* group;  // the invisible group this frame reads; null for the base
    PodVector<Mark> marks;
  };
  // One active capture; captures live in their CaptureScope, newest first.
  // A capture is lazy while the cursor reads the stream it started in: the
  // trees it consumed are then the run from `start` to the frame's index,
  // copied in one go when it ends (or when the cursor enters or leaves an
  // invisible group, from which on it records tree by tree).
  struct Capture {
    uint32_t serial;
    tokens::TokenStream* out;
    Capture* older;
    size_t start;
    bool lazy;
  };

  const TokenTree* peek_slow(size_t n) const;
  const TokenTree& bump_slow();
  static void copy_plain(tokens::TokenStream& out, const TokenTree* first, size_t n);
  // Leaves finished invisible groups and, when `enter` is set, enters the
  // invisible groups in front of the next token.
  void settle(bool enter);
  void leave_group();
  const TokenTree& take();
  void begin_capture(Capture& capture, tokens::TokenStream& out);
  void end_capture();
  // Copies what the lazy captures consumed so far of the frame being read,
  // and makes them record tree by tree from here on.
  void flush_lazy();
  size_t frame_count() const { return nested_.size() + 1; }
  void set_top() { top_ = nested_.empty() ? &base_ : &nested_.back(); }

  friend class Nest;
  friend class CaptureScope;

  // The stream read; the invisible groups entered in it, innermost last.
  Frame base_;
  Vector<Frame> nested_;
  Frame* top_;
  Capture* captures_ = nullptr;
  uint32_t depth_ = 0;  // grammar rules open, counting the parent cursors' too
  uint32_t next_serial_ = 0;
  bool borrow_ = false;
  Span end_span_;
};

// Records what the cursor consumes during its lifetime.
// Every tree consumed is recorded into `out`; an invisible group entered
// and left while recording is recorded whole.
class CaptureScope {
 public:
  CaptureScope(Cursor& cursor, tokens::TokenStream& out) : cursor_(cursor) {
    cursor_.begin_capture(capture_, out);
  }
  ~CaptureScope() { cursor_.end_capture(); }
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;

 private:
  Cursor& cursor_;
  Cursor::Capture capture_;
};

// How deep delimiters, and grammar rules, may nest. Deeper input is
// refused with an error rather than risking the compiler's stack. One level
// of source nesting opens a few rules, hence the larger second limit.
inline constexpr uint32_t kMaxNesting = tokens::kMaxNesting;
inline constexpr uint32_t kMaxRuleNesting = 1024;

// Counts one level of grammar rules for as long as it lives.
class Nest {
 public:
  explicit Nest(Cursor& cursor) : cursor_(cursor) { ++cursor_.depth_; }
  ~Nest() { --cursor_.depth_; }
  Nest(const Nest&) = delete;
  Nest& operator=(const Nest&) = delete;

  bool too_deep() const { return cursor_.depth_ > kMaxRuleNesting; }
  Status error() const;

 private:
  Cursor& cursor_;
};

// Opens one level of nesting in the enclosing rule, or fails when there
// are too many.
#define OPFORGE_NEST(cursor)             \
  ::opforge::syntax::Nest nest_(cursor); \
  if (nest_.too_deep()) return nest_.error()

// Fails when `stream` nests delimiters more than kMaxNesting deep. Checked
// once, before parsing, without recursion.
Status check_nesting(const tokens::TokenStream& stream);

}  // namespace opforge::syntax
