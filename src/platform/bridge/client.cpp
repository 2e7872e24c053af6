#include "platform/bridge/client.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/bridge/buffer.h"
#include "platform/bridge/wire.h"
#include "platform/support/inline.h"
#include "platform/support/inline_stack.h"
#include "platform/support/message.h"
#include "platform/support/panic.h"
#include "platform/support/pod_vector.h"
#include "platform/support/string.h"

namespace opforge::bridge {

namespace {

void report_panic(Str trait_name, Str message) noexcept {
  // The shape of the standard panic report, which the host hides unless it
  // asked for panics to be shown.
  std::fprintf(stderr, "thread '<unnamed>' panicked at derive(%.*s):\n%.*s\n",
               static_cast<int>(trait_name.size()), trait_name.data(),
               static_cast<int>(message.size()), message.data());
}

// Asks the host for the span with host span `at`'s place and the call
// site's resolution, and records it.
[[gnu::noinline]] void request_located(Connection& connection, SpanTable& spans, uint32_t at) {
  // span_resolved_at(span, at), in the protocol's order.
  const bool reversed = connection.protocol().arguments == ArgumentOrder::kReversed;
  uint8_t* p = connection.begin(Method::span_resolved_at, 8);
  wire::store<uint32_t>(p, reversed ? spans.call_site() : at);
  wire::store<uint32_t>(p + 4, reversed ? at : spans.call_site());
  connection.finish(p + 8);
  spans.add(at, connection.send_for_handle());
}

}  // namespace

Writer Connection::request(Method method) {
  clear(buffer_);
  method_ = method;
  Writer out(buffer_);
  out.method(protocol_, method);
  return out;
}

void Connection::grow(size_t size) { reserve(buffer_, size); }

uint32_t Connection::send_for_handle() {
  buffer_ = dispatch_.call(dispatch_.env, buffer_);
  if (buffer_.len >= 5 && buffer_.data[0] == kOk) {
    const uint32_t handle = wire::load<uint32_t>(buffer_.data + 1);
    if (handle != 0) return handle;
  }
  return answer().handle();
}

uint64_t Connection::send_for_sequence(Slice<const uint8_t>& rest) {
  buffer_ = dispatch_.call(dispatch_.env, buffer_);
  if (buffer_.len >= 9 && buffer_.data[0] == kOk) {
    rest = {buffer_.data + 9, buffer_.len - 9};
    return wire::load<uint64_t>(buffer_.data + 1);
  }
  // A refusal, or a reply too short: the checked reader says which.
  Reader reply = answer();
  const uint64_t count = reply.usize();
  rest = reply.rest();
  return count;
}

Reader Connection::send() {
  buffer_ = dispatch_.call(dispatch_.env, buffer_);
  return answer();
}

Reader Connection::answer() {
  Reader reply(bytes(buffer_));
  switch (reply.u8()) {
    case kOk:
      return reply;
    case kErr:
      switch (reply.u8()) {
        case kSome:
          panic(String(reply.str()));
        case kNone:
          panic(fill("the compiler refused the request `{}` without a message",
                     method_name(method_)));
        default:
          break;
      }
      break;
    default:
      break;
  }
  malformed("bad result tag");
}

void Connection::write_concat_trees(uint64_t count, const uint8_t* trees, size_t size,
                                    size_t room) {
  // ts_concat_trees(base: None, trees), in the protocol's order.
  uint8_t* p = begin(Method::ts_concat_trees, room > size + 16 ? room : size + 16);
  const bool reversed = protocol_.arguments == ArgumentOrder::kReversed;
  if (!reversed) *p++ = kNone;
  wire::store<uint64_t>(p, count);
  p += 8;
  if (size != 0) std::memcpy(p, trees, size);
  p += size;
  if (reversed) *p++ = kNone;
  buffer_.len = static_cast<size_t>(p - buffer_.data);
}

void Connection::drop_streams(Slice<const StreamHandle> streams) noexcept {
  for (StreamHandle stream : streams) {
    try {
      request(Method::ts_drop).u32(stream);
      send();
    } catch (...) {
      // Already failing; the first failure is the one reported.
    }
  }
}

void Connection::reply_ok(StreamHandle output) {
  clear(buffer_);
  Writer out(buffer_);
  out.u8(kOk);
  out.optional_stream(output);
}

void Connection::reply_panic(Str message) noexcept {
  try {
    clear(buffer_);
    Writer out(buffer_);
    out.u8(kErr);
    out.u8(kSome);
    out.str(message);
  } catch (...) {
    // The buffer could not hold the message: report the panic without it.
    clear(buffer_);
    if (buffer_.capacity >= 2) {
      buffer_.data[0] = kErr;
      buffer_.data[1] = kNone;
      buffer_.len = 2;
    }
  }
}

namespace {

// Reads the tree at `p` with the checked reader, which names what is wrong
// with a malformed one, into `slot`; returns the address after it.
[[gnu::noinline]] const uint8_t* decode_checked(const uint8_t* p, const uint8_t* end,
                                                tokens::TokenTree* slot, StreamHandle& stream) {
  Reader in({p, static_cast<size_t>(end - p)});
  new (slot) tokens::TokenTree(decode_tree(in, stream));
  return in.rest().data();
}

// Reads the tree at `p`, of the bytes up to `end`, into `slot`, which holds
// nothing yet; returns the address after it and sets `owns` when the tree
// may hold memory of its own. The trees a derive's input is made of
// (punctuation, identifiers, groups) are read with one bounds check each;
// anything else, a malformed tree included, goes through the checked
// reader, which reads the same bytes alike.
OPFORGE_INLINE inline const uint8_t* decode_tree_at(const uint8_t* p, const uint8_t* end,
                                                            tokens::TokenTree* slot,
                                                            StreamHandle& stream, bool& owns) {
  using tokens::Span;
  const size_t left = static_cast<size_t>(end - p);
  switch (left == 0 ? 0xff : p[0]) {
    case wire::kPunct: {
      if (left < 7 || p[2] > 1) break;
      const uint32_t span = wire::load<uint32_t>(p + 3);
      if (span == 0) break;
      tokens::TokenTree::make_punct(
          slot, static_cast<char>(p[1]),
          p[2] != 0 ? tokens::Spacing::kJoint : tokens::Spacing::kAlone, Span::host(span));
      owns = false;
      return p + 7;
    }
    case wire::kIdent: {
      if (left < 14) break;
      const uint64_t size = wire::load<uint64_t>(p + 1);
      if (size > left - 14) break;
      const uint8_t* const after = p + 9 + size;
      const uint32_t span = wire::load<uint32_t>(after + 1);
      if (after[0] > 1 || span == 0) break;
      tokens::TokenTree::make_ident(slot, reinterpret_cast<const char*>(p + 9),
                                    static_cast<size_t>(size), after[0] != 0, Span::host(span));
      owns = tokens::TreeRoom::may_own(static_cast<size_t>(size));
      return after + 5;
    }
    case wire::kGroup: {
      if (left < 15 || p[1] > static_cast<uint8_t>(tokens::Delimiter::kNone) || p[2] > 1) break;
      size_t at = 3;
      uint32_t handle = kNoStream;
      if (p[2] == kSome) {
        if (left < 19) break;
        handle = wire::load<uint32_t>(p + 3);
        if (handle == 0) break;
        at = 7;
      }
      const uint32_t open = wire::load<uint32_t>(p + at);
      const uint32_t close = wire::load<uint32_t>(p + at + 4);
      const uint32_t entire = wire::load<uint32_t>(p + at + 8);
      if (open == 0 || close == 0 || entire == 0) break;
      tokens::TokenTree::make_group(slot, static_cast<tokens::Delimiter>(p[1]), Span::host(open),
                                    Span::host(close), Span::host(entire));
      // Its stream borrows trees of the room.
      owns = false;
      stream = handle;
      return p + at + 12;
    }
    default:
      break;
  }
  owns = true;
  return decode_checked(p, end, slot, stream);
}

}  // namespace

tokens::TokenStream read_stream(Connection& connection, StreamHandle input, tokens::TreeRoom& room) {
  // Streams still to read. A group's stream is that of `group` (the top
  // stream when null); the trees of the room never move, so the pointers
  // stay valid. `depth` counts the groups around the stream, 0 for the top
  // one.
  struct Pending {
    StreamHandle stream;
    tokens::Group* group;
    size_t depth;
  };
  tokens::TokenStream top;
  InlineStack<Pending, 16> pending;
  pending.push({input, nullptr, 0});
  try {
    while (!pending.empty()) {
      Pending next = pending.back();
      uint8_t* request = connection.begin(Method::ts_into_trees, 4);
      wire::store<uint32_t>(request, next.stream);
      connection.finish(request + 4);
      pending.pop();
      Slice<const uint8_t> rest;
      const uint64_t count = connection.send_for_sequence(rest);
      if (count == 0) continue;
      // Every tree takes at least a byte of the reply: a count beyond its
      // bytes fails reading the tree past the last byte, and takes no room
      // for it.
      tokens::TokenTree* const trees =
          room.take(count < rest.size() ? static_cast<size_t>(count) : rest.size());
      const uint8_t* p = rest.data();
      const uint8_t* const end = p + rest.size();
      bool too_deep = false;
      for (uint64_t i = 0; i < count; ++i) {
        StreamHandle stream = kNoStream;
        bool owns;
        const uint8_t* const tree = p;
        p = decode_tree_at(p, end, trees + i, stream, owns);
        if (owns) room.owns(trees + i);
        if (*tree == wire::kGroup && next.depth >= tokens::kMaxNesting) too_deep = true;
        if (stream != kNoStream) {
          pending.push({stream, trees[i].group(), next.depth + 1});
        }
      }
      (next.group != nullptr ? next.group->stream : top)
          .borrow(trees, static_cast<size_t>(count));
      // Refused only once the whole reply is read, so that every handle
      // in it is known and given back.
      if (too_deep) panic(String(tokens::kTooDeeplyNested));
    }
  } catch (...) {
    PodVector<StreamHandle> unread;
    for (const Pending& p : pending.values()) unread.push_back(p.stream);
    connection.drop_streams(unread);
    throw;
  }
  return top;
}

namespace {

// The library's own buffer, where the trees of the streams still open are
// written until they are sent: on the stack while a derive's output fits,
// as nearly all do, on the heap beyond.
class Scratch {
 public:
  // `expected`: the room to take once the stack's is not enough.
  explicit Scratch(size_t expected) : expected_(expected) {}
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    if (data_ != inline_) ::operator delete(data_);
  }

