# The glue library for plain rustc: the cargo package itself, its proc-macro
# crate (rust/lib.rs and rust/glue.rs around the C++ core and its C interface,
# src/platform/stable) as cargo builds it for a user, here with the rustc the
# CMake build loads its libraries with, in a target directory of the build
# tree. It talks to rustc through the stable `proc_macro` API only, so it
# works with any rustc the package supports.
#
# Included by cmake/host.cmake, which calls opforge_stable_library(OUTPUT).

# The C interface over the core; plain C++, so its tests need no rustc.
file(GLOB OPFORGE_STABLE_SOURCES CONFIGURE_DEPENDS src/platform/stable/*.cpp)
add_library(opforge_stable_api STATIC ${OPFORGE_STABLE_SOURCES})
target_link_libraries(opforge_stable_api PUBLIC opforge_core)

# Builds the package with cargo into OUTPUT's folder and copies its library
# to OUTPUT (target opforge_stable_shim, part of all), and sets
# OPFORGE_STABLE_LIBRARY to it. Needs OPFORGE_RUSTC, with a cargo beside it
# or on PATH. cargo decides itself whether anything changed, so it runs at
# every build.
function(opforge_stable_library output)
  get_filename_component(rustc_dir "${OPFORGE_RUSTC}" DIRECTORY)
  find_program(OPFORGE_CARGO cargo HINTS "${rustc_dir}" "$ENV{HOME}/.cargo/bin" REQUIRED)
  get_filename_component(dir "${output}" DIRECTORY)
  set(target_dir "${dir}/cargo-target")
  # make's jobserver descriptors are not passed down to here; cargo would
  # warn that it cannot reach them.
  add_custom_target(opforge_stable_shim ALL
    COMMAND "${CMAKE_COMMAND}" -E env --unset=MAKEFLAGS --unset=MFLAGS --unset=CARGO_MAKEFLAGS
            "RUSTC=${OPFORGE_RUSTC}" "CARGO_TARGET_DIR=${target_dir}" "CXX=${CMAKE_CXX_COMPILER}"
            "${OPFORGE_CARGO}" build --offline --quiet --release --lib
            --manifest-path "${PROJECT_SOURCE_DIR}/Cargo.toml"
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${target_dir}/release/libopforge.so" "${output}"
    BYPRODUCTS "${output}"
    COMMENT "Building the cargo package with ${OPFORGE_RUSTC}: ${output}"
    VERBATIM)
  set(OPFORGE_STABLE_LIBRARY "${output}" PARENT_SCOPE)
endfunction()
