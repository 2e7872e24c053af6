#!/usr/bin/env bash
# The cargo package's build script against the C toolchain's conventions,
# each in a fresh target directory under WORK (the glue path; every build
# is checked to have made the glue library):
#
#   build_env.sh env WORK     a normal build prints nothing but cargo's own
#                             lines; CXX with arguments and CXXFLAGS are used
#                             (a CXXFLAGS that breaks the compile shows the
#                             compiler's diagnostics, as does a failing
#                             compile of the glue); a missing compiler is a
#                             short error naming CXX, a missing or failing
#                             archiver a short error or its output, a CXX
#                             that is not UTF-8 an error; every variable
#                             read is watched; nothing is written outside
#                             OUT_DIR; the glue's compile takes RUSTFLAGS but
#                             for the optimisation; the proc-macro library
#                             has no debug information unless the build
#                             asks for some (the profile, CXX, CXXFLAGS);
#                             under a jobserver of two tokens, no more than
#                             two compiles run at once, the glue's rustc and
#                             cargo's among them
#   build_env.sh cache WORK   a second cold build in a fresh target directory
#                             gets its C++ units from the compiler cache:
#                             CXX="ccache g++", and RUSTC_WRAPPER=sccache as the
#                             C++ compiler's launcher too (each skipped, and
#                             said so, when the tool is not installed)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v cargo >/dev/null 2>&1 && [ -f "$HOME/.cargo/env" ]; then
  . "$HOME/.cargo/env"
fi
mode=${1:?usage: build_env.sh env|cache WORK}
work=${2:?usage: build_env.sh env|cache WORK}
crate="$here/edition2021/Cargo.toml"
unset CXX CXXFLAGS HOST_CXX HOST_CXXFLAGS AR RUSTC_WRAPPER CARGO_BUILD_RUSTC_WRAPPER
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

expect_built() {
  "$here/path.sh" "$(ls "$work/$1"/debug/deps/libopforge-*.so | head -1)" glue >/dev/null
}

# expect_debuginfo NAME yes|no: whether the proc-macro library of build NAME
# carries debug information.
expect_debuginfo() {
  local lib has=no
  lib=$(ls "$work/$1"/debug/deps/libopforge-*.so | head -1)
  readelf -S "$lib" | grep -q '\.debug_info' && has=yes
  [ "$has" = "$2" ] || fail "build $1: debug information in the library: $has, expected $2"
}

case "$mode" in
  env)
    build plain || { cat "$work/plain.log" >&2; fail "the plain build failed"; }
    expect_built plain
    if grep -v -E '^ *(Compiling|Finished|Locking|Adding) ' "$work/plain.log" | grep -q .; then
      cat "$work/plain.log" >&2
      fail "a normal build printed more than cargo's own lines"
    fi
    out=$(ls -d "$work"/plain/debug/build/opforge-*/out)
    output=$(ls "$work"/plain/debug/build/opforge-*/output)
    for var in CXX HOST_CXX CXXFLAGS HOST_CXXFLAGS AR RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER; do
      grep -qx "cargo:rerun-if-env-changed=$var" "$output" || fail "the build script does not watch $var"
    done
    # The glue is compiled by the build script, not by cargo: it reruns when
    # the glue's source changes.
    grep -qx "cargo:rerun-if-changed=rust/glue.rs" "$output" || fail "the build script does not watch rust/glue.rs"
    # Only cargo's own files of the package outside OUT_DIR: no library of
    # the build script's in the deps folder.
    if ls "$work"/plain/debug/deps | grep -v -E '^(lib)?opforge(_test_edition2021)?-[0-9a-f]+(\.so|\.d|\.rlib|\.rmeta)?$' | grep -q .; then
      ls "$work"/plain/debug/deps >&2
      fail "something besides cargo's own files is in the deps folder"
    fi
    echo "normal build: quiet, every variable watched, nothing outside OUT_DIR"

    # Debug information: left out of the library unless asked for, by the
    # compiler's arguments (the next build) or by the profile.
    expect_debuginfo plain no
    build profile-debug CARGO_PROFILE_DEV_BUILD_OVERRIDE_DEBUG=true ||
      { cat "$work/profile-debug.log" >&2; fail "the build with debug information failed"; }
    expect_debuginfo profile-debug yes

    cxx=$(command -v g++ || command -v c++)
    build args CXX="$cxx -std=c++20 -g -DOPFORGE_FROM_CXX" ||
      { cat "$work/args.log" >&2; fail "CXX with arguments failed"; }
    expect_built args
    expect_debuginfo args yes
    echo "CXX with arguments: ok; debug information only where asked for"

    if build flags CXXFLAGS="-DUNUSED=1 -include opforge-no-such-header.h"; then
      fail "a CXXFLAGS that cannot compile was not used"
    fi
    grep -q "opforge-no-such-header.h" "$work/flags.log" ||
      { cat "$work/flags.log" >&2; fail "the compiler's diagnostics were not shown"; }
    grep -q "panicked" "$work/flags.log" && fail "a failing compile panicked the build script"
    echo "CXXFLAGS: appended, the compiler's diagnostics shown"

    # The glue's compile takes the rustflags cargo gives the crate, but not
    # those that say how to optimise.
    cat >"$work/rustc-notes.sh" <<'EOT'
