#!/usr/bin/env bash
# The cargo package's build script in the build environments users have,
# each build in a fresh target directory under WORK; a build that succeeds
# must give a library rustc loads (the edition 2021 crate built and run with
# the derives), one that cannot must fail with a short error naming the cause:
#
#   build_env.sh env WORK     a normal build prints nothing but cargo's own
#                             lines, watches the variables it reads (and no
#                             rustc wrapper), writes nothing outside OUT_DIR
#                             and leaves debug information out unless asked
#                             for (the profile, CXX, CXXFLAGS: the user's
#                             flags come after the library's); a table of
#                             environments: distributions' and sanitizer
#                             CXXFLAGS, -E, coverage instrumentation, a
#                             compiler that writes nothing, RUSTFLAGS, a
#                             profile override, an explicit target,
#                             nightly; a missing compiler or
#                             archiver, a failing one, a variable that is
#                             not UTF-8; a package folder with quotes,
#                             backslashes and non-ASCII characters in its
#                             path, where an edited C++ source reruns the
#                             build script; a full disk under OUT_DIR; make's
#                             jobserver: no more compiles at once than its
#                             tokens, every token back at the end, and make
#                             flags naming a regular file left alone
#   build_env.sh cache WORK   a second cold build in a fresh target directory
#                             gets its C++ units from the compiler cache:
#                             CXX="ccache g++", and RUSTC_WRAPPER=sccache as
#                             the C++ compiler's launcher too (exits 77,
#                             skipped, when neither is installed)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if ! command -v cargo >/dev/null 2>&1 && [ -f "$HOME/.cargo/env" ]; then
  . "$HOME/.cargo/env"
fi
mode=${1:?usage: build_env.sh env|cache WORK}
work=${2:?usage: build_env.sh env|cache WORK}
crate="$here/edition2021/Cargo.toml"
unset CXX CXXFLAGS HOST_CXX HOST_CXXFLAGS AR RUSTC_WRAPPER CARGO_BUILD_RUSTC_WRAPPER RUSTFLAGS
# The outer build's jobserver is not ours.
unset MAKEFLAGS MFLAGS CARGO_MAKEFLAGS
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# build NAME [VAR=VALUE...]: cargo build of the edition 2021 crate in the
# target directory $work/NAME; its stderr in $work/NAME.log.
build() {
  local name=$1
  shift
  env CARGO_TARGET_DIR="$work/$name" "$@" \
    cargo build --offline -j 4 --manifest-path "$crate" 2>"$work/$name.log"
}

# runs NAME [VAR=VALUE | --cargo-option...]: the crate builds in $work/NAME
# and runs with the derives, and the library cargo built is the glue library.
runs() {
  local name=$1 out lib setting vars=() options=()
  shift
  for setting; do
    case "$setting" in --*) options+=("$setting") ;; *) vars+=("$setting") ;; esac
  done
  out=$(env CARGO_TARGET_DIR="$work/$name" "${vars[@]}" \
    cargo run --offline -q -j 4 "${options[@]}" --manifest-path "$crate" 2>"$work/$name.log") ||
    { cat "$work/$name.log" >&2; fail "$name: the build failed"; }
  [ "$out" = "edition 2021: ok" ] || fail "$name: the crate printed: $out"
  lib=$(find "$work/$name" -path '*/deps/libopforge-*.so' | head -1)
  [ -n "$lib" ] || fail "$name: no opforge library"
  "$here/path.sh" "$lib" glue >/dev/null
}

# refused NAME MESSAGE [VAR=VALUE...]: the build fails with an error saying
# MESSAGE, and no panic.
refused() {
  local name=$1 want=$2
  shift 2
  if build "$name" "$@"; then fail "$name: built"; fi
  grep -qF -- "$want" "$work/$name.log" || { cat "$work/$name.log" >&2; fail "$name: no error saying \"$want\""; }
  if grep -q "panicked" "$work/$name.log"; then fail "$name: the build script panicked"; fi
}

