# The sanitized test run (ctest's `sanitize.asan_ubsan`): configures a tree
# of its own with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer, builds it, and runs its unit, wire and replay
# tests. The real-rustc tests are left out: rustc cannot load a sanitized
# library.
#
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DCXX=g++ -P cmake/sanitize_run.cmake

foreach(var SOURCE_DIR BINARY_DIR CXX)
  if(NOT ${var})
    message(FATAL_ERROR "sanitize_run.cmake needs -D${var}=...")
  endif()
endforeach()

# make's jobserver belongs to the outer build, if any.
unset(ENV{MAKEFLAGS})
unset(ENV{MFLAGS})

# At most four jobs: the machine is shared with other builds.
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
if(cores GREATER 4)
  set(cores 4)
endif()

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGV " " command)
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}"
    "-DCMAKE_CXX_COMPILER=${CXX}"
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DOPFORGE_SANITIZE=address,undefined
    -DOPFORGE_WERROR=ON
    -DOPFORGE_BENCH=OFF)
run("${CMAKE_COMMAND}" --build "${BINARY_DIR}" --parallel ${cores})

set(ENV{ASAN_OPTIONS} "halt_on_error=1:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1")
set(ENV{UBSAN_OPTIONS} "halt_on_error=1:print_stacktrace=1")
set(ENV{LSAN_OPTIONS} "report_objects=1")
run("${CMAKE_CTEST_COMMAND}" --test-dir "${BINARY_DIR}" --output-on-failure
    --parallel ${cores} --exclude-regex "^rustc\\.")