#!/bin/sh
case " $* " in *" rust/glue.rs "*) echo " $* " >"$(dirname "$0")/glue-args" ;; esac
exec "$@"
EOT
    chmod +x "$work/rustc-notes.sh"
    build rustflags RUSTC_WRAPPER="$work/rustc-notes.sh" RUSTFLAGS="-C opt-level=1 -g -Cdebuginfo=2 --cfg opforge_test" ||
      { cat "$work/rustflags.log" >&2; fail "the build with RUSTFLAGS failed"; }
    expect_built rustflags
    args=$(cat "$work/glue-args")
    case "$args" in *" --cfg opforge_test "*) ;; *) fail "the glue's compile lacks the rustflags: $args" ;; esac
    case "$args" in *" opt-level=1 "*|*" -g "*|*"debuginfo=2"*) fail "the glue's compile took the user's optimisation: $args" ;; esac
    case "$args" in *" opt-level=3 "*) ;; *) fail "the glue's compile is not optimised: $args" ;; esac
    echo "RUSTFLAGS: the glue's compile takes them, but for the optimisation"

    # The glue's compile, failing: what its rustc said is shown.
    cat >"$work/rustc-fails.sh" <<'EOT'
#!/bin/sh
case " $* " in *" rust/glue.rs "*) echo "opforge-test: this rustc refuses the glue" >&2; exit 3 ;; esac
exec "$@"
EOT
    chmod +x "$work/rustc-fails.sh"
    if build rustc-fails RUSTC_WRAPPER="$work/rustc-fails.sh"; then fail "a glue that cannot compile built"; fi
    grep -q "opforge-test: this rustc refuses the glue" "$work/rustc-fails.log" ||
      { cat "$work/rustc-fails.log" >&2; fail "the glue's compile errors were not shown"; }
    grep -q "panicked" "$work/rustc-fails.log" && fail "a failing glue compile panicked the build script"
    echo "glue compile failing: rustc's diagnostics shown"

    if build missing CXX=opforge-no-such-compiler; then fail "a missing compiler built"; fi
    grep -q "opforge needs a C++20 compiler, and \`opforge-no-such-compiler\` could not be run (not found). Set CXX" \
      "$work/missing.log" || { cat "$work/missing.log" >&2; fail "no short error naming CXX"; }
    grep -q "apt install g++" "$work/missing.log" || fail "the error does not say what to install"
    grep -q "panicked" "$work/missing.log" && fail "a missing compiler panicked the build script"
    echo "missing compiler: a short error naming CXX"

    # The archiver: missing, a short error naming AR; failing, what it said.
    printf '#!/bin/sh\necho "opforge-test: this archiver refuses" >&2\nexit 1\n' >"$work/ar-fails.sh"
    chmod +x "$work/ar-fails.sh"
    for case in "ar-missing|opforge-no-such-archiver|opforge needs an archiver to build, and \`opforge-no-such-archiver\` could not be run" \
                "ar-fails|$work/ar-fails.sh|opforge-test: this archiver refuses"; do
      IFS='|' read -r name ar want <<<"$case"
      if build "$name" AR="$ar"; then fail "AR=$ar built"; fi
      grep -qF "$want" "$work/$name.log" || { cat "$work/$name.log" >&2; fail "AR=$ar: no error saying \"$want\""; }
      grep -q "panicked" "$work/$name.log" && fail "AR=$ar panicked the build script"
    done
    echo "archiver missing or failing: a short error, or what it said"

    # A variable set to what is not UTF-8 is an error, not a quiet default.
    if build not-utf8 CXX=$'g++\xff'; then fail "a CXX that is not UTF-8 was ignored"; fi
    grep -q "CXX is not valid UTF-8" "$work/not-utf8.log" || { cat "$work/not-utf8.log" >&2; fail "no error naming CXX"; }
    echo "a variable that is not UTF-8: an error naming it"

    # A launcher that notes how many compiles run when one starts, and what
    # it compiles; the C++ compiler's and rustc's, cargo's and the build
    # script's. Under make -j2, cargo takes make's jobserver: two tokens,
    # whatever -j says, so all of them may run two at a time, no more.
    if command -v make >/dev/null 2>&1; then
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
      printf 'all:\n\t+env CARGO_TARGET_DIR="%s" CXX="%s %s" RUSTC_WRAPPER="%s" cargo build --offline -j 8 --manifest-path "%s"\n' \
        "$work/jobs" "$work/count.sh" "$cxx" "$work/count.sh" "$crate" >"$work/Makefile"
      make -s -j2 -C "$work" >"$work/jobs.log" 2>&1 || { cat "$work/jobs.log" >&2; fail "the build under make failed"; }
      expect_built jobs
      peak=$(sort -n "$work/peaks" | tail -1)
      units=$(grep -c ' unit-[0-9]*\.cpp ' "$work/starts" || true)
      glues=$(grep -c ' rust/glue\.rs$' "$work/starts" || true)
      [ "$units" = 8 ] || fail "expected eight unit compiles, saw $units"
      [ "$glues" = 1 ] || fail "expected one compile of the glue, saw $glues"
      [ "$peak" -le 2 ] || fail "$peak compiles ran at once under a jobserver of two tokens"
      echo "jobserver: eight units, the glue and cargo's compiles, at most $peak at once with two tokens"
    else
      echo "jobserver: no make to run cargo under: skipped"
    fi
    ;;
  cache)
    if command -v ccache >/dev/null 2>&1; then
      export CCACHE_DIR="$work/ccache"
      ccache -z >/dev/null
      build ccache1 CXX="ccache g++" || { cat "$work/ccache1.log" >&2; fail "CXX=\"ccache g++\" failed"; }
      build ccache2 CXX="ccache g++" || { cat "$work/ccache2.log" >&2; fail "the second build failed"; }
      expect_built ccache2
      units=$(ls "$work"/ccache2/debug/build/opforge-*/out/obj/unit-*.cpp | wc -l)
      hits=$(ccache --print-stats | awk -F'\t' '$1 ~ /^(direct|preprocessed)_cache_hit$/ { s += $2 } END { print s + 0 }')
      [ "$hits" -ge "$units" ] || { ccache -s >&2; fail "ccache: $hits hits for $units units"; }
      echo "CXX=\"ccache g++\": the second cold build hit the cache for all $units units"
    else
      echo "ccache not installed: skipped (.ci/run installs it)"
    fi
    if command -v sccache >/dev/null 2>&1; then
      export SCCACHE_DIR="$work/sccache"
      # A server of this test's own, on a port of its own.
      export SCCACHE_SERVER_PORT=$(( 20000 + $$ % 20000 ))
      trap 'sccache --stop-server >/dev/null 2>&1 || true' EXIT
      sccache --start-server >/dev/null
      build sccache1 RUSTC_WRAPPER=sccache || { cat "$work/sccache1.log" >&2; fail "RUSTC_WRAPPER=sccache failed"; }
      sccache --zero-stats >/dev/null
      build sccache2 RUSTC_WRAPPER=sccache || { cat "$work/sccache2.log" >&2; fail "the second build failed"; }
      expect_built sccache2
      units=$(ls "$work"/sccache2/debug/build/opforge-*/out/obj/unit-*.cpp | wc -l)
      hits=$(sccache --show-stats | awk '/^Cache hits \(C\/C\+\+\)/ { print $NF }')
      [ "${hits:-0}" -ge "$units" ] || { sccache --show-stats >&2; fail "sccache: ${hits:-0} C++ hits for $units units"; }
      echo "RUSTC_WRAPPER=sccache: the C++ units of the second cold build came from the cache ($hits hits)"
    else
      echo "sccache not installed: skipped (.ci/run installs it)"
    fi
    ;;
  *)
    sed -n '2,18p' "$0" >&2
    exit 2
    ;;
esac