  OPFORGE_INLINE uint8_t* data() const { return data_; }
  OPFORGE_INLINE uint8_t* limit() const { return data_ + capacity_; }
  // Makes room for `size` bytes after the first `used`, which it keeps.
  [[gnu::noinline]] void grow(size_t used, size_t size) {
    if (size > SIZE_MAX / 4 - used) panic("bridge buffer size overflow");
    size_t capacity = 2 * capacity_;
    if (capacity < expected_) capacity = expected_;
    if (capacity < used + size) capacity = used + size;
    auto* data = static_cast<uint8_t*>(::operator new(capacity));
    if (used != 0) std::memcpy(data, data_, used);
    if (data_ != inline_) ::operator delete(data_);
    data_ = data;
    capacity_ = capacity;
  }

 private:
  uint8_t inline_[4096];
  uint8_t* data_ = inline_;
  size_t capacity_ = sizeof inline_;
  size_t expected_;
};

}  // namespace

namespace {

// The handle `span` travels as: the call site for the library's spans, a
// host span as itself, and a host span placed at the call site as the span
// the host made for it, asked for the first time it is met.
OPFORGE_INLINE inline uint32_t wire_span(Connection& connection, SpanTable& spans,
                                                 const tokens::Span& span, uint32_t call_site) {
  if (span.kind() != tokens::Span::Kind::kHost) return call_site;
  if (!span.at_call_site()) return span.handle();
  const uint32_t made = spans.located(span.handle());
  if (made != 0) return made;
  request_located(connection, spans, span.handle());
  return spans.located(span.handle());
}

// Makes room for `size` more bytes after `p` in `scratch`; returns where
// `p` is now.
[[gnu::noinline]] uint8_t* grow_room(Scratch& scratch, uint8_t* p, size_t size) {
  const size_t used = static_cast<size_t>(p - scratch.data());
  scratch.grow(used, size);
  return scratch.data() + used;
}

}  // namespace

