/*
 * Turns token trees, strings, handles and method tags into the bridge's bytes and back.
 * `encode_tree` views a tree as a flat token, checks names and characters, claims the largest room
 * the token may need, stores the bytes and gives the unused tail back. Decoding goes the other
 * way: `Reader` takes bytes off the front of its slice, and `decode_with` builds one tree from
 * them, leaving a group's inner stream as a handle for the caller. Spans to be written pass
 * through `SpanTable`, an open-addressed map. Bad input and refused tokens both end in a panic.
 */
#include "platform/bridge/rpc.h"

#include <cstring>

#include "platform/bridge/buffer.h"
#include "platform/bridge/wire.h"
#include "platform/support/inline.h"
#include "platform/support/message.h"
#include "platform/support/panic.h"
#include "platform/support/string.h"
#include "platform/support/unicode.h"

namespace opforge::bridge {

namespace {

using tokens::Delimiter;
using tokens::LitKind;

using wire::kLiteral;

// Literal kind tags on the wire; the three raw kinds carry a hash count.
enum WireLitKind : uint8_t {
  // The position in this list is the byte sent: `kByte` is 0, `kStr` 4, `kStrRaw` 5,
  // `kErrWithGuar` 10. Reordering or inserting an entry changes the wire form in both directions.
  kByte,
  kChar,
  kInteger,
  kFloat,
  kStr,
  kStrRaw,
  kByteStr,
  kByteStrRaw,
  kCStr,
  kCStrRaw,
  kErrWithGuar,
};

using wire::kGroup;
using wire::kIdent;
using wire::kPunct;

// Indexed by the `Method` value, so the rows of api.def must stand in the order of that enum.
constexpr Str kMethodNames[] = {
#define OPFORGE_BRIDGE_METHOD(name, group, index) #name,
#include "platform/bridge/api.def"
#undef OPFORGE_BRIDGE_METHOD
};

constexpr size_t kMethodCount = count_of(kMethodNames);

// Kept apart from the encoder's inlined path: UTF-8 decoding and the
// Unicode tables, for the rare name that is not ASCII.
[[gnu::noinline]] bool is_unicode_ident(Str text) { return is_identifier(text); }

// Decides ASCII names in one pass; the first non-ASCII byte hands the whole text to the Unicode
// check. `a1` passes, `1a` fails at its first character, and the empty text is refused. A name
// starting with `$` is accepted only as `$crate`.
OPFORGE_INLINE inline bool is_ident(Str text) {
  if (text.empty()) return false;
  const char first = text[0];
  if (first == '$') return text == "$crate";
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if (k > 0 && c >= '0' && c <= '9') continue;
    // The cast matters where `char` is signed: a UTF-8 byte such as 0xC3 would be negative there,
    // compare below 0x80 and be refused before the Unicode check.
    if (static_cast<unsigned char>(c) < 0x80) return false;
    return is_unicode_ident(text);
  }
  return true;
}

// The encoder's refusals, out of its inlined path.
[[noreturn, gnu::noinline, gnu::cold]] void refuse_punct(char ch) {
  panic(fill("unsupported character {}", debug_str(String(1, ch))));
}

[[noreturn, gnu::noinline, gnu::cold]] void refuse_ident(Str text) {
  panic(fill("`{}` is not a valid identifier", debug_str(text)));
}

[[noreturn, gnu::noinline, gnu::cold]] void refuse_raw(Str text) {
  panic(fill("`{}` cannot be a raw identifier", text));
}

[[noreturn, gnu::noinline, gnu::cold]] void truncated(Str what) {
  malformed(fill("truncated {}", what));
}


// Stores into bytes claimed beforehand: writing a token is a few stores.
OPFORGE_INLINE inline uint8_t* put_u8(uint8_t* p, uint8_t value) {
  *p = value;
  return p + 1;
}

// The wire is little-endian (wire.h's store and load).
template <class T>
OPFORGE_INLINE inline uint8_t* put_le(uint8_t* p, T value) {
  wire::store(p, value);
  return p + sizeof value;
}

OPFORGE_INLINE inline uint8_t* put_u32(uint8_t* p, uint32_t value) {
  return put_le(p, value);
}

// A `&str`: its length as a usize, then its bytes.
OPFORGE_INLINE inline uint8_t* put_str(uint8_t* p, const char* data, size_t size) {
  p = put_le(p, uint64_t{size});
  // An empty text may have a null `data`, which `memcpy` must not be given even for zero bytes.
  if (size != 0) std::memcpy(p, data, size);
  return p + size;
}

// The hash count follows the kind tag directly, before the literal's text, so it has to be read
// here. For kinds without one, `lit.raw_hashes` keeps the value it had.
void decode_lit_kind(Reader& in, tokens::Literal& lit) {
  switch (in.u8()) {
    case kByte: lit.kind = LitKind::kByte; return;
    case kChar: lit.kind = LitKind::kChar; return;
    case kInteger: lit.kind = LitKind::kInteger; return;
    case kFloat: lit.kind = LitKind::kFloat; return;
    case kStr: lit.kind = LitKind::kStr; return;
    case kStrRaw: lit.kind = LitKind::kStrRaw; lit.raw_hashes = in.u8(); return;
    case kByteStr: lit.kind = LitKind::kByteStr; return;
    case kByteStrRaw: lit.kind = LitKind::kByteStrRaw; lit.raw_hashes = in.u8(); return;
    case kCStr: lit.kind = LitKind::kCStr; return;
    case kCStrRaw: lit.kind = LitKind::kCStrRaw; lit.raw_hashes = in.u8(); return;
    case kErrWithGuar: lit.kind = LitKind::kErr; return;
    default: malformed("bad literal kind");
  }
}

}  // namespace

