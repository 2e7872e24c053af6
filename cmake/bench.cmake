# Benchmarks (bench/), built only with -DOPFORGE_BENCH=ON; bench/run.sh
# builds and runs them. Nothing here is a test: the figures are printed,
# never checked against a time.
#
#   opforge_bench_gen       writes the crates the expansion benchmark compiles
#   opforge_bench_library   Google Benchmark of parse, generate and encode
#   opforge_bench_requests  host requests per derive, through the fake host
#   opforge_bench_c_api_O*  the cargo build's derive calls through the C
#                           interface, with the library compiled as the build
#                           script compiles it, at -Og, -O1 and -O2

add_executable(opforge_bench_gen bench/gen_crates.cpp)
target_include_directories(opforge_bench_gen PRIVATE bench)
target_link_libraries(opforge_bench_gen PRIVATE opforge_text)

# The library as the cargo build compiles it: the sources of the folders
# Cargo.toml ships (OPFORGE_LIBRARY_DIRS) less its test-only sources, and the
# flags src/cxx_flags.txt gives g++ and clang++ for the cargo build (its rows
# for every build and for the cargo build's own), so they follow both files.
# One unity unit of them is compiled with exactly those flags and the include
# folder the build script gives (no flags of this build), once per level, the
# table's own level swapped for the others. The compiler is this build's C++
# compiler; the script's is CXX, or c++. bench/run.sh reads the flags from
# bench_cargo/flags.txt and compiles the direct path's sources (the same
# sources, the bridge in place of the C interface) from bench_direct/unit.cpp.
opforge_manifest_strings(test-only-sources _cargo_skipped)
opforge_table_flags("both|cargo" _table_flags)
set(_cargo_flags "")
set(_cargo_level "")
foreach(f IN LISTS _table_flags)
  if(f MATCHES "^-O")
    set(_cargo_level "${f}")
  else()
    list(APPEND _cargo_flags "${f}")
  endif()
endforeach()
if(NOT _cargo_level)
  message(FATAL_ERROR "opforge: src/cxx_flags.txt gives g++ no -O level for the cargo build")
endif()
set(_cargo_dir "${CMAKE_BINARY_DIR}/bench_cargo")
list(JOIN _cargo_flags "\n" _flag_lines)
file(CONFIGURE OUTPUT "${_cargo_dir}/flags.txt" CONTENT "${_cargo_level}\n${_flag_lines}\n")

# Unity units of the library's sources: the cargo build's (with the C
# interface) and the direct path's (with the bridge).
set(_cargo_unit_text "")
set(_direct_unit_text "")
foreach(dir IN LISTS OPFORGE_LIBRARY_DIRS ITEMS src/platform/bridge)
  file(GLOB _files RELATIVE "${CMAKE_SOURCE_DIR}" CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
  list(SORT _files)
  foreach(f IN LISTS _files)
    if(f IN_LIST _cargo_skipped)
      continue()
    endif()
    set(_line "#include \"${CMAKE_SOURCE_DIR}/${f}\"\n")
    if(NOT dir STREQUAL "src/platform/bridge")
      string(APPEND _cargo_unit_text "${_line}")
    endif()
    if(NOT dir STREQUAL "src/platform/stable")
      string(APPEND _direct_unit_text "${_line}")
    endif()
  endforeach()
endforeach()
file(CONFIGURE OUTPUT "${_cargo_dir}/unit.cpp" CONTENT "${_cargo_unit_text}")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/bench_direct/unit.cpp" CONTENT "${_direct_unit_text}")
# The unit's object is rebuilt when any source or header changes.
file(GLOB_RECURSE _cargo_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/*.cpp"
  "${CMAKE_SOURCE_DIR}/src/*.h" "${CMAKE_SOURCE_DIR}/src/*.def" "${OPFORGE_FLAGS_TABLE}")

foreach(level IN ITEMS -Og -O1 -O2)
  string(REPLACE "-" "" _name "${level}")
  set(_object "${_cargo_dir}/unit-${_name}.o")
  add_custom_command(OUTPUT "${_object}"
    COMMAND ${CMAKE_CXX_COMPILER} ${level} ${_cargo_flags} -I "${CMAKE_SOURCE_DIR}/src" -c "${_cargo_dir}/unit.cpp"
      -o "${_object}"
    DEPENDS "${_cargo_dir}/unit.cpp" ${_cargo_sources}
    COMMENT "Compiling the cargo build's library at ${level}"
    VERBATIM)
  add_executable(opforge_bench_c_api_${_name} bench/c_api_calls.cpp "${_object}")
  target_include_directories(opforge_bench_c_api_${_name} PRIVATE bench src)
endforeach()

if(NOT TARGET opforge)
  message(STATUS "opforge: benchmarks of the host bridge need OPFORGE_HOST=ON; skipped")
  return()
endif()

find_package(benchmark REQUIRED)

set(OPFORGE_BENCH_BRIDGE_SOURCES
  src/platform/bridge/buffer.cpp
  src/platform/bridge/rpc.cpp
  src/platform/bridge/client.cpp
  tests/bridge/fake_host.cpp)

add_executable(opforge_bench_library bench/library_bench.cpp ${OPFORGE_BENCH_BRIDGE_SOURCES})
target_include_directories(opforge_bench_library PRIVATE bench tests/bridge)
target_link_libraries(opforge_bench_library PRIVATE
  opforge_text benchmark::benchmark ${CMAKE_DL_LIBS})

add_executable(opforge_bench_requests bench/requests.cpp ${OPFORGE_BENCH_BRIDGE_SOURCES})
target_include_directories(opforge_bench_requests PRIVATE bench tests/bridge "${OPFORGE_GEN_DIR}")
target_link_libraries(opforge_bench_requests PRIVATE opforge_text ${CMAKE_DL_LIBS})
target_compile_definitions(opforge_bench_requests PRIVATE OPFORGE_WIRE_PROTOCOL=${OPFORGE_PROTOCOL})
add_dependencies(opforge_bench_requests opforge)
