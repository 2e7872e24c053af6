// The client side of the host bridge: one call of one derive, from the
// host's input buffer to the reply buffer. The connection is a value handed
// to each step; nothing is kept between calls.
#pragma once


#include "platform/bridge/abi.h"
#include "platform/bridge/rpc.h"
#include "lib.h"
#include "platform/support/inline.h"
#include "platform/support/slice.h"
#include "platform/support/str.h"
#include "platform/tokens/flat_stream.h"
#include "platform/tokens/host.h"
#include "platform/tokens/token_stream.h"

namespace opforge::bridge {

// The connection to the host for one call: the buffer that requests and
// replies travel in, the host's dispatcher and protocol, and the call-site
// span that tokens made by the library are given.
class Connection {
 public:
  Connection(Buffer buffer, Closure dispatch, const Protocol& protocol)
      : buffer_(buffer), dispatch_(dispatch), protocol_(protocol) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Starts a request: clears the buffer and writes the method tag. Write the
  // arguments with the returned writer, then call `send`.
  Writer request(Method method);

  // Starts a request with room for `size` bytes of arguments: clears the
  // buffer, writes the method tag and returns where the arguments go.
  // Write them, then call `finish` with the address after them.
  OPFORGE_INLINE uint8_t* begin(Method method, size_t size) {
    buffer_.len = 0;
    method_ = method;
    if (buffer_.capacity < size + 2) grow(size + 2);
    return Writer::put_method(buffer_.data, protocol_, method);
  }
  void finish(const uint8_t* end) { buffer_.len = static_cast<size_t>(end - buffer_.data); }

  // Sends the request, whose answer is a handle, and returns the handle.
  uint32_t send_for_handle();

  // Sends the request and returns a reader over the reply's `Ok` value,
  // valid until the next request. A refusal (`Err`) panics with the host's
  // message. Arguments passed by value, stream handles included, belong to
  // the host once this is called, whatever it answers.
  Reader send();
  // Sends the request, whose answer is a count and what follows it (a
  // sequence); returns the count and sets `rest` to the bytes after it.
  uint64_t send_for_sequence(Slice<const uint8_t>& rest);

  // Writes the request ts_concat_trees(None, trees), for `send`: the `size`
  // bytes at `trees` are `count` encoded trees. `room`: the room to make in
  // the buffer, when more than the request needs.
  void write_concat_trees(uint64_t count, const uint8_t* trees, size_t size, size_t room);

  // Gives each stream back to the host with `ts_drop`; used on the way out
  // of a failed call, so refusals and failures are ignored.
  void drop_streams(Slice<const StreamHandle> streams) noexcept;

  // Replaces the buffer's contents with the call's answer.
  void reply_ok(StreamHandle output);
  void reply_panic(Str message) noexcept;

  // Hands the buffer back; the connection is spent.
  Buffer release() { return buffer_; }

  const Buffer& buffer() const { return buffer_; }
  const Protocol& protocol() const { return protocol_; }

  uint32_t call_site() const { return call_site_; }
  void set_call_site(uint32_t span) { call_site_ = span; }

 private:
  // Reads the reply in the buffer: the reader over its `Ok` value, or the
  // panic of a refusal.
  Reader answer();
  // Makes room for `size` bytes in the buffer.
  void grow(size_t size);

  Buffer buffer_;
  Closure dispatch_;
  const Protocol& protocol_;
  Method method_ = Method::ts_drop;
  uint32_t call_site_ = 0;
};

// Reads the host stream `input` into the library's model, its trees in
// `room`: one ts_into_trees per group, the top stream included, each
// consuming its handle. Host spans become Span::host. On a panic every
// handle not yet read is dropped.
tokens::TokenStream read_stream(Connection& connection, StreamHandle input, tokens::TreeRoom& room);

// Moves the library's stream into the host's form, unchanged: the same
// trees in the same order, delimiters, spacing and spans; library-made
// spans become the call site. One ts_concat_trees per non-empty stream,
// innermost first; empty streams travel as None. Returns kNoStream for an
// empty stream. On a panic every handle made so far is dropped.
struct Output {
  static StreamHandle process(Connection& connection, const tokens::FlatStream& stream);
  static StreamHandle process(Connection& connection, const tokens::TokenStream& stream);
};

// The signature of the library's derive entry points.
using EntryFn = ExpandFn;

// One whole call, speaking `protocol`: decodes the expansion globals and
// the item's stream, calls `entry`, and returns the reply: `Ok(Some(stream))`
// or, if anything panicked or threw, `Err(message)`. Never unwinds. With
// `force_show_panics` the message is also reported on stderr.
Buffer run(BridgeConfig config, const Protocol& protocol, EntryFn entry,
           Str trait_name) noexcept;

}  // namespace opforge::bridge
