// The C interface the stable bridge's Rust shim calls: one derive call, from
// the item's encoded tokens to the encoded impl or the panic message. The
// shim is compiled by whatever rustc builds the package and talks to the
// compiler through the stable `proc_macro` API only; everything else is the
// same library as on the direct bridge.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// What one call hands back. `data` is the library's memory; give it back
// with opforge_stable_free.
struct OpforgeStableResult {
  uint8_t* data;
  size_t len;
};

// Status codes of opforge_stable_expand.
enum : uint32_t {
  // `data` holds the impl, encoded as described in platform/stable/codec.h.
  kOpforgeStableOk = 0,
  // `data` holds the panic message, UTF-8.
  kOpforgeStablePanic = 1,
  // The answer could not be allocated; `data` is null.
  kOpforgeStableNoMemory = 2,
};

// Runs derive number `derive` (its row in src/derives.def) on the encoded
// item `input[0..len)` and fills `*result`. Never unwinds.
uint32_t opforge_stable_expand(uint32_t derive, const uint8_t* input, size_t len,
                               OpforgeStableResult* result) noexcept;

// Frees what opforge_stable_expand put in `*result` and clears it.
void opforge_stable_free(OpforgeStableResult* result) noexcept;

}  // extern "C"
