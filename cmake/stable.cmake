# The stable bridge: the C++ core behind the C interface of
# src/platform/stable, in static archives, and a proc-macro crate around
# them that rustc compiles from gen_decls --stable and
# src/platform/stable/shim.rs. The crate talks to rustc through the stable
# `proc_macro` API only, so it works with any rustc from 1.56 on.
#
# Included by cmake/host.cmake, which calls opforge_stable_library(OUTPUT).
#
# The same file, run as a script (cmake -P), is the compile step. Inputs:
# GEN_DECLS, SHIM, RUSTC, CRATE_RS, OUTPUT, LIB_DIRS (a list), LIBS (a list).

if(CMAKE_SCRIPT_MODE_FILE)
  # make's jobserver descriptors are not passed down to here; rustc would
  # warn that it cannot reach them.
  unset(ENV{MAKEFLAGS})
  unset(ENV{MFLAGS})
  unset(ENV{CARGO_MAKEFLAGS})
  execute_process(COMMAND "${GEN_DECLS}" --stable "${SHIM}" OUTPUT_FILE "${CRATE_RS}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gen_decls --stable failed: ${status}")
  endif()
  set(link_args)
  foreach(dir IN LISTS LIB_DIRS)
    list(APPEND link_args -L "native=${dir}")
  endforeach()
  foreach(lib IN LISTS LIBS)
    list(APPEND link_args -l "static=${lib}")
  endforeach()
  execute_process(
    COMMAND "${RUSTC}" --crate-type proc-macro --edition 2021 --crate-name opforge
            -C metadata=opforge-stable -C opt-level=2 -C debuginfo=0
            ${link_args} -l stdc++ "${CRATE_RS}" -o "${OUTPUT}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "rustc could not compile the stable bridge: ${status}")
  endif()
  return()
endif()

# The C interface over the core; plain C++, so its tests need no rustc.
file(GLOB OPFORGE_STABLE_SOURCES CONFIGURE_DEPENDS src/platform/stable/*.cpp)
add_library(opforge_stable_api STATIC ${OPFORGE_STABLE_SOURCES})
target_link_libraries(opforge_stable_api PUBLIC opforge_core)

# Builds the shim crate as OUTPUT (target opforge_stable_shim, part of all)
# and sets OPFORGE_STABLE_LIBRARY to it. Needs OPFORGE_RUSTC and the target
# opforge_gen_decls.
function(opforge_stable_library output)
  set(shim "${PROJECT_SOURCE_DIR}/src/platform/stable/shim.rs")
  get_filename_component(dir "${output}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DGEN_DECLS=$<TARGET_FILE:opforge_gen_decls>"
            "-DSHIM=${shim}" "-DRUSTC=${OPFORGE_RUSTC}" "-DCRATE_RS=${dir}/opforge_stable.rs"
            "-DOUTPUT=${output}"
            "-DLIB_DIRS=$<TARGET_FILE_DIR:opforge_stable_api>;$<TARGET_FILE_DIR:opforge_core>"
            "-DLIBS=$<TARGET_FILE_BASE_NAME:opforge_stable_api>;$<TARGET_FILE_BASE_NAME:opforge_core>"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS opforge_gen_decls opforge_stable_api opforge_core "${shim}"
            "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Compiling the stable bridge with ${OPFORGE_RUSTC}: ${output}"
    VERBATIM)
  add_custom_target(opforge_stable_shim ALL DEPENDS "${output}")
  set(OPFORGE_STABLE_LIBRARY "${output}" PARENT_SCOPE)
endfunction()
