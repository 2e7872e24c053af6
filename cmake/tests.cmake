# Test targets beyond the unit tests, included by the top CMakeLists.txt when
# testing is on.

# ---- Host bridge -------------------------------------------------------------
# The wire codec and the fake host (tests/bridge), which loads the built
# libraries with dlopen and plays the compiler's side; then real rustc: a tiny
# crate compiled with plain `rustc --extern`, and the demo crate through cargo.
# Only when build/libopforge.so is the direct path's library.
if(TARGET opforge_host)
  set(OPFORGE_BRIDGE_CLIENT_SOURCES
    src/platform/bridge/buffer.cpp
    src/platform/bridge/rpc.cpp
    src/platform/bridge/client.cpp)

  # A library with the real bridge and declaration table around entry points
  # that echo their input, so the bridge is tested apart from the derives.
  file(GLOB OPFORGE_ECHO_BASE_SOURCES CONFIGURE_DEPENDS
    src/platform/support/*.cpp src/platform/tokens/*.cpp)
  add_library(opforge_echo_host SHARED
    ${OPFORGE_ECHO_BASE_SOURCES}
    ${OPFORGE_BRIDGE_CLIENT_SOURCES}
    src/platform/bridge/decls.cpp
    tests/bridge/echo_entries.cpp)
  add_dependencies(opforge_echo_host opforge_metadata)
  target_include_directories(opforge_echo_host PRIVATE src "${OPFORGE_GEN_DIR}")
  target_link_options(opforge_echo_host PRIVATE
    "-Wl,--version-script=${OPFORGE_EXPORTS}" -Wl,-z,defs)
  set_target_properties(opforge_echo_host PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${OPFORGE_GEN_DIR}")

  add_executable(opforge_bridge_tests
    ${OPFORGE_BRIDGE_CLIENT_SOURCES}
    tests/bridge/fake_host.cpp
    tests/bridge/rpc_test.cpp
    tests/bridge/client_test.cpp)
  target_include_directories(opforge_bridge_tests PRIVATE tests/bridge "${OPFORGE_GEN_DIR}")
  target_compile_definitions(opforge_bridge_tests PRIVATE
    "OPFORGE_LIBRARY=\"${OPFORGE_LIBRARY}\""
    "OPFORGE_ECHO_LIBRARY=\"$<TARGET_FILE:opforge_echo_host>\"")
  target_link_libraries(opforge_bridge_tests PRIVATE
    opforge_text GTest::gtest_main GTest::gmock ${CMAKE_DL_LIBS})
  add_dependencies(opforge_bridge_tests opforge opforge_echo_host)
  gtest_discover_tests(opforge_bridge_tests DISCOVERY_TIMEOUT 60)

  add_test(NAME rustc.direct.plain_extern
    COMMAND sh "${CMAKE_SOURCE_DIR}/tests/bridge/rustc_e2e.sh" plain
            "${OPFORGE_LIBRARY}" "${CMAKE_BINARY_DIR}/rustc-plain" direct)
  add_test(NAME rustc.direct.compile_fail
    COMMAND ${CMAKE_SOURCE_DIR}/tests/rust/run.sh compile-fail "${OPFORGE_LIBRARY}" direct)
  add_test(NAME rustc.direct.field_errors
    COMMAND ${CMAKE_SOURCE_DIR}/tests/rust/run.sh field-errors "${OPFORGE_LIBRARY}" direct)
  set_tests_properties(rustc.direct.plain_extern rustc.direct.compile_fail
    rustc.direct.field_errors PROPERTIES ENVIRONMENT "RUSTC=${OPFORGE_RUSTC}")
endif()
# ---- end of host bridge ------------------------------------------------------

# ---- Real-rustc suite: the cargo package (the glue path) -------------------
# tests/rust/run.sh: user crates of every edition and a #![no_std] crate built
# with cargo and checked at run time, cargo doc, what rust-analyzer sees, and
# the nightly expansion of the worked examples; the demo; the build script
# against the toolchain's conventions and compiler caches; the package as a
# registry would have it. Each checks that cargo built the glue library.
set(OPFORGE_RUST_TESTS "${CMAKE_SOURCE_DIR}/tests/rust/run.sh")
set(OPFORGE_RUST_TARGET "${CMAKE_BINARY_DIR}/rust-target")
foreach(year 2015 2018 2021 2024)
  add_test(NAME rustc.glue.edition${year} COMMAND ${OPFORGE_RUST_TESTS} edition ${year})
endforeach()
add_test(NAME rustc.glue.nostd COMMAND ${OPFORGE_RUST_TESTS} nostd)
add_test(NAME rustc.glue.doc COMMAND ${OPFORGE_RUST_TESTS} doc)
add_test(NAME rustc.glue.ide COMMAND ${OPFORGE_RUST_TESTS} ide)
add_test(NAME rustc.glue.expanded COMMAND ${OPFORGE_RUST_TESTS} expanded)
add_test(NAME rustc.glue.demo
  COMMAND sh "${CMAKE_SOURCE_DIR}/tests/bridge/rustc_e2e.sh" demo "${OPFORGE_RUST_TARGET}")
set(OPFORGE_RUST_SUITE rustc.glue.edition2015 rustc.glue.edition2018 rustc.glue.edition2021
    rustc.glue.edition2024 rustc.glue.nostd rustc.glue.doc rustc.glue.ide rustc.glue.expanded
    rustc.glue.demo)
# The cargo tests share one target directory, and so one build of the package.
set_tests_properties(${OPFORGE_RUST_SUITE} PROPERTIES
  ENVIRONMENT "CARGO_TARGET_DIR=${OPFORGE_RUST_TARGET}"
  RESOURCE_LOCK cargo-rust-target
  TIMEOUT 900)

# Fresh target directories of their own.
add_test(NAME rustc.glue.build_env
  COMMAND "${CMAKE_SOURCE_DIR}/tests/rust/build_env.sh" env "${CMAKE_BINARY_DIR}/build-env")
add_test(NAME rustc.glue.compiler_cache
  COMMAND "${CMAKE_SOURCE_DIR}/tests/rust/build_env.sh" cache "${CMAKE_BINARY_DIR}/compiler-cache")
add_test(NAME rustc.glue.package
  COMMAND "${CMAKE_SOURCE_DIR}/tests/rust/package.sh" "${CMAKE_BINARY_DIR}/package")
set_tests_properties(rustc.glue.build_env rustc.glue.compiler_cache rustc.glue.package
  PROPERTIES TIMEOUT 900)

# The derive functions the build script writes are the ones gen_decls
# prints for the CMake glue library.
if(TARGET opforge_gen_decls)
  add_test(NAME rustc.glue.generated_derives
    COMMAND sh -c "out=$(ls -td \"$1\"/debug/build/opforge-*/out | head -1) && \"$0\" --glue | diff -u - \"$out/derives.rs\""
            $<TARGET_FILE:opforge_gen_decls> "${OPFORGE_RUST_TARGET}")
  set_tests_properties(rustc.glue.generated_derives PROPERTIES DEPENDS rustc.glue.edition2021)
