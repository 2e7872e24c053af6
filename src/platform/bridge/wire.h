// The token encodings of the wire as stores into room made beforehand: the
// encoder's inner loop and the single-tree writer share them, so both write
// the same bytes. Each writer takes the address to write at and returns the
// address after what it wrote; the caller has made room for
// kPunctRoom / ident_room / kGroupRoom bytes, which is a few bytes more than
// the encoding, so that a token is written with whole-word stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/support/inline.h"
#include "platform/tokens/token_stream.h"

namespace opforge::bridge::wire {

// The token tree tags, in the order of the host's enum.
enum TreeTag : uint8_t { kGroup, kPunct, kIdent, kLiteral };

// Whether this machine stores integers as the wire does, least significant
// byte first, as the compiler's predefined macros say.
inline constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The room each writer needs: its bytes, rounded up to whole words.
inline constexpr size_t kPunctRoom = 8;   // writes 7
inline constexpr size_t kGroupRoom = 24;  // writes 15 or 19
OPFORGE_INLINE inline size_t ident_room(size_t text_size) { return 24 + text_size; }

template <class T>
OPFORGE_INLINE inline void store(uint8_t* p, T value) {
  if constexpr (kLittleEndian) {
    std::memcpy(p, &value, sizeof value);
  } else {
    for (size_t i = 0; i < sizeof value; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

template <class T>
OPFORGE_INLINE inline T load(const uint8_t* p) {
  T value = 0;
  if constexpr (kLittleEndian) {
    std::memcpy(&value, p, sizeof value);
  } else {
    for (size_t i = sizeof value; i-- > 0;) value = static_cast<T>((value << 8) | p[i]);
  }
  return value;
}

// Copies `n` bytes with a few word moves, no call: names are short. Reads
// and writes only the `n` bytes.
OPFORGE_INLINE inline void copy_short(uint8_t* to, const char* from, size_t n) {
  const auto* f = reinterpret_cast<const uint8_t*>(from);
  if (n >= 8) {
    if (n > 16) {
      std::memcpy(to, f, n);
      return;
    }
    uint64_t a, b;
    std::memcpy(&a, f, 8);
    std::memcpy(&b, f + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, f, 4);
    std::memcpy(&b, f + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n != 0) {
    to[0] = f[0];
    to[n / 2] = f[n / 2];
    to[n - 1] = f[n - 1];
  }
}

// The classes of a byte: what the encoder's inlined path accepts without
// the full check (ASCII identifiers, punctuation characters).
enum ByteClass : uint8_t { kIdentStart = 1, kIdentContinue = 2, kPunctChar = 4 };

struct ByteClasses {
  uint8_t of[256];
};

consteval ByteClasses byte_classes() {
  ByteClasses classes{};
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    uint8_t bits = 0;
    if (letter) bits |= kIdentStart;
    if (letter || digit) bits |= kIdentContinue;
    if (tokens::is_punct_char(static_cast<char>(c))) bits |= kPunctChar;
    classes.of[c] = bits;
  }
  return classes;
}

inline constexpr ByteClasses kByteClasses = byte_classes();

// True for a non-empty ASCII identifier, `_` included. False is not a
// refusal: other names take the full check.
OPFORGE_INLINE inline bool is_ascii_ident(const char* text, size_t size) {
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  if (size == 0 || (kByteClasses.of[t[0]] & kIdentStart) == 0) return false;
  for (size_t i = 1; i < size; ++i) {
    if ((kByteClasses.of[t[i]] & kIdentContinue) == 0) return false;
  }
  return true;
}

// A punctuation token: tag, character, joint flag, span.
OPFORGE_INLINE inline uint8_t* put_punct(uint8_t* p, uint8_t ch, bool joint,
                                                 uint32_t span) {
  p[0] = kPunct;
  p[1] = ch;
  p[2] = joint;
  store<uint32_t>(p + 3, span);
  return p + 7;
}

// An identifier: tag, the text as a `&str`, raw flag, span.
OPFORGE_INLINE inline uint8_t* put_ident(uint8_t* p, const char* text, size_t size,
                                                 bool raw, uint32_t span) {
  p[0] = kIdent;
  store<uint64_t>(p + 1, size);
  copy_short(p + 9, text, size);
  p += 9 + size;
  p[0] = raw;
  store<uint32_t>(p + 1, span);
  return p + 5;
}

// A group: tag, delimiter, `Option<TokenStream>` (0 for None), the spans of
// its delimiters and of the whole.
OPFORGE_INLINE inline uint8_t* put_group(uint8_t* p, uint8_t delimiter, uint32_t stream,
                                                 uint32_t open, uint32_t close, uint32_t entire) {
  p[0] = kGroup;
  p[1] = delimiter;
  if (stream != 0) {
    p[2] = 0;  // Some
    store<uint32_t>(p + 3, stream);
    p += 7;
  } else {
    p[2] = 1;  // None
    p += 3;
  }
  store<uint64_t>(p, uint64_t{open} | uint64_t{close} << 32);
  store<uint32_t>(p + 8, entire);
  return p + 12;
}

}  // namespace opforge::bridge::wire
