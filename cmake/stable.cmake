# The glue library for plain rustc: the cargo package's proc-macro crate
# (rust/lib.rs and rust/glue.rs, with the derive functions gen_decls --glue
# prints) compiled by rustc around the C++ core and its C interface
# (src/platform/stable), in static archives. It talks to rustc through the
# stable `proc_macro` API only, so it works with any rustc the package
# supports.
#
# Included by cmake/host.cmake, which calls opforge_stable_library(OUTPUT).
#
# The same file, run as a script (cmake -P), is the compile step. Inputs:
# GEN_DECLS, CRATE, RUSTC, GEN_DIR, OUTPUT, LIB_DIRS (a list), LIBS (a list).

if(CMAKE_SCRIPT_MODE_FILE)
  # make's jobserver descriptors are not passed down to here; rustc would
  # warn that it cannot reach them.
  unset(ENV{MAKEFLAGS})
  unset(ENV{MFLAGS})
  unset(ENV{CARGO_MAKEFLAGS})
  execute_process(COMMAND "${GEN_DECLS}" --glue OUTPUT_FILE "${GEN_DIR}/derives.rs"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gen_decls --glue failed: ${status}")
  endif()
  # rust/lib.rs includes OUT_DIR/derives.rs, as under cargo.
  set(ENV{OUT_DIR} "${GEN_DIR}")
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
            ${link_args} -l stdc++ "${CRATE}" -o "${OUTPUT}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "rustc could not compile the glue library: ${status}")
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
  set(crate "${PROJECT_SOURCE_DIR}/rust/lib.rs")
  get_filename_component(dir "${output}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}/glue-gen")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DGEN_DECLS=$<TARGET_FILE:opforge_gen_decls>"
            "-DCRATE=${crate}" "-DRUSTC=${OPFORGE_RUSTC}" "-DGEN_DIR=${dir}/glue-gen"
            "-DOUTPUT=${output}"
            "-DLIB_DIRS=$<TARGET_FILE_DIR:opforge_stable_api>;$<TARGET_FILE_DIR:opforge_core>"
            "-DLIBS=$<TARGET_FILE_BASE_NAME:opforge_stable_api>;$<TARGET_FILE_BASE_NAME:opforge_core>"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS opforge_gen_decls opforge_stable_api opforge_core "${crate}"
            "${PROJECT_SOURCE_DIR}/rust/glue.rs"
            "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Compiling the glue library with ${OPFORGE_RUSTC}: ${output}"
    VERBATIM)
  add_custom_target(opforge_stable_shim ALL DEPENDS "${output}")
  set(OPFORGE_STABLE_LIBRARY "${output}" PARENT_SCOPE)
endfunction()
