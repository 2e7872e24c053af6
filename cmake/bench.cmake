# Benchmarks (bench/), built only with -DOPFORGE_BENCH=ON; bench/run.sh
# builds and runs them. Nothing here is a test: the figures are printed,
# never checked against a time.
#
#   opforge_bench_gen       writes the crates the expansion benchmark compiles
#   opforge_bench_library   Google Benchmark of parse, generate and encode
#   opforge_bench_requests  host requests per derive, through the fake host

add_executable(opforge_bench_gen bench/gen_crates.cpp)
target_include_directories(opforge_bench_gen PRIVATE bench)
target_link_libraries(opforge_bench_gen PRIVATE opforge_text)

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
