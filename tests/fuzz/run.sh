#!/bin/sh
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build/fuzz, and runs each for a set time,
# starting from the seeds in tests/fuzz/corpus/<target>. New inputs the
# fuzzer finds are kept in build/fuzz/corpus/<target>; a crash, leak, hang or
# sanitizer report is written to build/fuzz/artifacts/<target>/ and fails
# the script. Copy such an input to tests/fuzz/regressions/<target>/ once it
# is fixed: ctest replays those (fuzz.replay.*).
#
#   tests/fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS defaults to 60 per target; the targets, to both, run side by side.
# CXX picks the compiler (default clang++); FUZZ_BUILD_DIR another build
# folder than build/fuzz.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-derive_text bridge_tokens}

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOPFORGE_FUZZ=ON \
  -DOPFORGE_SANITIZE=address,undefined -DOPFORGE_HOST=OFF -DBUILD_TESTING=OFF >/dev/null
for t in $targets; do
  cmake --build "$build" --target "${t}_fuzzer" --parallel 8 >/dev/null
done

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
pids=""
for t in $targets; do
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  # Each run's log ends with libFuzzer's summary: the number of executions
  # (stat::number_of_executed_units) and the corpus size.
  "$build/${t}_fuzzer" "$build/corpus/$t" "$root/tests/fuzz/corpus/$t" \
    -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
    >"$build/$t.log" 2>&1 &
  pids="$pids $!"
done

status=0
for pid in $pids; do
  wait "$pid" || status=1
done
for t in $targets; do
  echo "== $t"
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^(ERROR|SUMMARY|==[0-9]+==ERROR)|Done [0-9]+ runs' \
    "$build/$t.log" || true
  ls "$build/artifacts/$t"
done
exit $status