endif()
# ---- end of real-rustc suite -------------------------------------------------

# ---- Unity units ------------------------------------------------------------
# The cargo build script compiles the sources as unity units, so no two files
# may define the same name in their anonymous namespaces: all of them (the
# declaration table aside, which it compiles apart) must compile as one unit.
file(GLOB OPFORGE_UNITY_SOURCES CONFIGURE_DEPENDS
  src/*.cpp src/platform/support/*.cpp src/platform/tokens/*.cpp src/platform/builder/*.cpp
  src/platform/syntax/*.cpp src/platform/bridge/*.cpp src/platform/stable/*.cpp)
list(FILTER OPFORGE_UNITY_SOURCES EXCLUDE REGEX "bridge/decls\\.cpp$")
set(OPFORGE_UNITY_TEXT "")
foreach(src IN LISTS OPFORGE_UNITY_SOURCES)
  string(APPEND OPFORGE_UNITY_TEXT "#include \"${src}\"\n")
endforeach()
file(WRITE "${CMAKE_BINARY_DIR}/unity_check.cpp" "${OPFORGE_UNITY_TEXT}")
add_test(NAME build.unity_units
  COMMAND "${CMAKE_CXX_COMPILER}" -std=c++20 -fsyntax-only -I "${CMAKE_SOURCE_DIR}/src"
          "${CMAKE_BINARY_DIR}/unity_check.cpp")

# ---- Expand tool -------------------------------------------------------------
add_test(NAME tool.opforge_expand
  COMMAND "${CMAKE_SOURCE_DIR}/tests/tools/expand_test.sh" $<TARGET_FILE:opforge-expand>)
# ---- end of expand tool ------------------------------------------------------

# ---- Glue library for plain rustc -----------------------------------------
# The C interface the glue calls (no rustc needed); then the CMake-built glue
# library loaded by plain rustc: the plain-rustc and compile-failure checks.
add_executable(opforge_stable_tests tests/stable/codec_test.cpp tests/stable/c_api_test.cpp)
target_include_directories(opforge_stable_tests PRIVATE tests)
target_link_libraries(opforge_stable_tests PRIVATE
  opforge_stable_api opforge_text GTest::gtest_main GTest::gmock)
gtest_discover_tests(opforge_stable_tests DISCOVERY_TIMEOUT 60)

if(TARGET opforge_stable_shim)
  add_test(NAME rustc.glue.compile_fail
    COMMAND ${OPFORGE_RUST_TESTS} compile-fail "${OPFORGE_STABLE_LIBRARY}" glue)
  add_test(NAME rustc.glue.plain_extern
    COMMAND sh "${CMAKE_SOURCE_DIR}/tests/bridge/rustc_e2e.sh" plain
            "${OPFORGE_STABLE_LIBRARY}" "${CMAKE_BINARY_DIR}/rustc-plain-glue" glue)
  add_test(NAME rustc.glue.field_errors
    COMMAND ${OPFORGE_RUST_TESTS} field-errors "${OPFORGE_STABLE_LIBRARY}" glue)
  set_tests_properties(rustc.glue.compile_fail rustc.glue.plain_extern rustc.glue.field_errors
    PROPERTIES ENVIRONMENT "RUSTC=${OPFORGE_RUSTC}")
endif()
# ---- end of stable bridge ----------------------------------------------------
