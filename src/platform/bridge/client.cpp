#include "platform/bridge/client.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <exception>
#include <string>
#include <vector>

#include "platform/bridge/buffer.h"
#include "platform/support/inline_stack.h"
#include "platform/support/message.h"
#include "platform/support/panic.h"

namespace opforge::bridge {

namespace {

void report_panic(std::string_view trait_name, std::string_view message) noexcept {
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
  Writer out = connection.request(Method::span_resolved_at);
  out.u32(reversed ? spans.call_site() : at);
  out.u32(reversed ? at : spans.call_site());
  spans.add(at, connection.send().handle());
}

// Asks for `span`'s located span, once per host span, when it is one that
// travels as such (Span::call_site_at of a host span).
[[gnu::always_inline]] inline void need_located(Connection& connection, SpanTable& spans,
                                                const tokens::Span& span) {
  if (!span.at_call_site() || span.kind() != tokens::Span::Kind::kHost) return;
  if (spans.located(span.handle()) == 0) request_located(connection, spans, span.handle());
}

}  // namespace

Writer Connection::request(Method method) {
  clear(buffer_);
  method_ = method;
  Writer out(buffer_);
  out.method(protocol_, method);
  return out;
}

Reader Connection::send() {
  buffer_ = dispatch_.call(dispatch_.env, buffer_);
  Reader reply(bytes(buffer_));
  switch (reply.u8()) {
    case kOk:
      return reply;
    case kErr:
      switch (reply.u8()) {
        case kSome:
          panic(std::string(reply.str()));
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

void Connection::drop_streams(std::span<const StreamHandle> streams) noexcept {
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

void Connection::reply_panic(std::string_view message) noexcept {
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

tokens::TokenStream read_stream(Connection& connection, StreamHandle input) {
  // Streams still to read. A group's stream is the `index`th tree of
  // `parent` (the top stream when null); vectors are complete before their
  // trees are pointed at, so the pointers stay valid.
  // `depth` counts the groups around the stream, 0 for the top one.
  struct Pending {
    StreamHandle stream;
    tokens::TokenStream* parent;
    size_t index;
    size_t depth;
  };
  tokens::TokenStream top;
  InlineStack<Pending, 16> pending;
  pending.push({input, nullptr, 0, 0});
  try {
    while (!pending.empty()) {
      Pending next = pending.back();
      connection.request(Method::ts_into_trees).u32(next.stream);
      pending.pop();
      Reader reply = connection.send();

      tokens::TokenStream* into = &top;
      if (next.parent != nullptr) into = &(*next.parent)[next.index].group()->stream;
      uint64_t count = reply.usize();
      into->reserve(static_cast<size_t>(count < 4096 ? count : 4096));
      bool too_deep = false;
      for (uint64_t i = 0; i < count; ++i) {
        StreamHandle stream = kNoStream;
        decode_tree_into(reply, *into, stream);
        if ((*into)[i].group() != nullptr && next.depth >= tokens::kMaxNesting) too_deep = true;
        if (stream != kNoStream) {
          pending.push({stream, into, static_cast<size_t>(i), next.depth + 1});
        }
      }
      // Refused only once the whole reply is read, so that every handle
      // in it is known and given back.
      if (too_deep) panic(std::string(tokens::kTooDeeplyNested));
    }
  } catch (...) {
    std::vector<StreamHandle> unread;
    for (const Pending& p : pending.values()) unread.push_back(p.stream);
    connection.drop_streams(unread);
    throw;
  }
  return top;
}

namespace {

// The library's own buffer, grown and freed with its own allocator: where
// the trees of the streams still open are written until they are sent.
Buffer grow_scratch(Buffer self, size_t additional) {
  size_t capacity = self.capacity == 0 ? 4096 : 2 * self.capacity;
  if (capacity - self.len < additional) capacity = self.len + additional;
  auto* data = static_cast<uint8_t*>(::operator new(capacity));
  if (self.len != 0) std::memcpy(data, self.data, self.len);
  ::operator delete(self.data);
  self.data = data;
  self.capacity = capacity;
  return self;
}

void drop_scratch(Buffer self) { ::operator delete(self.data); }

struct Scratch {
  Buffer buffer{nullptr, 0, 0, &grow_scratch, &drop_scratch};
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { buffer.drop(buffer); }
};

}  // namespace

StreamHandle Output::process(Connection& connection, const tokens::FlatStream& stream) {
  using tokens::FlatToken;
  if (stream.empty()) return kNoStream;
  // One pass in order. Each tree is written where the pass meets it, after
  // its located spans are asked for, into `scratch`, behind the trees of
  // the streams around it; a group's stream is sent at its close, the trees
  // written for it taken off the end of `scratch`, and the group itself is
  // then written with the handle made. So the streams go innermost first,
  // and every request comes in the order of a walk down the trees.
  // `owned` holds the handles made and not yet sent, frame after frame;
  // they are ours until sent.
  struct Frame {
    size_t open;        // the group's open entry; the stream's end for the top
    size_t bytes;       // where the stream's trees start in `scratch`
    size_t first_owned; // where its groups' handles start in `owned`
    uint64_t trees;     // the stream's trees so far
  };
  InlineStack<Frame, 32> frames;
  InlineStack<StreamHandle, 32> owned;
  Scratch scratch;
  Writer trees(scratch.buffer);
  trees.reserve(24 * stream.size());
  frames.push(Frame{stream.size(), 0, 0, 0});
  // The innermost open stream.
  Frame* top = &frames.back();
  SpanTable spans(connection.call_site());
  const FlatToken* entries = stream.begin();
  const size_t size = stream.size();
  const bool reversed = connection.protocol().arguments == ArgumentOrder::kReversed;
  bool first_request = true;
  try {
    for (size_t i = 0;; ++i) {
      if (i < size && entries[i].kind != FlatToken::Kind::kClose) {
        const FlatToken& t = entries[i];
        if (t.kind != FlatToken::Kind::kOpen) {
          // A run of tokens up to the next group's entry: their located
          // spans asked for in order, then the run written in one call.
          size_t end = i;
          for (; end < size && entries[end].kind != FlatToken::Kind::kOpen &&
                 entries[end].kind != FlatToken::Kind::kClose;
               ++end) {
            need_located(connection, spans, entries[end].span);
          }
          top->trees += end - i;
          encode_tokens(trees, entries + i, entries + end, spans);
          i = end - 1;
          continue;
        }
        ++top->trees;
        need_located(connection, spans, t.span);
        const FlatToken& close = entries[i + t.size];
        need_located(connection, spans, close.span);
        need_located(connection, spans, t.entire);
        if (t.size == 1) {
          encode_group(trees, t, close, kNoStream, spans);
          ++i;  // its close
        } else {
          frames.push(Frame{i, scratch.buffer.len, owned.size(), 0});
          top = &frames.back();
        }
        continue;
      }

      // The end of a stream: ts_concat_trees(base: None, trees), in the
      // protocol's order.
      const Frame frame = *top;
      Writer out = connection.request(Method::ts_concat_trees);
      const size_t written = scratch.buffer.len - frame.bytes;
      // The buffer goes back and forth with its room kept: room for the
      // whole output at the first request saves growing it request by
      // request as the streams get longer.
      out.reserve(first_request ? 24 * size + 64 : written + 16);
      first_request = false;
      if (!reversed) out.optional_stream(kNoStream);
      out.usize(frame.trees);
      out.bytes(scratch.buffer.data + frame.bytes, written);
      if (reversed) out.optional_stream(kNoStream);
      scratch.buffer.len = frame.bytes;
      owned.truncate(frame.first_owned);  // sent: the host owns them now
      const StreamHandle made = connection.send().handle();
      frames.pop();
      if (frames.empty()) return made;
      top = &frames.back();
      owned.push(made);
      encode_group(trees, entries[frame.open], entries[i], made, spans);
    }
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

Buffer run(BridgeConfig config, const Protocol& protocol, EntryFn entry,
           std::string_view trait_name) noexcept {
  Connection connection(config.input, config.dispatch, protocol);
  auto fail = [&](std::string_view message) noexcept {
    if (config.force_show_panics) report_panic(trait_name, message);
    connection.reply_panic(message);
  };
  try {
    Reader in(bytes(connection.buffer()));
    in.handle();  // def_site
    connection.set_call_site(in.handle());
    in.handle();  // mixed_site
    StreamHandle input = in.handle();

    const tokens::TokenStream item = read_stream(connection, input);
    Expansion output;
    entry(item, output);
    connection.reply_ok(Output::process(connection, output.tokens));
  } catch (const Panic& p) {
    fail(p.message());
  } catch (const std::exception& e) {
    fail(e.what());
  } catch (...) {
    fail("derive failed with an unknown exception");
  }
  return connection.release();
}

}  // namespace opforge::bridge