StreamHandle Output::process(Connection& connection, const tokens::FlatStream& stream) {
  using tokens::FlatToken;
  // The identifiers the inner loop writes, and the room it makes for each
  // entry: enough for either kind.
  constexpr size_t kFastText = 16;
  constexpr size_t kFastRoom = 32;
  static_assert(kFastRoom >= wire::kPunctRoom && kFastRoom >= 14 + kFastText);
  if (stream.empty()) return kNoStream;
  // One pass in order. Each tree is written where the pass meets it, after
  // its located spans are asked for, into `scratch`, behind the trees of
  // the streams around it; a group's stream is sent at its close, the trees
  // written for it taken off the end of `scratch`, and the group itself is
  // then written with the handle made. So the streams go innermost first,
  // and every request comes in the order of a walk down the trees.
  // `owned` holds the handles made and not yet sent, frame after frame;
  // they are ours until sent. The trees are written through `p` with
  // stores into room made beforehand: `limit` is the end of the room.
  struct Frame {
    uint32_t delimiter;
    uint32_t open, close, entire;  // the group's spans on the wire
    size_t bytes;                  // where its trees start in `scratch`
    size_t first_owned;            // where its groups' handles start in `owned`
    uint64_t outer_trees;          // the trees of the stream around it so far
  };
  InlineStack<Frame, 32> frames;
  InlineStack<StreamHandle, 32> owned;
  // A derive's output takes some 12 bytes an entry.
  Scratch scratch(16 * stream.size() + 64);
  uint8_t* p = scratch.data();
  uint8_t* limit = scratch.limit();
  SpanTable spans(connection.call_site());
  const uint32_t call_site = connection.call_site();
  const size_t size = stream.size();
  // The trees of the innermost open stream so far, and where they start.
  uint64_t trees = 0;
  size_t first_byte = 0;
  // The request buffer goes back and forth with its room kept: room for
  // the longest stream at the first request saves growing it request by
  // request as the streams get longer. Each stream sends only its own
  // trees, a group's as one handle, so the longest takes a part of the
  // output's bytes: some 6 an entry of the whole output covers the
  // derives' (a longer one grows the buffer as usual), and the smaller
  // room is the cheaper for the host to make.
  size_t request_room = 6 * size + 64;
  try {
    const FlatToken* const end = stream.end();
    for (const FlatToken* t = stream.begin(); t != end; ++t) {
      // The common tokens first, in a loop of stores: punctuation and short
      // identifiers, with a span that travels as the call site, as the
      // host's own or as the located span met last, and a character or a
      // name that is plainly valid. The room is made for the run at once:
      // kFastRoom bytes for each entry up to `run_end`. Everything else,
      // and the entry at `run_end`, goes through the switch below, with
      // the full checks.
      const size_t fits = static_cast<size_t>(limit - p) / kFastRoom;
      const FlatToken* const run_end =
          static_cast<size_t>(end - t) < fits ? end : t + fits;
      // Each entry of the run is one tree: they are counted once it ends.
      const FlatToken* const run_start = t;
      for (; t != run_end; ++t) {
        uint32_t span = call_site;
        if (t->span.kind() != tokens::Span::Kind::kCallSite) {
          if (t->span.kind() != tokens::Span::Kind::kHost) break;
          span = t->span.handle();
          if (t->span.at_call_site()) {
            if (!spans.is_last(span)) break;
            span = spans.last_made();
          }
        }
        if (t->kind == FlatToken::Kind::kPunct) {
          if (!t->valid && (wire::kByteClasses.of[t->tag] & wire::kPunctChar) == 0) break;
          p = wire::put_punct(p, t->tag, t->flag == 1, span);
        } else if (t->kind == FlatToken::Kind::kIdent && t->size <= kFastText) {
          if (!t->valid && (t->flag != 0 || !wire::is_ascii_ident(t->text, t->size))) break;
          p = wire::put_ident(p, t->text, t->size, t->flag != 0, span);
        } else {
          break;
        }
      }
      trees += static_cast<uint64_t>(t - run_start);
      if (t == end) break;
      switch (t->kind) {
        case FlatToken::Kind::kPunct: {
          if (static_cast<size_t>(limit - p) < wire::kPunctRoom) [[unlikely]] {
            p = grow_room(scratch, p, wire::kPunctRoom);
            limit = scratch.limit();
          }
          if (!t->valid) check_token(*t);
          p = wire::put_punct(p, t->tag, t->flag == 1,
                              wire_span(connection, spans, t->span, call_site));
          ++trees;
          break;
        }
        case FlatToken::Kind::kIdent: {
          if (static_cast<size_t>(limit - p) < wire::ident_room(t->size)) [[unlikely]] {
            p = grow_room(scratch, p, wire::ident_room(t->size));
            limit = scratch.limit();
          }
          if (!t->valid) check_token(*t);
          p = wire::put_ident(p, t->text, t->size, t->flag != 0,
                              wire_span(connection, spans, t->span, call_site));
          ++trees;
          break;
        }
        case FlatToken::Kind::kLiteral: {
          if (static_cast<size_t>(limit - p) < literal_room(*t)) [[unlikely]] {
            p = grow_room(scratch, p, literal_room(*t));
            limit = scratch.limit();
          }
          p = put_literal(p, *t, wire_span(connection, spans, t->span, call_site));
          ++trees;
          break;
        }
        case FlatToken::Kind::kOpen: {
          const FlatToken& close = t[t->size];
          const uint32_t open_span = wire_span(connection, spans, t->span, call_site);
          const uint32_t close_span = wire_span(connection, spans, close.span, call_site);
          const uint32_t entire_span = wire_span(connection, spans, t->entire, call_site);
          if (t->size == 1) {
            // Empty: its stream travels as None.
            if (static_cast<size_t>(limit - p) < wire::kGroupRoom) [[unlikely]] {
              p = grow_room(scratch, p, wire::kGroupRoom);
              limit = scratch.limit();
            }
            p = wire::put_group(p, t->tag, kNoStream, open_span, close_span, entire_span);
            ++trees;
            ++t;  // its close
            break;
          }
          frames.push(Frame{t->tag, open_span, close_span, entire_span, first_byte,
                            owned.size(), trees + 1});
          first_byte = static_cast<size_t>(p - scratch.data());
          trees = 0;
          break;
        }
        case FlatToken::Kind::kClose: {
          OPFORGE_CHECK(!frames.empty());
          // Read in place: nothing is pushed onto `frames` before the pop.
          const Frame& frame = frames.back();
          connection.write_concat_trees(trees, scratch.data() + first_byte,
                                        static_cast<size_t>(p - scratch.data()) - first_byte,
                                        request_room);
          request_room = 0;
          p = scratch.data() + first_byte;       // taken off
          owned.truncate(frame.first_owned);  // sent: the host owns them now
          const StreamHandle made = connection.send_for_handle();
          owned.push(made);
          first_byte = frame.bytes;
          trees = frame.outer_trees;
          if (static_cast<size_t>(limit - p) < wire::kGroupRoom) [[unlikely]] {
            p = grow_room(scratch, p, wire::kGroupRoom);
            limit = scratch.limit();
          }
          p = wire::put_group(p, static_cast<uint8_t>(frame.delimiter), made, frame.open,
                              frame.close, frame.entire);
          frames.pop();
          break;
        }
      }
    }
    OPFORGE_CHECK(frames.empty());
    connection.write_concat_trees(trees, scratch.data(), static_cast<size_t>(p - scratch.data()),
                                  request_room);
    owned.truncate(0);
    return connection.send_for_handle();
  } catch (...) {
    connection.drop_streams(owned.values());
    throw;
  }
}

