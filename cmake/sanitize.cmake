# Sanitizer builds, the libFuzzer targets and the robustness tests. Included
# by the top CMakeLists.txt before any target is made, so the flags reach
# every target; the targets and tests that need the others are added at the
# end of the top directory.
#
#   -DOPFORGE_SANITIZE=address,undefined   every target built with those sanitizers
#   -DOPFORGE_FUZZ=ON                      the fuzz targets in tests/fuzz (clang)
#
# The main build runs the unit and wire tests once more in a sanitized tree
# of its own (build/asan), as the test `sanitize.asan_ubsan`.

set(OPFORGE_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined")
option(OPFORGE_FUZZ "Build the libFuzzer targets in tests/fuzz (needs clang)" OFF)

if(OPFORGE_SANITIZE)
  # Stop at the first report: a sanitizer finding fails the test that hit it.
  add_compile_options(-fsanitize=${OPFORGE_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${OPFORGE_SANITIZE})
endif()
if(OPFORGE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OPFORGE_FUZZ needs clang (libFuzzer); configure with CXX=clang++")
  endif()
  # Coverage for libFuzzer in every target; the fuzzers link its driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

function(opforge_robustness_targets)
  if(OPFORGE_FUZZ)
    # Text through the lexer, the parser and every derive.
    add_executable(derive_text_fuzzer tests/fuzz/derive_text_fuzzer.cpp)
    target_link_libraries(derive_text_fuzzer PRIVATE opforge_text)
    target_link_options(derive_text_fuzzer PRIVATE -fsanitize=fuzzer)

    # Token trees and raw replies through the run function and the fake host.
    add_executable(bridge_tokens_fuzzer
      tests/fuzz/bridge_tokens_fuzzer.cpp
      tests/bridge/fake_host.cpp
      src/platform/bridge/buffer.cpp
      src/platform/bridge/rpc.cpp
      src/platform/bridge/client.cpp)
    target_include_directories(bridge_tokens_fuzzer PRIVATE tests/bridge)
    target_link_libraries(bridge_tokens_fuzzer PRIVATE opforge_text ${CMAKE_DL_LIBS})
    target_link_options(bridge_tokens_fuzzer PRIVATE -fsanitize=fuzzer)
  endif()

  if(NOT BUILD_TESTING)
    return()
  endif()

  # Deep and wide items, every refusal the host can make, and expansions on
  # many threads at once, through the fake host and the built library, in
  # each protocol's wire tests.
  foreach(wire_tests IN LISTS OPFORGE_WIRE_TEST_TARGETS)
    target_sources(${wire_tests} PRIVATE tests/bridge/robustness_test.cpp)
    target_include_directories(${wire_tests} PRIVATE tests)
  endforeach()

  # Each fuzzer's seeds and crash regressions, replayed through the same
  # entry function by a plain driver (any compiler, and sanitized in
  # build/asan).
  add_executable(derive_text_replay tests/fuzz/derive_text_fuzzer.cpp tests/fuzz/replay_main.cpp)
  target_link_libraries(derive_text_replay PRIVATE opforge_text)
  add_test(NAME fuzz.replay.derive_text
    COMMAND derive_text_replay "${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/derive_text"
            "${CMAKE_SOURCE_DIR}/tests/fuzz/regressions/derive_text")
  add_executable(bridge_tokens_replay
    tests/fuzz/bridge_tokens_fuzzer.cpp
    tests/fuzz/replay_main.cpp
    tests/bridge/fake_host.cpp
    src/platform/bridge/buffer.cpp
    src/platform/bridge/rpc.cpp
    src/platform/bridge/client.cpp)
  target_include_directories(bridge_tokens_replay PRIVATE tests/bridge)
  target_link_libraries(bridge_tokens_replay PRIVATE opforge_text ${CMAKE_DL_LIBS})
  add_test(NAME fuzz.replay.bridge_tokens
    COMMAND bridge_tokens_replay "${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/bridge_tokens"
            "${CMAKE_SOURCE_DIR}/tests/fuzz/regressions/bridge_tokens")

  if(NOT OPFORGE_SANITIZE)
    # No mutable static or thread-local storage in the library's code: the
    # core, and the bridge library rustc loads.
    set(stateful_checked "$<TARGET_FILE:opforge_core>")
    if(TARGET opforge_host)
      list(APPEND stateful_checked "$<TARGET_FILE:opforge_host>")
    endif()
    if(TARGET opforge_stable_api)
      list(APPEND stateful_checked "$<TARGET_FILE:opforge_stable_api>")
    endif()
    add_test(NAME state.no_mutable_globals
      COMMAND sh "${CMAKE_SOURCE_DIR}/tests/state/no_mutable_globals.sh" ${stateful_checked})

    # The unit and wire tests again, under AddressSanitizer (with
    # LeakSanitizer) and UndefinedBehaviorSanitizer, in build/asan. g++ is
    # preferred: its sanitized shared libraries link against the shared
    # runtime, which the wire tests' dlopen needs.
    find_program(OPFORGE_SANITIZE_CXX NAMES g++ g++-12 c++)
    if(NOT OPFORGE_SANITIZE_CXX)
      set(OPFORGE_SANITIZE_CXX "${CMAKE_CXX_COMPILER}")
    endif()
    add_test(NAME sanitize.asan_ubsan
      COMMAND "${CMAKE_COMMAND}"
              "-DSOURCE_DIR=${CMAKE_SOURCE_DIR}"
              "-DBINARY_DIR=${CMAKE_BINARY_DIR}/asan"
              "-DCXX=${OPFORGE_SANITIZE_CXX}"
              -P "${CMAKE_SOURCE_DIR}/cmake/sanitize_run.cmake")
    set_tests_properties(sanitize.asan_ubsan PROPERTIES TIMEOUT 1800)

    # Real rustc on an item past the nesting limit (the library's message,
    # no crash) and on one 20,000 fields wide.
    if(TARGET opforge)
      add_test(NAME rustc.direct.limits
        COMMAND sh "${CMAKE_SOURCE_DIR}/tests/limits/rustc_limits.sh" "${OPFORGE_LIBRARY}"
                "${CMAKE_BINARY_DIR}/rustc-limits" direct)
      set_tests_properties(rustc.direct.limits PROPERTIES
        ENVIRONMENT "RUSTC=${OPFORGE_RUSTC}" TIMEOUT 600)
    endif()
    if(TARGET opforge_stable_shim)
      add_test(NAME rustc.glue.limits
        COMMAND sh "${CMAKE_SOURCE_DIR}/tests/limits/rustc_limits.sh" "${OPFORGE_STABLE_LIBRARY}"
                "${CMAKE_BINARY_DIR}/rustc-limits-glue" glue)
      set_tests_properties(rustc.glue.limits PROPERTIES
        ENVIRONMENT "RUSTC=${OPFORGE_RUSTC}" TIMEOUT 600)
    endif()

    # A crate with many derives expanded by nightly's parallel front end
    # gives the same output with eight threads as with one.
    add_test(NAME rustc.glue.parallel_frontend
      COMMAND sh "${CMAKE_SOURCE_DIR}/tests/parallel/run.sh" "${CMAKE_BINARY_DIR}/parallel-target")
    set_tests_properties(rustc.glue.parallel_frontend PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)
  endif()
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL opforge_robustness_targets)
