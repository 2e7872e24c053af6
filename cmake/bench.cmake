# Benchmarks (bench/), built only with -DOPFORGE_BENCH=ON; bench/run.sh
# builds and runs them. Nothing here is a test: the figures are printed,
# never checked against a time.
#
#   opforge_bench_gen       writes the crates the expansion benchmark compiles
#   opforge_bench_library   Google Benchmark of parse, generate and encode
#   opforge_bench_requests  host requests per derive, through the fake host
#   opforge_bench_c_api_O*  the cargo build's derive calls through the C
#                           interface, with the library compiled as build.rs
#                           compiles it, at its level (-Og) and at -O1, -O2

add_executable(opforge_bench_gen bench/gen_crates.cpp)
target_include_directories(opforge_bench_gen PRIVATE bench)
target_link_libraries(opforge_bench_gen PRIVATE opforge_text)

# The library as the cargo build compiles it: the sources, the skipped files
# and the g++/clang++ flags are read from build.rs, so they follow it. One
# unity unit of them is compiled with exactly those flags and the include
# folder the script gives (no flags of this build), once per level, the
# script's own level swapped for the others. The compiler is this build's
# C++ compiler; the script's is CXX, or c++.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/build.rs")
file(READ "${CMAKE_SOURCE_DIR}/build.rs" _opforge_build_rs)
function(opforge_rust_strings out pattern)
  string(REGEX MATCH "${pattern}" _block "${_opforge_build_rs}")
  if(NOT _block)
    message(FATAL_ERROR "opforge: cannot find `${pattern}` in build.rs")
  endif()
  string(REGEX MATCHALL "\"[^\"]*\"" _quoted "${CMAKE_MATCH_1}")
  set(_list "")
  foreach(q IN LISTS _quoted)
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" q "${q}")
    list(APPEND _list "${q}")
  endforeach()
  set(${out} "${_list}" PARENT_SCOPE)
endfunction()
opforge_rust_strings(_cargo_dirs "const SOURCE_DIRS: &\\[&str\\] = &\\[([^]]*)\\]")
opforge_rust_strings(_cargo_skipped "const SKIPPED: &\\[&str\\] = &\\[([^]]*)\\]")
opforge_rust_strings(_cargo_flags "default_cxx: \"c\\+\\+\",[ \t\r\n]*flags: &\\[([^]]*)\\]")
set(_cargo_level "")
foreach(f IN LISTS _cargo_flags)
  if(f MATCHES "^-O")
    set(_cargo_level "${f}")
  endif()
endforeach()
if(NOT _cargo_level)
  message(FATAL_ERROR "opforge: build.rs gives g++ no -O level")
endif()

set(_cargo_unit_text "")
foreach(dir IN LISTS _cargo_dirs)
  file(GLOB _files RELATIVE "${CMAKE_SOURCE_DIR}" CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
  list(SORT _files)
  foreach(f IN LISTS _files)
    if(NOT f IN_LIST _cargo_skipped)
      string(APPEND _cargo_unit_text "#include \"${CMAKE_SOURCE_DIR}/${f}\"\n")
    endif()
  endforeach()
endforeach()
# The unit's object is rebuilt when any source or header changes.
file(GLOB_RECURSE _cargo_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/*.cpp"
  "${CMAKE_SOURCE_DIR}/src/*.h" "${CMAKE_SOURCE_DIR}/src/*.def")
set(_cargo_dir "${CMAKE_BINARY_DIR}/bench_cargo")
file(CONFIGURE OUTPUT "${_cargo_dir}/unit.cpp" CONTENT "${_cargo_unit_text}")

foreach(level IN ITEMS -Og -O1 -O2)
  string(REPLACE "-" "" _name "${level}")
  set(_flags "")
  foreach(f IN LISTS _cargo_flags)
    if(f STREQUAL _cargo_level)
      list(APPEND _flags "${level}")
    else()
      list(APPEND _flags "${f}")
    endif()
  endforeach()
  set(_object "${_cargo_dir}/unit-${_name}.o")
  add_custom_command(OUTPUT "${_object}"
    COMMAND ${CMAKE_CXX_COMPILER} ${_flags} -I "${CMAKE_SOURCE_DIR}/src" -c "${_cargo_dir}/unit.cpp"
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
