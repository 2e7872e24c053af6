// The handle counter block of the declaration table.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace opforge::bridge {

// The handle counters the host allocates its handles from, one per kind of
// handle its protocol has (protocols.def): token streams and spans, and in
// older protocols more. The library never touches them; the host
// increments them.
//
// SAFETY: `Count` 32-bit atomics, without padding, all starting at 1, as the
// host lays out its counter struct. The block must live in writable memory
// for the life of the library.
template <size_t Count>
struct HandleCounters {
  std::atomic<uint32_t> next[Count];
};
static_assert(sizeof(HandleCounters<2>) == 8 && sizeof(HandleCounters<4>) == 16);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

}  // namespace opforge::bridge
