/*
 * Manages the storage behind an array of token entries and converts between that array and token
 * trees. `append` walks trees into entries and `to_stream` rebuilds them, each with an explicit
 * stack in place of recursion. Entries only point at their texts, so the blocks filled by `keep`
 * and the streams in `kept_` must last as long as the entries do. An open entry finds its close
 * entry by a distance that is written on closing, so groups must be closed before `to_stream`
 * runs.
 */
#include "platform/tokens/flat_stream.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/support/pod_vector.h"

namespace opforge::tokens {

static_assert(std::is_trivially_copyable_v<FlatToken>, "runs of entries are copied as bytes");

struct FlatStream::Block {
  Block* previous;
  // The text follows.
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

// The source is left empty, so its destructor frees nothing. When the entries still lie in the
// caller's room, this stream goes on using that room.
FlatStream::FlatStream(FlatStream&& other) noexcept
    : data_(other.data_),
      size_(other.size_),
      capacity_(other.capacity_),
      given_(other.given_),
      blocks_(other.blocks_),
      block_used_(other.block_used_),
      block_size_(other.block_size_),
      kept_(std::move(other.kept_)) {
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
  other.given_ = nullptr;
  other.blocks_ = nullptr;
  other.block_used_ = other.block_size_ = 0;
}

FlatStream& FlatStream::operator=(FlatStream&& other) noexcept {
  // Self-assignment must be skipped, as the old contents are destroyed before `other` is read.
  if (this != &other) {
    this->~FlatStream();
    new (this) FlatStream(std::move(other));
  }
  return *this;
}

FlatStream::~FlatStream() {
  if (data_ != given_) ::operator delete(data_);
  while (blocks_ != nullptr) {
    Block* previous = blocks_->previous;
    ::operator delete(blocks_);
    blocks_ = previous;
  }
}

// Doubles the room, or takes `at_least` if that is more: from 600 entries, a need of 601 gives
// 1200 and a need of 2000 gives 2000. Entries move, so references and pointers to them end here.
// The new room is raw memory without FlatToken's defaults; writers must set each field that is
// read for their kind.
void FlatStream::grow(size_t at_least) {
  // Most outputs are a few hundred entries: the first room is for 512, so
  // that they never grow, as growing copies every entry.
  size_t capacity = capacity_ == 0 ? 512 : 2 * capacity_;
  if (capacity < at_least) capacity = at_least;
  auto* data = static_cast<FlatToken*>(::operator new(capacity * sizeof(FlatToken)));
  if (size_ != 0) std::memcpy(static_cast<void*>(data), data_, size_ * sizeof(FlatToken));
  if (data_ != given_) ::operator delete(data_);
  data_ = data;
  capacity_ = capacity;
}

void FlatStream::push(const Literal& literal) {
  add() = flat_literal(literal);
}

void FlatStream::append_copy(size_t first, size_t last) {
  const size_t n = last - first;
  // Reserving comes first because it may replace `data_`. The copied open entries need no change,
  // as their size is relative: a group at 3 closing at 5 has size 2 wherever it lands.
  reserve(size_ + n);
  std::memcpy(data_ + size_, data_ + first, n * sizeof(FlatToken));
  size_ += n;
}

void FlatStream::append(const TokenStream& stream) {
  // Without recursion: the trees still to view of each open group.
  struct Frame {
    const TokenTree* next;
    const TokenTree* end;
    // An index, not a pointer, since the array may move while the group is filled.
    size_t open;
    Span close;
  };
  PodVector<Frame> frames;
  const TokenTree* next = stream.begin();
  const TokenTree* end = stream.end();
  while (true) {
    if (next == end) {
      if (frames.empty()) return;
      Frame frame = frames.back();
      frames.pop_back();
      close(frame.open, frame.close);
      next = frame.next;
      end = frame.end;
      continue;
    }
    const TokenTree& tree = *next++;
    switch (tree.kind()) {
      case TokenTree::Kind::kIdent:
        push(*tree.ident());
        break;
      case TokenTree::Kind::kPunct:
        push(*tree.punct());
        break;
      case TokenTree::Kind::kLiteral:
        push(*tree.literal());
        break;
      case TokenTree::Kind::kGroup: {
        const Group& group = *tree.group();
        const size_t at = open(group.delimiter, group.open, group.entire);
        if (group.stream.empty()) {
          close(at, group.close);
        } else {
          // `next` is already past the group, so popping the frame resumes at its following
          // sibling.
          frames.push_back(Frame{next, end, at, group.close});
          next = group.stream.begin();
          end = group.stream.end();
        }
        break;
      }
    }
  }
}

void FlatStream::append_kept(TokenStream stream) {
  // Stored before it is viewed, because the entries point into its texts and the parameter ends
  // with the call.
  kept_.push_back(std::move(stream));
  append(kept_.back());
}

Str FlatStream::keep(Str text) { return keep({text}); }

Str FlatStream::keep(std::initializer_list<Str> parts) {
  size_t total = 0;
  for (Str part : parts) total += part.size();
  if (total == 0) return {};
  // Blocks never move or grow, so earlier views stay valid. With 1000 of 1024 bytes used, a text
  // of 30 starts a new block and the last 24 bytes stay unused.
  if (blocks_ == nullptr || block_size_ - block_used_ < total) {
    const size_t size = total > 1024 ? total : 1024;
    auto* block = static_cast<Block*>(::operator new(sizeof(Block) + size));
    block->previous = blocks_;
    blocks_ = block;
    block_used_ = 0;
    block_size_ = size;
  }
  char* at = blocks_->bytes() + block_used_;
  char* to = at;
  for (Str part : parts) {
    if (!part.empty()) std::memcpy(to, part.data(), part.size());
    to += part.size();
  }
  block_used_ += total;
  return {at, total};
}

TokenStream FlatStream::to_stream() const {
  TokenStream top;
  PodVector<TokenStream*> open{&top};
  for (size_t i = 0; i < size_; ++i) {
    const FlatToken& t = data_[i];
    TokenStream& into = *open.back();
    switch (t.kind) {
      case FlatToken::Kind::kIdent:
        into.push(Ident{.text = Text(t.text_view()), .raw = t.flag != 0, .span = t.span});
        break;
      case FlatToken::Kind::kPunct:
        into.push(Punct{.ch = static_cast<char>(t.tag),
                        .spacing = static_cast<Spacing>(t.flag),
                        .span = t.span});
        break;
      case FlatToken::Kind::kLiteral:
        into.push(Literal{.kind = static_cast<LitKind>(t.tag),
                          .symbol = Text(t.text_view()),
                          .suffix = Text(t.suffix_view()),
                          .raw_hashes = t.flag,
                          .span = t.span});
        break;
      case FlatToken::Kind::kOpen:
        into.push(Group{.delimiter = static_cast<Delimiter>(t.tag),
                        .open = t.span,
                        .close = data_[i + t.size].span,
                        .entire = t.entire});
        // This pointer stays good while the group is open, because trees are then pushed only into
        // the innermost stream, leaving the enclosing one untouched.
        open.push_back(&into.back().group()->stream);
        break;
      case FlatToken::Kind::kClose:
        open.pop_back();
        break;
    }
  }
  return top;
}

}  // namespace opforge::tokens
