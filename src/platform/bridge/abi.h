// The C layouts shared with the compiler's procedural-macro host. These are
// the only types that cross the boundary; everything else travels as bytes
// in a Buffer (see rpc.h). All layouts assume a 64-bit target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace opforge::bridge {

// A byte buffer owned by whoever holds it, moved by value.
//
// SAFETY: five pointer-sized fields in this order, as the host declares its
// buffer. `data` is valid for `capacity` bytes, of which the first `len` are
// written. The memory belongs to the allocator behind `reserve` and `drop`:
// it may only grow through `reserve` (which consumes the old value and
// returns a new one) and be freed through `drop`. Never free or realloc
// `data` directly, and never use a value after passing it to either.
struct Buffer {
  uint8_t* data;
  size_t len;
  size_t capacity;
  Buffer (*reserve)(Buffer self, size_t additional);
  void (*drop)(Buffer self);
};
static_assert(sizeof(Buffer) == 5 * sizeof(void*));

// The host's dispatcher: one request buffer in, one reply buffer out.
//
// SAFETY: function pointer first, then its environment, as the host lays out
// its closure. `env` is opaque and only ever handed back to `call`.
struct Closure {
  Buffer (*call)(void* env, Buffer request);
  void* env;
};
static_assert(sizeof(Closure) == 2 * sizeof(void*));

// What the host passes to a run function.
//
// SAFETY: the input buffer, the dispatcher and a one-byte flag, in this order
// with natural alignment; `bool` is one byte holding 0 or 1 on every
// supported target, as the host's bool is.
struct BridgeConfig {
  Buffer input;
  Closure dispatch;
  bool force_show_panics;
};
static_assert(sizeof(BridgeConfig) == 8 * sizeof(void*));

// The run function of one derive: the whole call, from the input buffer to
// the reply buffer. It must not unwind.
//
// SAFETY: the host calls it with the C calling convention. Buffer and
// BridgeConfig are trivially copyable aggregates, which the platform ABI
// passes and returns exactly as C does, so a C++ function (a template
// instance, which cannot have C linkage) has the same calling convention.
using RunFn = Buffer (*)(BridgeConfig config);
static_assert(std::is_trivially_copyable_v<Buffer> && std::is_trivially_copyable_v<BridgeConfig>);

// A UTF-8 text as the host reads a string slice: address, then length in
// bytes; not terminated.
struct StrRef {
  const char* ptr;
  size_t len;
};

// One declared macro, as the host reads a derive record.
//
// SAFETY: seven 64-bit words. The host's record is a C-layout enum whose tag
// is a 32-bit integer padded to 8 bytes; 0 is the derive variant, the only
// one this library declares. The variant's fields follow in order: trait
// name, helper attribute list (address and count; the address is not read
// when the count is 0), the counter block, the run function. The counter
// block is a HandleCounters of platform/bridge/counters.h (the one place
// that needs <atomic>) whose size the protocol sets, so it is held here by
// its address alone: writable memory the host reads as its own counters.
struct DeriveDecl {
  uint32_t kind;
  uint32_t padding;
  StrRef trait_name;
  const StrRef* attributes;
  size_t attribute_count;
  void* counters;
  RunFn run;
};
static_assert(sizeof(DeriveDecl) == 7 * 8);
inline constexpr uint32_t kDeriveKind = 0;

// The exported declaration table: the host reads it as a slice of records.
//
// SAFETY: address of the first record, then the record count.
struct DeclTable {
  const DeriveDecl* decls;
  size_t count;
};
static_assert(sizeof(DeclTable) == 16);

}  // namespace opforge::bridge
