// What the two host layers share, the direct bridge and the C interface of
// the cargo glue: the room an item's trees are read into, and the guarded
// call a derive runs in, where every failure ends as the panic message the
// compiler reports.
#pragma once

#include <cstddef>
#include <new>

#include "platform/support/inline.h"
#include "platform/support/inline_stack.h"
#include "platform/support/panic.h"
#include "platform/support/str.h"
#include "platform/tokens/token_stream.h"

namespace opforge::tokens {

// What a host reports when memory runs out, wherever it does.
inline constexpr Str kOutOfMemory = "out of memory";

// Room for the trees of one item as a host reads it, each stream's trees in
// a row. The item's streams borrow their trees from it (TokenStream::borrow),
// so that reading takes no memory of its own while the item fits inline, as
// nearly every item does, and the trees go at once when the room goes: it
// must outlive every stream that borrows from it. The room destroys only the
// trees noted with `owns`, so that a read stopped half way leaves nothing
// half made to destroy: every other tree must hold no memory (a borrowed
// stream, or texts kept inside the tree, holds none).
class TreeRoom {
 public:
  TreeRoom() noexcept = default;
  TreeRoom(const TreeRoom&) = delete;
  TreeRoom& operator=(const TreeRoom&) = delete;
  ~TreeRoom();

  // Room for `n` trees in a row, for the caller to make.
  OPFORGE_INLINE TokenTree* take(size_t n) {
    if (n > static_cast<size_t>(limit_ - next_)) return take_more(n);
    TokenTree* const at = next_;
    next_ += n;
    return at;
  }
  // Notes `tree`, made in the room, as one that may hold memory of its own.
  void owns(TokenTree* tree) { owning_.push(tree); }
  // Whether an identifier's or literal's tree made from `size` bytes of
  // source text may hold memory of its own: its texts are no longer.
  OPFORGE_INLINE static constexpr bool may_own(size_t size) {
    return size > Text::kInlineSize;
  }

 private:
  static constexpr size_t kInline = 128;
  // A block of room beyond the inline one; the trees follow it.
  struct Block {
    Block* previous;
  };
  TokenTree* take_more(size_t n);

  alignas(TokenTree) unsigned char inline_[kInline * sizeof(TokenTree)];
  TokenTree* next_ = reinterpret_cast<TokenTree*>(inline_);
  TokenTree* limit_ = next_ + kInline;
  Block* blocks_ = nullptr;
  InlineStack<TokenTree*, 8> owning_;
};

}  // namespace opforge::tokens

namespace opforge {

// Runs `body`, one derive call from the host's input to its answer, and
// turns whatever it throws into `fail(message)`: a panic's own message, "out
// of memory", another exception's text, or a fixed text for anything else.
// `fail` must not throw; nothing unwinds out of here.
template <class Body, class Fail>
void guarded_call(Body&& body, Fail&& fail) noexcept {
  try {
    body();
  } catch (const Panic& p) {
    fail(Str(p.message()));
  } catch (const std::bad_alloc&) {
    fail(tokens::kOutOfMemory);
  } catch (const std::exception& e) {
    fail(Str(e.what()));
  } catch (...) {
    fail(Str("derive failed with an unknown exception"));
  }
}

}  // namespace opforge