// Must not return: callers such as `Reader::optional_stream` end in this call with no value to
// return after it.
[[gnu::noinline, gnu::cold]] void malformed(Str what) {
  panic(fill("malformed message from the compiler: {}", what));
}

Str method_name(Method method) {
  return kMethodNames[static_cast<size_t>(method)];
}

void Writer::u8(uint8_t value) { push(buffer_, value); }

void Writer::grow(size_t size) { bridge::reserve(buffer_, size); }

void Writer::u32(uint32_t value) { put_le(claim(4), value); }

void Writer::usize(uint64_t value) { put_le(claim(8), value); }

void Writer::str(Str value) {
  usize(value.size());
  extend(buffer_, value.data(), value.size());
}

void Writer::bytes(const uint8_t* data, size_t size) { extend(buffer_, data, size); }

// Claims the two bytes of the longest tag. If `put_method` stores only one, 2 - 1 = 1 byte is
// given back, so the arguments follow the tag without a gap.
void Writer::method(const Protocol& protocol, Method method) {
  uint8_t* p = claim(2);
  unclaim(2 - static_cast<size_t>(put_method(p, protocol, method) - p));
}

void Writer::no_method(Method method) {
  panic(fill("internal error: this compiler's bridge has no method `{}`", method_name(method)));
}

// Takes one byte for no stream, or five for a stream: the tag and the 32-bit handle.
void Writer::optional_stream(StreamHandle stream) {
  if (stream == kNoStream) return u8(kNone);
  u8(kSome);
  u32(stream);
}

// The base of the other reads: checks the length before moving on, so a short message panics
// instead of reading past its end. The result points into the message and is not a copy.
Slice<const uint8_t> Reader::take(size_t size, Str what) {
  if (size > rest_.size()) truncated(what);
  const Slice<const uint8_t> taken(rest_.data(), size);
  rest_ = Slice<const uint8_t>(rest_.data() + size, rest_.size() - size);
  return taken;
}

uint8_t Reader::u8() { return take(1, "byte")[0]; }

