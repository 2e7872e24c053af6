// The handle counter block of the declaration table.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/bridge/abi.h"

namespace opforge::bridge {

// The handle counters the host allocates its token stream and span handles
// from. The library never touches them; the host increments them.
//
// SAFETY: two 32-bit atomics, token streams first, both starting at 1. The
// block must live in writable memory for the life of the library.
struct HandleCounters {
  std::atomic<uint32_t> token_stream;
  std::atomic<uint32_t> span;
};
static_assert(sizeof(HandleCounters) == 8);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

}  // namespace opforge::bridge
