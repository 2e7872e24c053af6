// The wire codec of the host bridge: little-endian integers, length-prefixed
// strings, one-byte enum tags in declaration order, and the token tree
// encoding. Requests start with a method tag from api.def, framed as the
// host's protocol (protocols.def) says; replies are
// `Result<value, Option<String>>`.
#pragma once

#include <cstdint>

#include "platform/bridge/abi.h"
#include "platform/support/inline.h"
#include "platform/support/pod_vector.h"
#include "platform/support/slice.h"
#include "platform/support/str.h"
#include "platform/tokens/flat_stream.h"
#include "platform/tokens/token_stream.h"

namespace opforge::bridge {

// The request methods of api.def, in its order.
enum class Method : uint8_t {
#define OPFORGE_BRIDGE_METHOD(name, group, index) name,
#include "platform/bridge/api.def"
#undef OPFORGE_BRIDGE_METHOD
};

// The method's name as the host spells it.
Str method_name(Method method);

// A method's tag under grouped tags: its group and its index there; -1, -1
// where the list has no such method.
struct GroupedTag {
  int group;
  int index;
};
inline constexpr GroupedTag kGroupedTags[] = {
#define OPFORGE_BRIDGE_METHOD(name, group, index) {group, index},
#include "platform/bridge/api.def"
#undef OPFORGE_BRIDGE_METHOD
};

// How a protocol names a request's method: one byte, its row in api.def,
// or two, its group and index there.
enum class TagLayout : uint8_t { kFlat, kGrouped };

// The order a request's arguments are written in.
enum class ArgumentOrder : uint8_t { kInOrder, kReversed };

// One row of protocols.def: how the host releases 1.first to 1.last frame
// a request and how many handle counters they keep.
struct Protocol {
  Str name;
  uint32_t first;
  uint32_t last;
  TagLayout tags;
  ArgumentOrder arguments;
  uint32_t counters;
};

// The protocols, as named in protocols.def.
enum class ProtocolId : uint8_t {
#define OPFORGE_BRIDGE_PROTOCOL(name, first, last, tags, arguments, counters) name,
#include "platform/bridge/protocols.def"
#undef OPFORGE_BRIDGE_PROTOCOL
};

inline constexpr Protocol kProtocols[] = {
#define OPFORGE_BRIDGE_PROTOCOL(name, first, last, tags, arguments, counters) \
  {#name, first, last, TagLayout::tags, ArgumentOrder::arguments, counters},
#include "platform/bridge/protocols.def"
#undef OPFORGE_BRIDGE_PROTOCOL
};

constexpr const Protocol& protocol(ProtocolId id) { return kProtocols[static_cast<size_t>(id)]; }

// Enum tags shared by `Option` and `Result`.
inline constexpr uint8_t kSome = 0;
inline constexpr uint8_t kNone = 1;
inline constexpr uint8_t kOk = 0;
inline constexpr uint8_t kErr = 1;

// A token stream handle. The host never hands out 0, so 0 stands for "no
// stream" where the wire has `Option<TokenStream>`.
using StreamHandle = uint32_t;
inline constexpr StreamHandle kNoStream = 0;

// Panics with "malformed message from the compiler: WHAT": a reply that
// does not read as the protocol says ends the call, never the compiler.
[[noreturn]] void malformed(Str what);

// Appends wire values to a buffer, growing it through its own `reserve`.
class Writer {
 public:
  explicit Writer(Buffer& buffer) : buffer_(buffer) {}

  void u8(uint8_t value);
  void boolean(bool value) { u8(value ? 1 : 0); }
  void u32(uint32_t value);
  void usize(uint64_t value);
  void str(Str value);
  // Appends `size` bytes as they are.
  void bytes(const uint8_t* data, size_t size);
  // The method's tag as `protocol` frames it. A method the protocol's host
  // does not have panics.
  void method(const Protocol& protocol, Method method);
  // The same at `p`, which has room for two bytes; returns the address
  // after it.
  OPFORGE_INLINE static uint8_t* put_method(uint8_t* p, const Protocol& protocol,
                                                    Method method) {
    const size_t row = static_cast<size_t>(method);
    if (protocol.tags == TagLayout::kFlat) {
      p[0] = static_cast<uint8_t>(row);
      return p + 1;
    }
    const GroupedTag tag = kGroupedTags[row];
    if (tag.group < 0) no_method(method);
    p[0] = static_cast<uint8_t>(tag.group);
    p[1] = static_cast<uint8_t>(tag.index);
    return p + 2;
  }
  // `Option<TokenStream>`: kNoStream is None.
  void optional_stream(StreamHandle stream);
  // Makes room for `size` more bytes at once, so that the writes up to them
  // do not grow the buffer step by step.
  void reserve(size_t size) {
    if (buffer_.capacity - buffer_.len < size) grow(size);
  }
  // Appends `size` bytes for the caller to fill, all of them, through the
  // returned pointer before anything else is written.
  OPFORGE_INLINE uint8_t* claim(size_t size) {
    if (buffer_.capacity - buffer_.len < size) grow(size);
    uint8_t* start = buffer_.data + buffer_.len;
    buffer_.len += size;
    return start;
  }
  // Gives back the last `size` bytes claimed: the part of the room a
  // writer did not fill.
  OPFORGE_INLINE void unclaim(size_t size) { buffer_.len -= size; }

 private:
  void grow(size_t size);
  [[noreturn]] static void no_method(Method method);

  Buffer& buffer_;
};

// Reads wire values. Reading past the end or an out-of-range value panics
// with a message naming what was read: a malformed message from the host
// must end the call, never the compiler.
class Reader {
 public:
  explicit Reader(Slice<const uint8_t> bytes) : rest_(bytes) {}

  uint8_t u8();
  bool boolean();
  uint32_t u32();
  uint64_t usize();
  // A token stream or span handle: never 0.
  uint32_t handle();
  // `Option<TokenStream>`: None reads as kNoStream.
  StreamHandle optional_stream();
  // The text stays in the read buffer: copy it before the buffer is reused.
  Str str();
  // A method tag as `protocol` frames it (the host's side of `method`).
  Method method(const Protocol& protocol);

  bool at_end() const { return rest_.empty(); }
  // The bytes not read yet.
  Slice<const uint8_t> rest() const { return rest_; }

 private:
  Slice<const uint8_t> take(size_t size, Str what);

  Slice<const uint8_t> rest_;
};

// The span handles that the library's spans travel as in one call: spans
// the library made (the call site, synthetic spans) as the call site's
// handle, host spans as themselves, and a host span resolved at the call
// site (Span::call_site_at) as the handle the host made for it, which
// `add` records once per host span before anything using it is written.
class SpanTable {
 public:
  explicit SpanTable(uint32_t call_site) : call_site_(call_site) {}
  SpanTable(const SpanTable&) = delete;
  SpanTable& operator=(const SpanTable&) = delete;

  uint32_t call_site() const { return call_site_; }
  // The handle made for host span `at`'s place with the call site's
  // resolution, or 0 when none is recorded yet.
  OPFORGE_INLINE uint32_t located(uint32_t at) const {
    if (last_.at == at) return last_.made;
    return located_slow(at);
  }
  // Whether `at` is the host span last found or added, and the handle made
  // for it: the encoder's inner loop asks only about that one.
  OPFORGE_INLINE bool is_last(uint32_t at) const { return last_.at == at; }
  OPFORGE_INLINE uint32_t last_made() const { return last_.made; }
  void add(uint32_t at, uint32_t made);
  // The handle `span` travels as. A located span must have been added.
  OPFORGE_INLINE uint32_t wire(const tokens::Span& span) const {
    if (span.kind() != tokens::Span::Kind::kHost) return call_site_;
    if (!span.at_call_site()) return span.handle();
    return located_wire(span.handle());
  }

 private:
  // Open addressing over (host span, made) pairs; 0 marks a free slot, as
  // the host never hands out 0.
  struct Slot {
    uint32_t at = 0;
    uint32_t made = 0;
  };
  size_t slot_of(uint32_t at) const;
  uint32_t located_slow(uint32_t at) const;
  // located(at), which must have been added.
  uint32_t located_wire(uint32_t at) const;

  // The first slots are kept inline: a derive's output has a few located
  // spans, one per field.
  static constexpr size_t kInlineSlots = 16;

  uint32_t call_site_;
  Slot inline_[kInlineSlots] = {};
  PodVector<Slot> heap_;
  Slot* slots_ = inline_;
  size_t capacity_ = kInlineSlots;
  size_t used_ = 0;
  // The last pair found: the tokens of one field's call come one after the
  // other with the same span.
  mutable Slot last_;
};

// Writes one token tree. A group's contents travel as the host stream
// `stream` (kNoStream for an empty group); spans travel as `spans` says.
// Identifiers and punctuation the host would not accept panic here, before
// they reach it.
void encode_tree(Writer& out, const tokens::TokenTree& tree, StreamHandle stream,
                 const SpanTable& spans);

// Panics unless the host accepts `token`, an identifier or punctuation
// entry: a name it reads as an identifier (as a raw one, if raw), a
// character it takes as punctuation.
void check_token(const tokens::FlatToken& token);

// The room the literal entry `token`'s writer needs.
inline size_t literal_room(const tokens::FlatToken& token) {
  return 40 + size_t{token.size} + size_t{token.suffix_size};
}
// Writes the literal entry `token` with span `span` at `p`, which has
// literal_room(token) bytes of room; returns the address after it.
uint8_t* put_literal(uint8_t* p, const tokens::FlatToken& token, uint32_t span);

// Reads one token tree. A group comes back with an empty stream and the
// host's handle of its contents in `stream` (kNoStream when the host sent
// None); the caller owns that handle from here on.
tokens::TokenTree decode_tree(Reader& in, StreamHandle& stream);
// The same tree, built in place at the end of `into`.
void decode_tree_into(Reader& in, tokens::TokenStream& into, StreamHandle& stream);

}  // namespace opforge::bridge