# expect_debuginfo NAME yes|no: whether the proc-macro library of build NAME
# and the C++ objects in it carry debug information.
expect_debuginfo() {
  local file has
  for file in "$(ls "$work/$1"/debug/deps/libopforge-*.so | head -1)" "$work/$1"/debug/build/opforge-*/out/obj/unit-0.o; do
    has=no
    readelf -S "$file" | grep '\.debug_info' >/dev/null && has=yes
    [ "$has" = "$2" ] || fail "build $1: debug information in $(basename "$file"): $has, expected $2"
  done
}

cxx=$(command -v g++ || command -v c++)
host=$(rustc -vV | sed -n 's/^host: //p')

case "$mode" in
  env)
    runs plain
    if grep -v -E '^ *(Compiling|Finished|Locking|Adding|Running) ' "$work/plain.log" | grep . >/dev/null; then
      cat "$work/plain.log" >&2
      fail "a normal build printed more than cargo's own lines"
    fi
    output=$(ls "$work"/plain/debug/build/opforge-*/output)
    for var in CXX HOST_CXX CXXFLAGS HOST_CXXFLAGS AR; do
      grep -qx "cargo:rerun-if-env-changed=$var" "$output" || fail "the build script does not watch $var"
    done
    # What cargo's commands set differently (clippy's wrapper, a compiler
    # cache's) must not rerun the build script: it reads no rustc wrapper.
    if grep -E '^cargo:rerun-if-env-changed=RUSTC' "$output"; then fail "the build script watches a rustc wrapper"; fi
    # Only cargo's own files of the package outside OUT_DIR.
    if ls "$work"/plain/debug/deps | grep -v -E '^(lib)?opforge(_test_edition2021)?-[0-9a-f]+(\.so|\.d|\.rlib|\.rmeta)?$' | grep . >/dev/null; then
      ls "$work"/plain/debug/deps >&2
      fail "something besides cargo's own files is in the deps folder"
    fi
    echo "normal build: quiet, every variable watched and no rustc wrapper, nothing outside OUT_DIR"

    # Debug information: left out of the library unless asked for, by the
    # profile or by the compiler's arguments, which come after the
    # library's own -g0.
    expect_debuginfo plain no
    runs profile-debug CARGO_PROFILE_DEV_BUILD_OVERRIDE_DEBUG=true
    lib=$(ls "$work"/profile-debug/debug/deps/libopforge-*.so | head -1)
    readelf -S "$lib" | grep '\.debug_info' >/dev/null || fail "build profile-debug: no debug information in the library"
    runs cxx-args CXX="$cxx -std=c++20 -g -DOPFORGE_FROM_CXX"
    expect_debuginfo cxx-args yes
    runs cxxflags-g CXXFLAGS=-g
    expect_debuginfo cxxflags-g yes
    echo "debug information: only where asked for"

    # The user's CXXFLAGS come after the library's own flags, so they win:
    # the library's symbols are hidden unless CXXFLAGS says otherwise.
    runs user-flags CXXFLAGS=-fvisibility=default
    exported=$(for o in "$work"/user-flags/debug/build/opforge-*/out/obj/unit-*.o; do
      readelf -sW "$o" | awk '$5 == "GLOBAL" && $7 != "UND" && $6 == "DEFAULT"'
    done | wc -l)
    [ "$exported" -gt 0 ] || fail "CXXFLAGS=-fvisibility=default did not win over the library's -fvisibility=hidden"
    echo "CXXFLAGS: after the library's flags"

    # Environments that must give a library rustc loads: NAME|SETTING.
    # The fixed flags (src/cxx_flags.txt) undo what rustc could not load.
    printf '#!/bin/sh\nexit 0\n' >"$work/silent.sh"
    chmod +x "$work/silent.sh"
    cases=(
      "lto-auto|CXXFLAGS=-g -O2 -flto=auto"
      "lto|CXXFLAGS=-flto"
      "asan|CXXFLAGS=-fsanitize=address"
      "ubsan|CXXFLAGS=-fsanitize=undefined"
      "pie|CXXFLAGS=-fPIE"
      "no-pic|CXXFLAGS=-fno-PIC"
      "rust-native|RUSTFLAGS=-C target-cpu=native"
      "rust-cfg|RUSTFLAGS=--cfg opforge_test_cfg"
      "rust-deny|RUSTFLAGS=-D warnings"
      "override-opt|CARGO_PROFILE_DEV_BUILD_OVERRIDE_OPT_LEVEL=3"
      "package-opt|--config=profile.dev.package.opforge.opt-level=3"
      "target|CARGO_BUILD_TARGET=$host"
    )
    if command -v clang++ >/dev/null 2>&1; then
      cases+=("clang|CXX=clang++" "clang-thin-lto|CXX=clang++ -flto=thin")
    else
      echo "no clang++: its builds skipped"
    fi
    if command -v dpkg-buildflags >/dev/null 2>&1; then
      cases+=("debian|CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS)")
    else
      echo "no dpkg-buildflags (dpkg-dev): the distribution flags' build skipped"
    fi
    if rustup run nightly rustc --version >/dev/null 2>&1; then
      cases+=("nightly|RUSTUP_TOOLCHAIN=nightly")
    else
      echo "no nightly toolchain: its build skipped"
    fi
    for case in "${cases[@]}"; do
      IFS='|' read -r name setting <<<"$case"
      runs "$name" "$setting"
    done
    echo "builds that load: ${#cases[@]} environments (${cases[*]%%|*})"

    # Environments that cannot: NAME|MESSAGE|VAR=VALUE.
    cases=(
      "preprocess|the C++ compiler (\`c++\`) exited successfully on unit-0.cpp, unit-1.cpp, unit-2.cpp, unit-3.cpp, but what it wrote is not an object file: CXX or CXXFLAGS asks|CXXFLAGS=-E"
      "coverage|exited successfully on unit-0.cpp, unit-1.cpp, unit-2.cpp, unit-3.cpp, but its code calls the runtime of coverage or profiling instrumentation, which rustc does not load|CXXFLAGS=--coverage"
      "profile|but its code calls the runtime of coverage or profiling instrumentation|CXXFLAGS=-fprofile-generate"
      "sanitizer-coverage|but its code calls the runtime of coverage or profiling instrumentation|CXXFLAGS=-fsanitize-coverage=trace-pc"
      "silent|the C++ compiler (\`$work/silent.sh\`) exited successfully on unit-0.cpp, unit-1.cpp, unit-2.cpp, unit-3.cpp, but it wrote no object|CXX=$work/silent.sh"
      "missing|opforge needs a C++20 compiler, and \`opforge-no-such-compiler\` could not be run (not found). Set CXX|CXX=opforge-no-such-compiler"
      "bad-flags|opforge-no-such-header.h|CXXFLAGS=-include opforge-no-such-header.h"
      "ar-missing|opforge needs an archiver to build, and \`opforge-no-such-archiver\` could not be run|AR=opforge-no-such-archiver"
      "ar-fails|opforge-test: this archiver refuses|AR=$work/ar-fails.sh"
      "not-utf8|CXX is not valid UTF-8|CXX=g++"$'\xff'
    )
    printf '#!/bin/sh\necho "opforge-test: this archiver refuses" >&2\nexit 1\n' >"$work/ar-fails.sh"
    chmod +x "$work/ar-fails.sh"
    for case in "${cases[@]}"; do
      IFS='|' read -r name want setting <<<"$case"
      refused "$name" "$want" "$setting"
    done
    grep -q "apt install g++" "$work/missing.log" || fail "the missing compiler's error does not say what to install"
    echo "builds that cannot load: ${#cases[@]} short errors naming the cause"

    # A package folder whose path has what a C string, a shell or a URL
    # would have to escape: it builds, and an edited C++ source reruns the
    # build script and rebuilds the library.
    odd="$work/odd \"quoted\" back\\slash #\$x é"
    mkdir -p "$odd/opforge" "$work/odd-user/src"
    (cd "$root" && cp -r Cargo.toml build.rs rust src "$odd/opforge/")
    rm -rf "$odd/opforge/src/platform/bridge" "$odd/opforge/src/platform/text"
    cat >"$work/odd-user/Cargo.toml" <<TOML