bool Reader::boolean() {
  uint8_t value = take(1, "bool")[0];
  if (value > 1) malformed("bad bool");
  return value == 1;
}

uint32_t Reader::u32() { return wire::load<uint32_t>(take(4, "u32").data()); }

uint64_t Reader::usize() { return wire::load<uint64_t>(take(8, "usize").data()); }

// Zero is refused here because it cannot serve as a span: `SpanTable` uses 0 for an empty slot and
// for "not found".
uint32_t Reader::handle() {
  uint32_t value = u32();
  if (value == 0) malformed("zero handle");
  return value;
}

StreamHandle Reader::optional_stream() {
  switch (u8()) {
    case kSome: return handle();
    case kNone: return kNoStream;
    default: malformed("bad option tag");
  }
}

Str Reader::str() {
  uint64_t size = usize();
  // Compared as 64 bits, before the cast. With a 32-bit `size_t`, a length of 2^32 + 1 would
  // otherwise shrink to 1 and pass.
  if (size > rest_.size()) malformed("truncated string");
  const Slice<const uint8_t> b = take(static_cast<size_t>(size), "string");
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// A flat tag is one byte, the method's row itself. A grouped tag is two bytes, looked up in
// `kGroupedTags`, whose row number is then the method. Either way an unknown tag panics.
Method Reader::method(const Protocol& protocol) {
  if (protocol.tags == TagLayout::kFlat) {
    const uint8_t row = u8();
    if (row >= kMethodCount) panic("malformed message: bad method tag");
    return static_cast<Method>(row);
  }
  const uint8_t group = u8();
  const uint8_t index = u8();
  for (size_t row = 0; row < kMethodCount; ++row) {
    if (kGroupedTags[row].group == group && kGroupedTags[row].index == index) {
      return static_cast<Method>(row);
    }
  }
  panic("malformed message: bad method tag");
}

// Returns the slot holding `at`, or the empty slot where it would go. The probe ends only at a
// match or an empty slot, so the table must never be full; `add` sees to that by keeping it at
// most half used.
size_t SpanTable::slot_of(uint32_t at) const {
  // Fibonacci hashing; the table's size is a power of two.
  size_t mask = capacity_ - 1;
  // Takes the product's bits from 32 upwards, then masks. With 16 slots, `at` = 1 gives 0x9E3779B9
  // & 15 = 9 and `at` = 2 gives 0x3C6EF372 & 15 = 2.
  size_t i = static_cast<size_t>((uint64_t{at} * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  while (slots_[i].at != 0 && slots_[i].at != at) i = (i + 1) & mask;
  return i;
}

// Returns 0 for a span that was never added. Only a hit is remembered in `last_`; a miss must not
// be, since a later `add` may supply the span.
uint32_t SpanTable::located_slow(uint32_t at) const {
  if (used_ == 0) return 0;
  const uint32_t made = slots_[slot_of(at)].made;
  if (made != 0) last_ = Slot{at, made};
  return made;
}

// Adds or replaces the entry for `at`, which must not be 0, the mark of an empty slot. The table
// doubles before it would pass half full: with 8 slots, a fourth entry fits (2 * 4 = 8), a fifth
// grows it to 16.
void SpanTable::add(uint32_t at, uint32_t made) {
  if (2 * (used_ + 1) > capacity_) {
    // The entries are copied out first because `slots_` may point into `heap_`, which is replaced
    // below.
    PodVector<Slot> old;
    old.resize(capacity_);
    std::memcpy(static_cast<void*>(old.data()), slots_, capacity_ * sizeof(Slot));
    heap_ = PodVector<Slot>(2 * capacity_, Slot{});
    slots_ = heap_.data();
    capacity_ = heap_.size();
    // The mask has changed with the capacity, so each entry needs its slot worked out anew.
    for (const Slot& slot : old) {
      if (slot.at != 0) slots_[slot_of(slot.at)] = slot;
    }
  }
  Slot& slot = slots_[slot_of(at)];
  if (slot.at == 0) ++used_;
  slot = Slot{at, made};
  last_ = slot;
}

// For spans about to be written: `at` must have been added before, as there is no handle to send
// otherwise.
uint32_t SpanTable::located_wire(uint32_t at) const {
  uint32_t made = located(at);
  OPFORGE_CHECK(made != 0);
  return made;
}

// Takes punctuation and identifiers only; any other kind would be judged as an identifier. A
// non-zero `flag` marks a raw identifier, which must also be a name that may be raw.
void check_token(const tokens::FlatToken& token) {
  if (token.kind == tokens::FlatToken::Kind::kPunct) {
    const char ch = static_cast<char>(token.tag);
    if (!tokens::is_punct_char(ch)) refuse_punct(ch);
    return;
  }
  const Str text = token.text_view();
  if (!is_ident(text)) refuse_ident(text);
  if (token.flag != 0 && !tokens::can_be_raw(text)) refuse_raw(text);
}

// The caller must have claimed enough room at `p`, as nothing is checked here. `1u8` takes 26
// bytes: tag and kind 2, text 8 + 1, suffix tag 1, suffix 8 + 2, span 4.
uint8_t* put_literal(uint8_t* p, const tokens::FlatToken& token, uint32_t span) {
  uint8_t kind = 0;
  bool hashes = false;
  switch (static_cast<LitKind>(token.tag)) {
    case LitKind::kByte: kind = kByte; break;
    case LitKind::kChar: kind = kChar; break;
    case LitKind::kInteger: kind = kInteger; break;
    case LitKind::kFloat: kind = kFloat; break;
    case LitKind::kStr: kind = kStr; break;
    case LitKind::kStrRaw: kind = kStrRaw; hashes = true; break;
    case LitKind::kByteStr: kind = kByteStr; break;
    case LitKind::kByteStrRaw: kind = kByteStrRaw; hashes = true; break;
    case LitKind::kCStr: kind = kCStr; break;
    case LitKind::kCStrRaw: kind = kCStrRaw; hashes = true; break;
    case LitKind::kErr: kind = kErrWithGuar; break;
    default: panic("internal error: unknown literal kind");
  }
  p = put_u8(p, kLiteral);
  p = put_u8(p, kind);
  if (hashes) p = put_u8(p, token.flag);
  p = put_str(p, token.text, token.size);
  if (token.suffix_size == 0) {
    p = put_u8(p, kNone);
  } else {
    p = put_u8(p, kSome);
    p = put_str(p, token.suffix, token.suffix_size);
  }
  return put_u32(p, span);
}

// A tree goes through the flat entries' writers, viewing the tree's text,
// so the two are written alike.
void encode_tree(Writer& out, const tokens::TokenTree& tree, StreamHandle stream,
                 const SpanTable& spans) {
  using tokens::FlatToken;
  // A group's contents are not written, only the handle `stream` that the host already holds for
  // them. For other trees `stream` is ignored.
  if (const tokens::Group* group = tree.group()) {
    uint8_t* p = out.claim(wire::kGroupRoom);
    uint8_t* end = wire::put_group(p, static_cast<uint8_t>(group->delimiter), stream,
                                   spans.wire(group->open), spans.wire(group->close),
                                   spans.wire(group->entire));
    return out.unclaim(wire::kGroupRoom - static_cast<size_t>(end - p));
  }
  FlatToken token;
  if (const tokens::Punct* punct = tree.punct()) {
    token = FlatToken{.kind = FlatToken::Kind::kPunct,
                      .tag = static_cast<uint8_t>(punct->ch),
                      .flag = static_cast<uint8_t>(punct->spacing),
                      .span = punct->span};
  } else if (const tokens::Ident* ident = tree.ident()) {
    token = FlatToken{.kind = FlatToken::Kind::kIdent,
                      .flag = static_cast<uint8_t>(ident->raw ? 1 : 0),
                      .size = static_cast<uint32_t>(ident->text.size()),
                      .text = ident->text.data(),
                      .span = ident->span};
  } else {
    token = tokens::flat_literal(*tree.literal());
  }
  const uint32_t span = spans.wire(token.span);
  size_t room = 0;
  uint8_t* p = nullptr;
  uint8_t* end = nullptr;
  switch (token.kind) {
    case FlatToken::Kind::kPunct:
      // Checked before claiming, so a refused token adds no bytes to the buffer.
      check_token(token);
      room = wire::kPunctRoom;
      p = out.claim(room);
      end = wire::put_punct(p, token.tag, token.flag == 1, span);
      break;
    case FlatToken::Kind::kIdent:
      check_token(token);
      room = wire::ident_room(token.size);
      p = out.claim(room);
      end = wire::put_ident(p, token.text, token.size, token.flag != 0, span);
      break;
    default:
      room = literal_room(token);
      p = out.claim(room);
      end = put_literal(p, token, span);
      break;
  }
  // `room` is an upper bound; the bytes past `end` were never written and must not be sent.
  out.unclaim(room - static_cast<size_t>(end - p));
}

namespace {

// Reads one tree and hands it, built, to `take`.
template <class Take>
OPFORGE_INLINE inline void decode_with(Reader& in, StreamHandle& stream, Take take) {
  // Cleared first, so that a tree other than a group does not leave the caller with the handle of
  // an earlier one.
  stream = kNoStream;
  switch (in.u8()) {
    case kGroup: {
      tokens::Group group;
      uint8_t delimiter = in.u8();
      // The range test relies on `kNone` being the last `Delimiter`; the cast below would accept
      // any byte.
      if (delimiter > static_cast<uint8_t>(Delimiter::kNone)) {
        malformed("bad delimiter");
      }
      group.delimiter = static_cast<Delimiter>(delimiter);
      // Stored in the caller's variable before the spans are read: if one of them is malformed,
      // the caller still has the handle and can drop it.
      stream = in.optional_stream();
      group.open = tokens::Span::host(in.handle());
      group.close = tokens::Span::host(in.handle());
      group.entire = tokens::Span::host(in.handle());
      return take(std::move(group));
    }
    case kPunct: {
      tokens::Punct punct;
      punct.ch = static_cast<char>(in.u8());
      punct.spacing = in.boolean() ? tokens::Spacing::kJoint : tokens::Spacing::kAlone;
      punct.span = tokens::Span::host(in.handle());
      return take(std::move(punct));
    }
    case kIdent: {
      tokens::Ident ident;
      ident.text = tokens::Text(in.str());
      ident.raw = in.boolean();
      ident.span = tokens::Span::host(in.handle());
      return take(std::move(ident));
    }
    case kLiteral: {
      tokens::Literal lit;
      decode_lit_kind(in, lit);
      lit.symbol = tokens::Text(in.str());
      switch (in.u8()) {
        case kSome: lit.suffix = tokens::Text(in.str()); break;
        case kNone: break;
        default: malformed("bad option tag");
      }
      lit.span = tokens::Span::host(in.handle());
      return take(std::move(lit));
    }
    default: malformed("bad token tree tag");
  }
}

}  // namespace

tokens::TokenTree decode_tree(Reader& in, StreamHandle& stream) {
  tokens::TokenTree tree;
  decode_with(in, stream, [&](auto&& value) { tree = tokens::TokenTree(std::move(value)); });
  return tree;
}

// Flattened: the reads and constructors of a tree cost more as calls than
// as code.
[[gnu::flatten]] void decode_tree_into(Reader& in, tokens::TokenStream& into,
                                       StreamHandle& stream) {
  // The push comes after the whole tree has been read, so a malformed tree adds nothing to `into`.
  decode_with(in, stream, [&](auto&& value) { into.push(std::move(value)); });
}

}  // namespace opforge::bridge