StreamHandle Output::process(Connection& connection, const tokens::TokenStream& stream) {
  tokens::FlatStream flat;
  flat.append(stream);
  return process(connection, flat);
}

// The entries of output that fit on the run function's stack: more than
// nearly every derive writes.
constexpr size_t kOutputRoom = 512;

namespace {

// One call of the derive `entry`, from the host's input in the connection's
// buffer to the reply there. (The steps of a call are kept out of `run`,
// which is only the guard around them.)
struct BridgeCall {
  Connection& connection;
  EntryFn entry;

  void operator()() const {
    // def_site, call_site, mixed_site and the input stream: four handles,
    // read at once when they are there and none is 0, else by the checked
    // reader, which names what is wrong.
    const Buffer& call = connection.buffer();
    StreamHandle input;
    uint32_t handles[4];
    if (call.len >= sizeof handles) std::memcpy(handles, call.data, sizeof handles);
    if (call.len >= sizeof handles && handles[0] != 0 && handles[1] != 0 && handles[2] != 0 &&
        handles[3] != 0 && wire::kLittleEndian) {
      connection.set_call_site(handles[1]);
      input = handles[3];
    } else {
      Reader in(bytes(call));
      in.handle();  // def_site
      connection.set_call_site(in.handle());
      in.handle();  // mixed_site
      input = in.handle();
    }

    tokens::TreeRoom trees;
    const tokens::TokenStream item = read_stream(connection, input, trees);
    // The output's first room, on the stack: left uninitialised, as the
    // room a stream takes from the heap is, since entries are written
    // before they are read.
    alignas(tokens::FlatToken) unsigned char room[kOutputRoom * sizeof(tokens::FlatToken)];
    Expansion output{opforge::kNone,
                     tokens::FlatStream(reinterpret_cast<tokens::FlatToken*>(room), kOutputRoom),
                     /*nesting_checked=*/true};  // read_stream refused deeper groups
    entry(item, output);
    connection.reply_ok(Output::process(connection, output.tokens));
  }
};

// What a failed call answers: the panic reply, and the report on stderr
// when the host asked for panics to be shown.
struct BridgeFailure {
  Connection& connection;
  bool show;
  Str trait_name;

  void operator()(Str message) const noexcept {
    if (show) report_panic(trait_name, message);
    connection.reply_panic(message);
  }
};

}  // namespace

Buffer run(BridgeConfig config, const Protocol& protocol, EntryFn entry,
           Str trait_name) noexcept {
  Connection connection(config.input, config.dispatch, protocol);
  guarded_call(BridgeCall{connection, entry},
               BridgeFailure{connection, config.force_show_panics, trait_name});
  return connection.release();
}

}  // namespace opforge::bridge