[package]
name = "opforge-odd-folder"
version = "0.0.0"
edition = "2021"

[dependencies]
opforge = { path = '$odd/opforge' }

[workspace]
TOML
    printf '#[derive(opforge::Add, Debug, PartialEq)]\nstruct M(u8);\nfn main() { assert_eq!(M(1) + M(2), M(3)); println!("odd folder: ok"); }\n' \
      >"$work/odd-user/src/main.rs"
    odd_build() {
      env CARGO_TARGET_DIR="$work/odd-target" cargo "$@" --offline -j 4 --manifest-path "$work/odd-user/Cargo.toml"
    }
    out=$(odd_build run -q 2>"$work/odd.log") || { cat "$work/odd.log" >&2; fail "the package in an odd folder did not build"; }
    [ "$out" = "odd folder: ok" ] || fail "the crate beside the odd folder printed: $out"
    echo "// edited" >>"$odd/opforge/src/platform/syntax/parse.cpp"
    odd_build build -v 2>"$work/odd-edit.log" || { cat "$work/odd-edit.log" >&2; fail "the rebuild after an edit failed"; }
    grep -q 'Running `.*opforge-[0-9a-f]*/build-script-build`' "$work/odd-edit.log" ||
      { cat "$work/odd-edit.log" >&2; fail "an edited C++ source did not rerun the build script"; }
    echo "package folder with quotes, a backslash, # \$ and é: builds; an edited source reruns the build script"

    # A full disk under OUT_DIR, in a mount namespace of its own (root, or a
    # user namespace): the error says so.
    out_dir=$(ls -d "$work"/plain/debug/build/opforge-*/out)
    if unshare -m true 2>/dev/null; then as_root=(unshare -m); else as_root=(unshare -rm); fi
    if "${as_root[@]}" sh -c 'mount -t tmpfs -o size=64k tmpfs "$1"' sh "$out_dir" 2>/dev/null; then
      # The build reruns for a new CXXFLAGS, into an OUT_DIR 64 kB large.
      if "${as_root[@]}" sh -c 'mount -t tmpfs -o size=64k tmpfs "$1" && shift && exec "$@"' sh "$out_dir" \
          env CARGO_TARGET_DIR="$work/plain" CXXFLAGS=-DOPFORGE_FULL_DISK \
          cargo build --offline -j 4 --manifest-path "$crate" 2>"$work/full.log"; then
        fail "a build into a full disk succeeded"
      fi
      grep -q "No space left on device" "$work/full.log" || { cat "$work/full.log" >&2; fail "a full disk's error does not say so"; }
      if grep -q "panicked" "$work/full.log"; then fail "a full disk panicked the build script"; fi
      echo "full disk under OUT_DIR: the error says \"No space left on device\""
    else
      echo "full disk: no mount namespace to make a small filesystem in: skipped"
    fi

    if ! command -v make >/dev/null 2>&1; then
      echo "jobserver: no make to run cargo under: skipped"
    else
      # A launcher that notes how many compiles run when one starts; the C++
      # compiler's and rustc's, cargo's and the build script's. Under make -j2,
      # cargo takes make's jobserver: two tokens, whatever -j says, so all of
      # them may run two at a time, no more; and make finds every token back.
      mkdir -p "$work/running"
      cat >"$work/count.sh" <<'EOT'
