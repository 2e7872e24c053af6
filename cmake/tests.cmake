# Test targets beyond the unit tests, included by the top CMakeLists.txt when
# testing is on.

# ---- Host bridge -------------------------------------------------------------
# The wire codec and the fake host (tests/bridge), which loads the built
# libraries with dlopen and plays the compiler's side, once per protocol of
# src/platform/bridge/protocols.def; then real rustc: a crate using all ten
# derives compiled with plain `rustc --extern`, and the demo crate through
# cargo. Only when build/libopforge.so is the direct path's library.
if(TARGET opforge_host)
  set(OPFORGE_BRIDGE_CLIENT_SOURCES
    src/platform/bridge/buffer.cpp
    src/platform/bridge/rpc.cpp
    src/platform/bridge/client.cpp)
  file(GLOB OPFORGE_ECHO_BASE_SOURCES CONFIGURE_DEPENDS
    src/platform/support/*.cpp src/platform/tokens/*.cpp)

  # For each protocol: a library with the real bridge and declaration table
  # around entry points that echo their input, so the bridge is tested apart
  # from the derives; the real library (this rustc's, or one built for that
  # protocol without the metadata record, which the fake host does not
  # read); and the wire tests against the two. This rustc's protocol has the
  # unprefixed names, the others' tests are prefixed with the protocol.
  set(OPFORGE_WIRE_TEST_TARGETS "")
  foreach(protocol IN LISTS OPFORGE_PROTOCOLS)
    if(protocol STREQUAL OPFORGE_PROTOCOL)
      set(suffix "")
      set(prefix "")
      set(real_library "${OPFORGE_LIBRARY}")
      set(real_target opforge)
    else()
      set(suffix "_${protocol}")
      set(prefix "${protocol}.")
      add_library(opforge_wire${suffix} SHARED ${OPFORGE_BRIDGE_SOURCES})
      add_dependencies(opforge_wire${suffix} opforge_metadata)
      target_include_directories(opforge_wire${suffix} PRIVATE src "${OPFORGE_GEN_DIR}")
      target_compile_definitions(opforge_wire${suffix} PRIVATE
        OPFORGE_HOST_PROTOCOL=${protocol})
      target_link_libraries(opforge_wire${suffix} PRIVATE opforge_core)
      target_link_options(opforge_wire${suffix} PRIVATE
        "-Wl,--version-script=${OPFORGE_EXPORTS}" -Wl,-z,defs)
      set_target_properties(opforge_wire${suffix} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY "${OPFORGE_GEN_DIR}")
      set(real_library "$<TARGET_FILE:opforge_wire${suffix}>")
      set(real_target opforge_wire${suffix})
    endif()

    add_library(opforge_echo_host${suffix} SHARED
      ${OPFORGE_ECHO_BASE_SOURCES}
      ${OPFORGE_BRIDGE_CLIENT_SOURCES}
      src/platform/bridge/decls.cpp
      tests/bridge/echo_entries.cpp)
    add_dependencies(opforge_echo_host${suffix} opforge_metadata)
    target_include_directories(opforge_echo_host${suffix} PRIVATE src "${OPFORGE_GEN_DIR}")
    target_compile_definitions(opforge_echo_host${suffix} PRIVATE
      OPFORGE_HOST_PROTOCOL=${protocol})
    target_link_options(opforge_echo_host${suffix} PRIVATE
      "-Wl,--version-script=${OPFORGE_EXPORTS}" -Wl,-z,defs)
    set_target_properties(opforge_echo_host${suffix} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY "${OPFORGE_GEN_DIR}")

    add_executable(opforge_bridge_tests${suffix}
      ${OPFORGE_BRIDGE_CLIENT_SOURCES}
      tests/bridge/fake_host.cpp
      tests/bridge/rpc_test.cpp
      tests/bridge/client_test.cpp)
    target_include_directories(opforge_bridge_tests${suffix} PRIVATE
      tests/bridge "${OPFORGE_GEN_DIR}")
    target_compile_definitions(opforge_bridge_tests${suffix} PRIVATE
      "OPFORGE_WIRE_PROTOCOL=${protocol}"
      "OPFORGE_LIBRARY=\"${real_library}\""
      "OPFORGE_ECHO_LIBRARY=\"$<TARGET_FILE:opforge_echo_host${suffix}>\"")
    target_link_libraries(opforge_bridge_tests${suffix} PRIVATE
      opforge_text GTest::gtest_main GTest::gmock ${CMAKE_DL_LIBS})
    add_dependencies(opforge_bridge_tests${suffix} ${real_target} opforge_echo_host${suffix})
    gtest_discover_tests(opforge_bridge_tests${suffix} TEST_PREFIX "${prefix}"
      DISCOVERY_TIMEOUT 60)
    list(APPEND OPFORGE_WIRE_TEST_TARGETS opforge_bridge_tests${suffix})
  endforeach()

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
  SKIP_RETURN_CODE 77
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
set_tests_properties(rustc.glue.build_env rustc.glue.compiler_cache PROPERTIES SKIP_RETURN_CODE 77)
# build, clippy, check, test, doc and rust-analyzer's two cargo runs by turns
# on a user's workspace: opforge and its dependents stay fresh (skipped
# without clippy). Without cargo, the package test says so and skips.
add_test(NAME rustc.glue.daily_loop
  COMMAND "${CMAKE_SOURCE_DIR}/tests/rust/daily_loop.sh" "${CMAKE_BINARY_DIR}/daily-loop")
set_tests_properties(rustc.glue.daily_loop PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)
set_tests_properties(rustc.glue.package PROPERTIES SKIP_RETURN_CODE 77)

# Each derive's documentation page shows, for its item, what the derive
# generates.
if(TARGET opforge_gen_decls)
  add_test(NAME docs.derive_pages
    COMMAND "${CMAKE_SOURCE_DIR}/tests/rust/doc_pages.sh"
            $<TARGET_FILE:opforge_gen_decls> $<TARGET_FILE:opforge-expand>)
endif()

# The build script's own logic (flag order, make flags, the jobserver's
# tokens, unit splitting, object checks), by its unit tests.
if(OPFORGE_RUSTC)
  add_test(NAME build.script_logic
    COMMAND sh -c "\"$0\" --edition 2021 --test \"$1\" -o \"$2\" && \"$2\" -q"
            "${OPFORGE_RUSTC}" "${CMAKE_SOURCE_DIR}/build.rs" "${CMAKE_BINARY_DIR}/build-script-tests")
endif()
# ---- end of real-rustc suite -------------------------------------------------

# ---- Other rustc releases ----------------------------------------------------
# Debian's builds of other rustc releases, fetched by tools/fetch-rustc.sh
# (.ci/run does) into its cache; found when CMake configures. For 1.85 and
# 1.96, the direct library built with that rustc and speaking its protocol,
# loaded by plain `rustc --extern` (the crate using all ten derives) and
# checked on compile failures and on where a field's error lands; for every one, the demo crate built and run
# by that release's own cargo. A release not fetched gives tests that say so
# and skip.
set(OPFORGE_DIRECT_RUSTC_RELEASES 1.85 1.96)
set(OPFORGE_CARGO_RUSTC_RELEASES 1.63 1.85 1.96)
foreach(r IN LISTS OPFORGE_CARGO_RUSTC_RELEASES)
  set(with_rustc sh "${CMAKE_SOURCE_DIR}/tools/with-rustc.sh" ${r})
  execute_process(COMMAND sh "${CMAKE_SOURCE_DIR}/tools/fetch-rustc.sh" --dir ${r}
                  OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(cache "${dir}" DIRECTORY)
  set(fetched OFF)
  if(EXISTS "${dir}/version" AND EXISTS "${dir}/bin/rustc")
    set(fetched ON)
  endif()

  add_test(NAME rustc.${r}.demo
    COMMAND ${with_rustc} sh "${CMAKE_SOURCE_DIR}/tests/bridge/rustc_e2e.sh" demo
            "${CMAKE_BINARY_DIR}/demo-target-${r}")
  # The tests look in the cache this configuration found.
  set_tests_properties(rustc.${r}.demo PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77
    ENVIRONMENT "OPFORGE_RUSTC_CACHE=${cache}")

  if(NOT r IN_LIST OPFORGE_DIRECT_RUSTC_RELEASES)
    continue()
  endif()
  set(direct_tests rustc.${r}.plain_extern rustc.${r}.compile_fail rustc.${r}.field_errors)
  set(protocol "")
  if(fetched AND TARGET opforge_gen_decls AND DEFINED OPFORGE_OBJCOPY)
    opforge_rustc_protocol("${dir}/bin/rustc" release protocol)
  endif()
  if(protocol)
    string(REPLACE "." "_" suffix "_${r}")
    set(library "${CMAKE_BINARY_DIR}/rustc-${r}/libopforge.so")
    opforge_direct_library(${suffix} "${dir}/bin/rustc" ${protocol}
                           "${CMAKE_BINARY_DIR}/rustc-${r}/gen" "${library}")
    add_test(NAME rustc.${r}.plain_extern
      COMMAND ${with_rustc} sh "${CMAKE_SOURCE_DIR}/tests/bridge/rustc_e2e.sh" plain
              "${library}" "${CMAKE_BINARY_DIR}/rustc-${r}/plain" direct)
    add_test(NAME rustc.${r}.compile_fail
      COMMAND ${with_rustc} "${OPFORGE_RUST_TESTS}" compile-fail "${library}" direct)
    add_test(NAME rustc.${r}.field_errors
      COMMAND ${with_rustc} "${OPFORGE_RUST_TESTS}" field-errors "${library}" direct)
    set_tests_properties(${direct_tests} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
  elseif(fetched)
    # Built without the direct path (OPFORGE_BRIDGE=stable, or a rustc
    # that cannot have it), or a fetched rustc the table does not name.
    foreach(t IN LISTS direct_tests)
      add_test(NAME ${t} COMMAND sh -c
        "echo 'no direct library for rustc ${r} in this build (the direct path is off, or protocols.def has no row for it): skipped'; exit 77")
    endforeach()
    set_tests_properties(${direct_tests} PROPERTIES SKIP_RETURN_CODE 77)
  else()
    # with-rustc.sh says why and skips.
    foreach(t IN LISTS direct_tests)
      add_test(NAME ${t} COMMAND ${with_rustc} true)
    endforeach()
    set_tests_properties(${direct_tests} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
  set_property(TEST ${direct_tests} APPEND PROPERTY ENVIRONMENT "OPFORGE_RUSTC_CACHE=${cache}")
endforeach()
# ---- end of other rustc releases ---------------------------------------------

# ---- Unity units ------------------------------------------------------------
# The cargo build script compiles the sources as unity units, so no two files
# may define the same name in their anonymous namespaces: all of them (the
# declaration table aside, which it compiles apart) must compile as one unit.
set(unity_globs src/platform/bridge/*.cpp)
foreach(dir IN LISTS OPFORGE_LIBRARY_DIRS)
  list(APPEND unity_globs "${dir}/*.cpp")
endforeach()
file(GLOB OPFORGE_UNITY_SOURCES CONFIGURE_DEPENDS ${unity_globs})
list(FILTER OPFORGE_UNITY_SOURCES EXCLUDE REGEX "bridge/decls\\.cpp$")
set(OPFORGE_UNITY_TEXT "")
foreach(src IN LISTS OPFORGE_UNITY_SOURCES)
  string(APPEND OPFORGE_UNITY_TEXT "#include \"${src}\"\n")
endforeach()
file(WRITE "${CMAKE_BINARY_DIR}/unity_check.cpp" "${OPFORGE_UNITY_TEXT}")
add_test(NAME build.unity_units
  COMMAND "${CMAKE_CXX_COMPILER}" ${OPFORGE_LIBRARY_FLAGS} -fsyntax-only -I "${CMAKE_SOURCE_DIR}/src"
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
