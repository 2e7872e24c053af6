// Running a test body on a thread with a small stack, to show that deep
// input is refused before it can exhaust the stack of the compiler thread
// that runs a derive.
#pragma once

#include <pthread.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

namespace opforge::testing {

// A quarter of the 8 MiB that rustc's main thread has, and twice what the
// deepest accepted items need in an optimised build. Sanitized and
// unoptimised builds have frames several times larger, so they get the full
// 8 MiB (the library rustc loads is always optimised).
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
inline constexpr size_t kSmallStack = size_t{8} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr size_t kSmallStack = size_t{8} << 20;
#else
inline constexpr size_t kSmallStack = size_t{1} << 20;
#endif
#else
inline constexpr size_t kSmallStack = size_t{1} << 20;
#endif

// Runs `f` to completion on a new thread with a stack of `size` bytes.
inline void run_on_stack(size_t size, const std::function<void()>& f) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, size), 0);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&f)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace opforge::testing