#!/bin/sh
dir=$(dirname "$0")
: >"$dir/running/$$"
ls "$dir/running" | wc -l >>"$dir/peaks"
echo "$*" >>"$dir/starts"
"$@"
status=$?
rm -f "$dir/running/$$"
exit $status
EOT
      chmod +x "$work/count.sh"
      for jobs in 2 4; do
        rm -f "$work/peaks" "$work/starts"
        printf 'all:\n\t+env CARGO_TARGET_DIR="%s" CXX="%s %s" RUSTC_WRAPPER="%s" cargo build --offline -j 8 --manifest-path "%s"\n' \
          "$work/jobs$jobs" "$work/count.sh" "$cxx" "$work/count.sh" "$crate" >"$work/Makefile"
        make -j$jobs -C "$work" >"$work/jobs$jobs.log" 2>&1 || { cat "$work/jobs$jobs.log" >&2; fail "the build under make -j$jobs failed"; }
        if grep "INTERNAL" "$work/jobs$jobs.log"; then fail "make -j$jobs: a jobserver token was not handed back"; fi
        peak=$(sort -n "$work/peaks" | tail -1)
        units=$(grep -c ' unit-[0-9]*\.cpp ' "$work/starts" || true)
        [ "$units" = 8 ] || fail "make -j$jobs: expected eight unit compiles, saw $units"
        [ "$peak" -le "$jobs" ] || fail "make -j$jobs: $peak compiles ran at once"
      done
      echo "jobserver: eight units and cargo's compiles, at most as many at once as make's tokens, every token back"
    fi

    # Make flags naming a regular file: not a jobserver; the file is left as
    # it is and the units compile one at a time.
    script=$(ls "$work"/plain/debug/build/opforge-*/build-script-build | head -1)
    printf '0123456789abcdefghij' >"$work/not-a-pipe"
    mkdir -p "$work/regular-out"
    (
      cd "$root"
      exec 3<>"$work/not-a-pipe"
      env CARGO_MAKEFLAGS="-j --jobserver-auth=3,3" NUM_JOBS=8 CARGO_MANIFEST_DIR="$root" \
        OUT_DIR="$work/regular-out" TARGET="$host" HOST="$host" DEBUG=false \
        CARGO_CFG_TARGET_OS=linux CARGO_CFG_TARGET_ENV=gnu "$script" >"$work/regular.out" 2>"$work/regular.log"
    ) || { cat "$work/regular.log" >&2; fail "the build script failed with make flags naming a regular file"; }
    [ "$(cat "$work/not-a-pipe")" = "0123456789abcdefghij" ] ||
      fail "make flags naming a regular file: it now holds $(cat "$work/not-a-pipe")"
    [ "$(ls "$work"/regular-out/obj/unit-*.cpp | wc -l)" = 1 ] || fail "a regular file was taken for a jobserver"
    echo "make flags naming a regular file: left alone, one unit"
    ;;
  cache)
    ran=0
    if command -v ccache >/dev/null 2>&1; then
      ran=1
      export CCACHE_DIR="$work/ccache"
      ccache -z >/dev/null
      build ccache1 CXX="ccache g++" || { cat "$work/ccache1.log" >&2; fail "CXX=\"ccache g++\" failed"; }
      runs ccache2 CXX="ccache g++"
      units=$(ls "$work"/ccache2/debug/build/opforge-*/out/obj/unit-*.cpp | wc -l)
      hits=$(ccache --print-stats | awk -F'\t' '$1 ~ /^(direct|preprocessed)_cache_hit$/ { s += $2 } END { print s + 0 }')
      [ "$hits" -ge "$units" ] || { ccache -s >&2; fail "ccache: $hits hits for $units units"; }
      echo "CXX=\"ccache g++\": the second cold build hit the cache for all $units units"
    else
      echo "ccache not installed: skipped"
    fi
    if command -v sccache >/dev/null 2>&1; then
      ran=1
      export SCCACHE_DIR="$work/sccache"
      # A server of this test's own, on a port of its own.
      export SCCACHE_SERVER_PORT=$(( 20000 + $$ % 20000 ))
      trap 'sccache --stop-server >/dev/null 2>&1 || true' EXIT
      sccache --start-server >/dev/null
      build sccache1 RUSTC_WRAPPER=sccache || { cat "$work/sccache1.log" >&2; fail "RUSTC_WRAPPER=sccache failed"; }
      sccache --zero-stats >/dev/null
      runs sccache2 RUSTC_WRAPPER=sccache
      units=$(ls "$work"/sccache2/debug/build/opforge-*/out/obj/unit-*.cpp | wc -l)
      hits=$(sccache --show-stats | awk '/^Cache hits \(C\/C\+\+\)/ { print $NF }')
      [ "${hits:-0}" -ge "$units" ] || { sccache --show-stats >&2; fail "sccache: ${hits:-0} C++ hits for $units units"; }
      echo "RUSTC_WRAPPER=sccache: the C++ units of the second cold build came from the cache ($hits hits)"
    else
      echo "sccache not installed: skipped"
    fi
    if [ $ran = 0 ]; then
      echo "neither ccache nor sccache is installed: nothing tested, skipped"
      exit 77
    fi
    ;;
  *)
    sed -n '2,30p' "$0" >&2
    exit 2
    ;;
esac
