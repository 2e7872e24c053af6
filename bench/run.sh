#!/usr/bin/env bash
# What opforge costs a user's build, measured and printed as tables:
#
#   1. expansion: generated crates of N items, with the derives, with the
#      same impls written by hand, and with rustc's built-in derives;
#      `cargo check` and nightly `-Z no-analysis`, medians of alternating runs
#   2. host requests per derive, against the least the bridge allows
#   3. library time and allocations per derive (Google Benchmark)
#   4. cold builds: a small user crate through cargo, and the CMake library
#   5. instructions per derive (valgrind callgrind), steady on a busy host
#   6. paths: the cargo package's glue against the direct bridge, the same
#      crate compiled by nightly `-Z no-analysis` with each library, in
#      instructions (valgrind callgrind) and in time
#
#   bench/run.sh [--quick] [--runs R] [--sizes "500 2000"] [--only PARTS] [--peer DIR]
#
# --quick: N = 50 and one run of everything, to check that the command works.
# --only: a subset of "expansion requests library build instructions paths"
# (space separated).
# --peer: a proc-macro crate of the same ten derives (package `pm-derive`,
# library `pm_derive`), whose user crate the cold builds time beside
# opforge's, in the same rounds.
# Everything is built and written under bench/out/. Nothing is downloaded:
# cargo runs --offline. Every setting it changes from cargo's defaults is
# printed at the start, with its reason. What is compared runs in turn, in
# an order that rotates every round, so no flavour always runs first on a
# cold cache or last on a busy host. The figures are printed, never checked
# against a time; the command fails only if something does not build or a
# derive makes more host requests than the least.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/bench/out"
if ! command -v cargo >/dev/null 2>&1 && [ -f "$HOME/.cargo/env" ]; then
  . "$HOME/.cargo/env"
fi

runs=7
cold_runs=3
big_items=2000
peer=""
sizes="500 2000"
parts="requests library instructions expansion build paths"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) runs=1; cold_runs=1; sizes="50"; big_items=50; shift ;;
    --runs) runs=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --only) parts=$2; shift 2 ;;
    --peer) peer=$(cd "$2" && pwd); shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/{/^set/d;p}' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench/run.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done
wants() { case " $parts " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

have_nightly=0
if cargo +nightly -V >/dev/null 2>&1; then have_nightly=1; fi
# perf counts instructions where the machine lets it.
have_perf=0
# Only where the counter counts: some virtual machines run perf but report
# the event as not supported.
if perf stat -x, -e instructions:u true 2>&1 >/dev/null | grep -q '^[0-9][0-9]*,'; then have_perf=1; fi

# ---- helpers ------------------------------------------------------------------

# Runs the command and appends "wall cpu" (seconds; cpu = user + system of
# the command and its children) to the file named by $1.
timed() {
  local into=$1
  shift
  local t
  t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>"$out/last.stderr"; } 2>&1 ) || {
    echo "bench/run.sh: failed: $*" >&2
    cat "$out/last.stderr" >&2
    exit 1
  }
  echo "$t" | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' >>"$into"
}

# The median of column $2 of file $1.
median() {
  sort -g -k"$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END {
    if (NR == 0) { print "-"; exit }
    if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# (a - b) / count in microseconds.
per_derive() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { if (n > 0) printf "%.1f", (a - b) / n * 1e6; else print "-" }'; }

# The words of $1 with the first moved to the end: the next round's order.
rotate() {
  case "$1" in
    *" "*) echo "${1#* } ${1%% *}" ;;
    *) echo "$1" ;;
  esac
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

machine() {
  local cpu cores mem
  cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -1)
  cores=$(nproc)
  mem=$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo 2>/dev/null)
  echo "machine: ${cpu:-unknown CPU}, $cores cores, $mem, $(uname -sr)"
  echo "compilers: $(c++ --version | head -1); $(rustc -V); $(if [ $have_nightly = 1 ]; then cargo +nightly rustc -q -- -V 2>/dev/null || rustc +nightly -V; else echo 'no nightly'; fi)"
  echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
  speed_check "at start"
}

# What this run changes from cargo's defaults, and why.
settings() {
  echo "settings changed from cargo's defaults:"
  echo
  echo "- every cargo command: --offline --quiet, and a target directory of its own under bench/out/"
  if wants expansion; then
    echo "- expansion: CARGO_INCREMENTAL=0 (its crates and their opforge): each round checks the"
    echo "  same crate again, file touched but unchanged, which incremental compilation would"
    echo "  answer from the previous round's results instead of expanding and checking it"
  fi
  if wants build; then
    echo "- cold builds: none beyond -j 1 in the one-job rows, --release in the release rows and"
    echo "  --config profile.dev.build-override.opt-level=3 in the build-override rows; incremental"
    echo "  compilation as cargo's default (on in debug for the user crate and for opforge, a path"
    echo "  dependency; off in release)"
  fi
  if wants paths; then
    echo "- paths: the libraries built with cargo's defaults (debug, incremental: opforge is a path"
    echo "  dependency), and again with --config profile.dev.build-override.opt-level=3; the"
    echo "  compiles measured are plain rustc commands"
  fi
  echo
}

# A fixed piece of CPU work, timed: on a host shared with other machines the
# same command can run twice as slow at busy times, which this makes visible.
speed_check() {
  local t0 t1
  t0=$(date +%s.%N)
  awk 'BEGIN { for (i = 0; i < 3e7; i++) s += i }'
  t1=$(date +%s.%N)
  echo "speed check $1: a fixed awk loop took $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }') s"
}

# ---- build the benchmark programs --------------------------------------------

mkdir -p "$out"
echo "# opforge benchmarks"
echo
machine
echo
settings

build="$out/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOPFORGE_BENCH=ON \
  -DBUILD_TESTING=OFF -DOPFORGE_WERROR=OFF >"$out/cmake.log" 2>&1 ||
  { cat "$out/cmake.log" >&2; exit 1; }
cmake --build "$build" -j "$(nproc)" --target opforge_bench_gen \
  $(wants requests || wants library || wants build || wants instructions &&
    echo opforge_bench_library opforge_bench_requests) \
  $(wants instructions && echo opforge_bench_c_api_Og opforge_bench_c_api_O1 opforge_bench_c_api_O2) \
  >>"$out/cmake.log" 2>&1 || { tail -50 "$out/cmake.log" >&2; exit 1; }

# ---- 2. host requests ------------------------------------------------------------

status=0
if wants requests; then
  echo "## Host requests per derive (fake host)"
  echo
  "$build/opforge_bench_requests" "$build/libopforge.so" || status=1
  echo
fi

# ---- 3. library time ---------------------------------------------------------------

if wants library; then
  echo "## Library time per derive (no host; Google Benchmark, RelWithDebInfo)"
  echo
  echo "copy: the input stream copied (what reading it off the host builds); parse: parse_item;"
  echo "derive: copy + entry point (parse and generate); +encode: derive + the bridge's encoding"
  echo "of the output for ts_concat_trees, to a host stand-in that answers at once."
  echo
  min_time=0.2
  [ "$runs" = 1 ] && min_time=0.02
  "$build/opforge_bench_library" --benchmark_min_time="$min_time" --benchmark_format=csv \
    2>/dev/null >"$out/library.csv"
  awk -F, '
    /^name,/ { for (i = 1; i <= NF; i++) col[$i] = i; next }
    col["name"] {
      name = $col["name"]; gsub(/"/, "", name)
      split(name, p, "/"); key = p[2] "/" p[3]
      if (!(key in seen)) { seen[key] = 1; order[++n] = key }
      ns[key, p[1]] = $col["real_time"]; al[key, p[1]] = $col["\"allocs\""] + 0
      if (al[key, p[1]] == 0) al[key, p[1]] = $col["allocs"] + 0
    }
    END {
      print "| item/derive | copy ns | parse ns | derive ns | +encode ns | allocs (derive+encode) |"
      print "|---|---:|---:|---:|---:|---:|"
      for (i = 1; i <= n; i++) {
        k = order[i]
        printf "| %s | %.0f | %.0f | %.0f | %.0f | %.0f |\n", k, ns[k, "copy"], ns[k, "parse"],
          ns[k, "derive"], ns[k, "derive+encode"], al[k, "derive+encode"]
      }
    }' "$out/library.csv"
  echo
fi

# ---- 5. instructions per derive ----------------------------------------------------

# The cargo build's compiler flags (src/cxx_flags.txt's rows for g++, as
# cmake/bench.cmake wrote them out): its level, and the rest.
cargo_level=$(head -1 "$build/bench_cargo/flags.txt")
mapfile -t cargo_flags < <(tail -n +2 "$build/bench_cargo/flags.txt")

# Compiles every source of the direct path as one unity unit at level $1
# (bench_direct/unit.cpp: the sources the build script compiles, the bridge
# in place of the C interface) with the build script's flags, as the build
# script compiles with one job, links it as the library rustc loads, and
# prints "instructions-per-derive compile-seconds compile-Ginstructions
# object-KiB": callgrind counts the instructions of the library's run
# function, with the fake host's dispatcher (every request it answers) left
# out, over every derive on the benchmark items, divided by the derives
# called.
instructions_at() {
  local level=$1 dir="$out/instructions"
  mkdir -p "$dir"
  : >"$dir/t"
  local compile=(c++ "$level" "${cargo_flags[@]}" -I "$root/src" -I "$build/gen"
    -c "$build/bench_direct/unit.cpp" -o "$dir/unit.o")
  timed "$dir/t" "${compile[@]}"
  local cinstr="-"
  if [ $have_perf = 1 ] && perf stat -x, -e instructions:u -o "$dir/perf" "${compile[@]}" 2>/dev/null; then
    cinstr=$(awk -F, '/instructions/ { printf "%.2f", $1 / 1e9; exit }' "$dir/perf")
  fi
  c++ -shared -o "$dir/lib.so" "$dir/unit.o" -Wl,--version-script="$build/gen/exports.map" \
    -Wl,-z,defs
  local symbol calls ir run_fn dispatch_fn
  symbol=$(nm -D --defined-only "$dir/lib.so" | grep -o '__rustc_proc_macro_decls_[0-9a-f]*__')
  # The two functions by their whole names: a toggle pattern ending in `*`
  # would also match the lambdas inside them, and each match toggles.
  run_fn=$(nm -C "$dir/lib.so" | sed -n 's/^[0-9a-f]* [tT] \(opforge::bridge::run(.*)\)$/\1/p' | head -1)
  dispatch_fn=$(nm -C "$build/opforge_bench_requests" |
    sed -n 's/^[0-9a-f]* [tT] \(.*FakeHost::dispatch_entry(.*)\)$/\1/p' | head -1)
  if [ -z "$run_fn" ] || [ -z "$dispatch_fn" ]; then
    echo "bench/run.sh: cannot find the run function or the fake host's dispatcher" >&2
    exit 1
  fi
  calls=$(valgrind --tool=callgrind --callgrind-out-file="$dir/callgrind.out" \
    --toggle-collect="$run_fn" --toggle-collect="$dispatch_fn" \
    "$build/opforge_bench_requests" --calls 20 "$dir/lib.so" "$symbol" 2>"$dir/valgrind.log")
  ir=$(sed -n 's/^summary: //p' "$dir/callgrind.out")
  echo "$((ir / calls)) $(cut -d' ' -f1 "$dir/t") $cinstr $(($(stat -c %s "$dir/unit.o") / 1024))"
}

if wants instructions; then
  echo "## Instructions per derive (valgrind callgrind, fake host)"
  echo
  if command -v valgrind >/dev/null 2>&1; then
    echo "Every derive on the benchmark items (35 calls: tuple, named and generic structs take all"
    echo "ten, the enum the five binary operators), 20 times over, through the library built as the"
    echo "build script builds it (one unity unit of every source of the direct path): the run"
    echo "function's instructions (decode, parse, generate, encode) without the fake host's answers."
    echo "The build script uses $cargo_level. Instruction counts do not depend on how busy the host is."
    echo
    echo "The compile's own instructions (perf, user space) are steadier than its seconds."
    echo
    echo "| level | instructions per derive | compile s | compile G instructions | object KiB |"
    echo "|---|---:|---:|---:|---:|"
    for level in -Og -O1 -O2; do
      read -r ir secs cinstr kib < <(instructions_at "$level")
      echo "| $level | $ir | $secs | $cinstr | $kib |"
    done
    echo
    echo "### The C interface, as the cargo build compiles it"
    echo
    echo "The same derives on the same items, 20 times over, through the C interface the Rust glue"
    echo "calls, making the same calls in the same order: a new call, the item's trees with their"
    echo "spans, the derive, every entry of the answer read with its texts, the call freed. The"
    echo "library is one unity unit of the build script's sources (the folders Cargo.toml ships, less"
    echo "its test-only sources) compiled with its g++ flags (src/cxx_flags.txt), at its level and the"
    echo "others; callgrind counts the opforge_glue_* functions only (the glue's own work is Rust's)."
    echo
    echo "| level | instructions per derive | object KiB |"
    echo "|---|---:|---:|"
    for level in Og O1 O2; do
      # Each C function by its name: `opforge_glue_*` would also match the
      # lambdas inside them, and each match toggles.
      toggles=()
      for f in $(nm "$build/opforge_bench_c_api_$level" | awk '$2 ~ /^[tT]$/ && $3 ~ /^opforge_glue_/ { print $3 }'); do
        toggles+=(--toggle-collect="$f")
      done
      calls=$(valgrind --tool=callgrind --callgrind-out-file="$out/instructions/c_api-$level.out" \
        "${toggles[@]}" "$build/opforge_bench_c_api_$level" 20 \
        2>"$out/instructions/c_api-$level.log") || { cat "$out/instructions/c_api-$level.log" >&2; exit 1; }
      ir=$(sed -n 's/^summary: //p' "$out/instructions/c_api-$level.out")
      echo "| -$level | $((ir / calls)) | $(($(stat -c %s "$build/bench_cargo/unit-$level.o") / 1024)) |"
    done
  else
    echo "(valgrind is not installed: skipped)"
  fi
  echo
fi

# ---- 1. expansion cost -----------------------------------------------------------

# Checks crate $2 with toolchain mode $1 (check | noanalysis), timed into $3.
check_crate() {
  local mode=$1 dir=$2 into=$3
  touch "$dir/src/lib.rs"
  if [ "$mode" = check ]; then
    CARGO_INCREMENTAL=0 CARGO_TARGET_DIR="$out/target-stable" timed "$into" \
      cargo check --offline --quiet --lib --manifest-path "$dir/Cargo.toml"
  else
    CARGO_INCREMENTAL=0 CARGO_TARGET_DIR="$out/target-nightly" timed "$into" \
      cargo +nightly rustc --offline --quiet --lib --manifest-path "$dir/Cargo.toml" -- -Zno-analysis
  fi
}

# Instructions (user space, the cargo command and its rustc) of checking crate
# $2 in mode $1, counted by perf; "-" without a working perf.
instructions_of() {
  local mode=$1 dir=$2
  [ $have_perf = 1 ] || { echo "-"; return; }
  touch "$dir/src/lib.rs"
  local target="$out/target-stable" cmd=(cargo check --offline --quiet --lib --manifest-path "$dir/Cargo.toml")
  if [ "$mode" = noanalysis ]; then
    target="$out/target-nightly"
    cmd=(cargo +nightly rustc --offline --quiet --lib --manifest-path "$dir/Cargo.toml" -- -Zno-analysis)
  fi
  CARGO_INCREMENTAL=0 CARGO_TARGET_DIR="$target" perf stat -x, -e instructions:u -o "$out/perf.txt" "${cmd[@]}" >/dev/null 2>&1 ||
    { echo "-"; return; }
  awk -F, '/instructions/ { print $1; exit }' "$out/perf.txt"
}

if wants expansion; then
  echo "## Expansion cost (medians of $runs alternating runs; seconds)"
  echo
  echo "a: #[derive(opforge::...)]; b: the same impls written by hand; c: rustc's built-in derives"
  echo "on the same items (9 per struct, 5 per enum). Items: tuple, named, generic with a where clause,"
  echo "enum with tuple/named/unit variants, in turn; structs take all ten derives, enums the five"
  echo "binary operators. wall: elapsed time of the cargo command; cpu: its user + system time."
  echo
  modes="check"
  [ $have_nightly = 1 ] && modes="check noanalysis"
  [ $have_nightly = 1 ] || echo "(no nightly toolchain: the -Z no-analysis rows are skipped)"
  rows=()
  floor=()
  irows=()
  for n in $sizes; do
    crates="$out/crates/n$n"
    "$build/opforge_bench_gen" "$crates" "$n" "$root"
    impls=$(grep -c '^impl' "$crates/hand/src/lib.rs")
    for mode in $modes; do
      rm -f "$crates"/*."$mode"
      order="derive hand builtin"
      # The floor crates: a derive only read, and no derive at all.
      [ "$mode" = noanalysis ] && order="$order noop items"
      # Warm up: dependencies built, caches filled.
      for f in $order; do check_crate "$mode" "$crates/$f" /dev/null; done
      for ((r = 0; r < runs; r++)); do
        for f in $order; do check_crate "$mode" "$crates/$f" "$crates/$f.$mode"; done
        order=$(rotate "$order")  # so each flavour runs in each slot
      done
      a=$(median "$crates/derive.$mode" 1); b=$(median "$crates/hand.$mode" 1)
      c=$(median "$crates/builtin.$mode" 1)
      ac=$(median "$crates/derive.$mode" 2); bc=$(median "$crates/hand.$mode" 2)
      cc=$(median "$crates/builtin.$mode" 2)
      label="cargo check"
      [ "$mode" = noanalysis ] && label="-Z no-analysis"
      rows+=("| $n | $impls | $label | $a | $b | $c | **$(ratio "$a" "$b")** | $(ratio "$c" "$b") | $ac | $bc | $cc | $(ratio "$ac" "$bc") | $(ratio "$cc" "$bc") |")
      ia=$(instructions_of "$mode" "$crates/derive"); ib=$(instructions_of "$mode" "$crates/hand")
      inoop="-"; iitems="-"
      if [ "$mode" = noanalysis ]; then
        inoop=$(instructions_of "$mode" "$crates/noop"); iitems=$(instructions_of "$mode" "$crates/items")
      fi
      irows+=("| $n | $label | $ia | $ib | $inoop | $iitems | **$(ratio "$ia" "$ib")** | $(awk -v b="$ib" -v d="$inoop" -v z="$iitems" 'BEGIN { if (b > 0 && d > 0) printf "%.2f", 1 + (d - z) / b; else print "-" }') |")
      if [ "$mode" = noanalysis ]; then
        d=$(median "$crates/noop.$mode" 1); z=$(median "$crates/items.$mode" 1)
        derives=$(grep -o 'opforge::' "$crates/derive/src/lib.rs" | wc -l)
        floor+=("| $n | $derives | $z | $d | $b | $a | $(per_derive "$d" "$z" "$derives") | $(per_derive "$a" "$b" "$derives") | **$(awk -v b="$b" -v d="$d" -v z="$z" 'BEGIN { printf "%.2f", 1 + (d - z) / b }')** |")
      fi
    done
  done
  echo "| N | impls | measure | a wall | b wall | c wall | a/b | c/b | a cpu | b cpu | c cpu | a/b cpu | c/b cpu |"
  echo "|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  printf '%s\n' "${rows[@]}"
  echo
  if [ $have_perf = 1 ]; then
    echo "### The same compiles in instructions (perf stat, user space, one run each)"
    echo
    echo "Instructions of the cargo command and its rustc; steady where wall times are not. The"
    echo "floor is 1 + (noop - items) / b as below, in instructions."
    echo
    echo "| N | measure | a instructions | b instructions | noop | items | a/b | floor of a/b |"
    echo "|---:|---|---:|---:|---:|---:|---:|---:|"
    printf '%s\n' "${irows[@]}"
    echo
  fi
  if [ ${#floor[@]} -gt 0 ]; then
    echo "### What any derive costs rustc (-Z no-analysis, medians; seconds, microseconds)"
    echo
    echo "items: the items alone; noop: the derive crate's text with \`opforge\` a proc_macro crate"
    echo "whose ten derives read their whole input and return nothing; b, a as above. noop - items"
    echo "is rustc's cost of calling the derives and handing them the items, which no derive can"
    echo "avoid; 1 + (noop - items) / b is the a/b ratio a derive would reach if producing and"
    echo "taking its output cost no more than the hand-written text does."
    echo
    echo "| N | derives | items | noop | b | a | (noop - items) per derive us | (a - b) per derive us | floor of a/b |"
    echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    printf '%s\n' "${floor[@]}"
    echo
  fi
fi

# ---- 4. cold builds ------------------------------------------------------------

if wants build; then
  echo "## Cold builds (medians of $cold_runs; seconds)"
  echo
  user="$out/crates/user"
  "$build/opforge_bench_gen" "$out/crates/user-gen" 8 "$root"
  rm -rf "$user"
  cp -r "$out/crates/user-gen/derive" "$user"
  sed -i 's/^name = .*/name = "bench-user"/' "$user/Cargo.toml"
  # The same user crate on the peer's derives, built in the same rounds.
  flavours="opforge"
  if [ -n "$peer" ]; then
    rm -rf "$out/crates/peer-user"
    cp -r "$user" "$out/crates/peer-user"
    sed -i 's/opforge::/pm_derive::/g' "$out/crates/peer-user/src/lib.rs"
    sed -i -e 's/^name = .*/name = "bench-peer-user"/' \
      -e "s|^opforge = .*|pm_derive = { path = \"$peer\", package = \"pm-derive\" }|" \
      "$out/crates/peer-user/Cargo.toml"
    flavours="opforge peer"
  fi
  rows=()
  ratios=()
  for profile in debug release; do
    # In debug also opforge with the manifest line that optimises the
    # proc-macro crate, `[profile.dev.build-override] opt-level = 3`.
    these=$flavours
    [ "$profile" = debug ] && these="$flavours opforge-opt"
    for jobs in default 1; do
      for flavour in $these; do rm -f "$out/cold.$flavour.$profile.$jobs"; done
      order=$these
      for ((r = 0; r < cold_runs; r++)); do
        for flavour in $order; do
          crate="$user"
          [ "$flavour" = peer ] && crate="$out/crates/peer-user"
          rm -rf "$out/target-cold"
          args=(build --offline --quiet --manifest-path "$crate/Cargo.toml")
          [ "$flavour" = opforge-opt ] && args+=(--config profile.dev.build-override.opt-level=3)
          [ "$profile" = release ] && args+=(--release)
          [ "$jobs" = 1 ] && args+=(-j 1)
          # The build's own instructions (perf, user space, every process
          # of it) as a third column: they barely move on a busy host.
          run=(cargo "${args[@]}")
          [ $have_perf = 1 ] && run=(perf stat -x, -e instructions:u -o "$out/cold.perf" cargo "${args[@]}")
          record="$out/cold.$flavour.$profile.$jobs"
          CARGO_TARGET_DIR="$out/target-cold" timed "$record" "${run[@]}"
          gi=-
          [ $have_perf = 1 ] && gi=$(awk -F, '/instructions/ { printf "%.2f", $1 / 1e9; exit }' "$out/cold.perf")
          sed -i "\$ s/\$/ $gi/" "$record"
        done
        order=$(rotate "$order")
      done
      file="$out/cold.opforge.$profile.$jobs"
      gis() { if [ $have_perf = 1 ]; then median "$1" 3; else echo -; fi; }
      rows+=("| user crate, cargo build ($profile) | $jobs | $(median "$file" 1) | $(median "$file" 2) | $(gis "$file") |")
      ofile="$out/cold.opforge-opt.$profile.$jobs"
      if [ "$profile" = debug ]; then
        rows+=("| the same, build-override opt-level 3 ($profile) | $jobs | $(median "$ofile" 1) | $(median "$ofile" 2) | $(gis "$ofile") |")
      fi
      if [ -n "$peer" ]; then
        pfile="$out/cold.peer.$profile.$jobs"
        rows+=("| the same on the peer's derives ($profile) | $jobs | $(median "$pfile" 1) | $(median "$pfile" 2) | $(gis "$pfile") |")
        gratio=-
        [ $have_perf = 1 ] && gratio=$(ratio "$(median "$file" 3)" "$(median "$pfile" 3)")
        ratios+=("| $profile | $jobs | **$(ratio "$(median "$file" 1)" "$(median "$pfile" 1)")** | $(ratio "$(median "$file" 2)" "$(median "$pfile" 2)") | $gratio |")
        if [ "$profile" = debug ]; then
          ratios+=("| $profile, build-override opt-level 3 | $jobs | $(ratio "$(median "$ofile" 1)" "$(median "$pfile" 1)") | $(ratio "$(median "$ofile" 2)" "$(median "$pfile" 2)") | - |")
        fi
      fi
    done
  done
  for jobs in default 1; do
    file="$out/cold.cmake.$jobs"
    rm -f "$file"
    for ((r = 0; r < cold_runs; r++)); do
      rm -rf "$out/cmake-cold"
      cmake -S "$root" -B "$out/cmake-cold" -DBUILD_TESTING=OFF >/dev/null 2>&1
      jflag=()
      [ "$jobs" = 1 ] && jflag=(-j 1)
      [ "$jobs" = default ] && jflag=(-j "$(nproc)")
      timed "$file" cmake --build "$out/cmake-cold" "${jflag[@]}" --target opforge
    done
    rows+=("| CMake library (libopforge.so), RelWithDebInfo | $jobs | $(median "$file" 1) | $(median "$file" 2) | - |")
  done
  echo "| build | jobs | wall | cpu | G instructions |"
  echo "|---|---|---:|---:|---:|"
  printf '%s\n' "${rows[@]}"
  echo
  if [ ${#ratios[@]} -gt 0 ]; then
    echo "opforge's user crate against the same crate on the peer's derives (medians):"
    echo
    echo "| profile | jobs | wall ratio | cpu ratio | instructions ratio |"
    echo "|---|---|---:|---:|---:|"
    printf '%s\n' "${ratios[@]}"
    echo
  fi
  # Where one cold one-job build's time goes, unit by unit, from cargo's own
  # timing report.
  rm -rf "$out/target-cold"
  CARGO_TARGET_DIR="$out/target-cold" cargo build --offline --quiet -j 1 --timings \
    --manifest-path "$user/Cargo.toml" >/dev/null 2>&1 || true
  report=$(ls "$out"/target-cold/cargo-timings/cargo-timing-*.html 2>/dev/null | head -1)
  if [ -n "$report" ]; then
    echo "One cold debug build with -j 1, as cargo's --timings reports its units:"
    echo
    echo "| unit | start s | seconds |"
    echo "|---|---:|---:|"
    awk '
      /const UNIT_DATA = \[/ { inside = 1; next }
      inside && /^\];/ { exit }
      inside && /"name":/ { gsub(/[",]/, "", $2); name = $2 }
      inside && /"target":/ { t = $0; sub(/.*"target": "/, "", t); sub(/",?$/, "", t); sub(/^ /, "", t) }
      inside && /"start":/ { gsub(/,/, "", $2); start = $2 }
      inside && /"duration":/ { gsub(/,/, "", $2)
        printf "| %s%s | %s | %s |\n", name, (t == "" ? " (lib)" : " " t), start, $2 }' "$report"
    echo
  fi
  # The last cold build had one job, so its build script wrote one unity
  # unit of every source of the cargo path.
  unit=$(find "$out/target-cold" -path '*out/obj/unit-0.cpp' 2>/dev/null | head -1)
  steps="$out/steps"
  rm -rf "$steps"; mkdir -p "$steps"
  # The same one-job build with the C++ compile taken out: CXX is a stand-in
  # that copies the object the build above compiled, so the build costs what
  # everything but the C++ compile costs (cargo, the build script's compile
  # and run, ar, the proc-macro crate with its glue, the user crate). Timed
  # in rounds with the peer's one-job build, the order rotating.
  if [ -n "$unit" ]; then
    mkdir -p "$steps/stand-in"
    cp "$(dirname "$unit")"/*.o "$steps/stand-in/"
    cat >"$steps/stand-in/c++" <<EOF
#!/bin/sh
# Copies the object a real compile made before to where -o says.
out=
while [ \$# -gt 0 ]; do
  case \$1 in -o) out=\$2; shift ;; esac
  shift
done
[ -n "\$out" ] || exec c++ --version
exec cp "$steps/stand-in/\${out##*/}" "\$out"
EOF
    chmod +x "$steps/stand-in/c++"
    rm -f "$out/cold.nocxx" "$out/cold.nocxx.peer"
    order=$flavours
    for ((r = 0; r < cold_runs; r++)); do
      for flavour in $order; do
        rm -rf "$out/target-nocxx"
        if [ "$flavour" = opforge ]; then
          CXX="$steps/stand-in/c++" CARGO_TARGET_DIR="$out/target-nocxx" timed "$out/cold.nocxx" \
            cargo build --offline --quiet -j 1 --manifest-path "$user/Cargo.toml"
        else
          CARGO_TARGET_DIR="$out/target-nocxx" timed "$out/cold.nocxx.peer" \
            cargo build --offline --quiet -j 1 --manifest-path "$out/crates/peer-user/Cargo.toml"
        fi
      done
      order=$(rotate "$order")
    done
    rm -rf "$out/target-nocxx"
    nocxx=$(median "$out/cold.nocxx" 1)
    echo "The one-job debug build with its C++ compile taken out (CXX a stand-in that copies the"
    echo "object the build above compiled), in rounds with the peer's one-job build (medians of"
    echo "$cold_runs): what every part of the build but the C++ compile costs."
    echo
    echo "| build | jobs | wall |"
    echo "|---|---|---:|"
    echo "| user crate, the C++ compile taken out (debug) | 1 | $nocxx |"
    if [ -n "$peer" ]; then
      npeer=$(median "$out/cold.nocxx.peer" 1)
      echo "| the same on the peer's derives (debug) | 1 | $npeer |"
      echo
      echo "Without its C++ compile the build takes $(ratio "$nocxx" "$npeer") times the peer's."
    fi
    echo
  fi
  if [ -n "$unit" ]; then
    echo "The one-job build's C++ compile: the unity unit the build script compiled (every source"
    echo "of the cargo path in one file), compiled again with the build script's flags at each"
    echo "level; the compile's own instructions (perf, user space) are steadier than its seconds."
    echo "The build script uses $cargo_level; what each level gives back per derive is in the"
    echo "instructions section."
    echo
    echo "| level | compile s | compile G instructions | object KiB |"
    echo "|---|---:|---:|---:|"
    flags=("${cargo_flags[@]}" -I "$root/src")
    for level in -fsyntax-only -O0 -Og -O1; do
      compile=(c++ "${flags[@]}" "$level" -c "$unit" -o "$steps/unit.o")
      [ "$level" = -fsyntax-only ] && compile=(c++ "${flags[@]}" -fsyntax-only "$unit")
      rm -f "$steps/unit.o"
      : >"$steps/t"
      timed "$steps/t" "${compile[@]}"
      gi="-"
      if [ $have_perf = 1 ] && perf stat -x, -e instructions:u -o "$steps/perf" "${compile[@]}" 2>/dev/null; then
        gi=$(awk -F, '/instructions/ { printf "%.2f", $1 / 1e9; exit }' "$steps/perf")
      fi
      kib="-"
      [ -f "$steps/unit.o" ] && kib=$(( $(stat -c %s "$steps/unit.o") / 1024 ))
      name=$level
      [ "$level" = -fsyntax-only ] && name="front end only (-fsyntax-only)"
      echo "| $name | $(cut -d' ' -f1 "$steps/t") | $gi | $kib |"
    done
    echo
  fi
fi

# ---- 5. the cargo path against the direct bridge -----------------------------

# The same crate compiled by the same nightly rustc command, `-Z no-analysis`,
# with `--extern opforge=` each library: the glue library cargo builds for a
# user, at cargo's default dev profile (the proc-macro crate and its glue at
# opt-level 0, the C++ at the build script's level) and with the manifest
# line `[profile.dev.build-override] opt-level = 3`, and the direct library
# CMake builds (RelWithDebInfo) for that rustc. Instructions are counted by callgrind over the whole rustc
# process, so they do not depend on a busy host; times are medians of plain
# runs.
if wants paths; then
  echo "## The cargo path against the direct bridge (nightly -Z no-analysis)"
  echo
  if [ $have_nightly = 0 ] || ! command -v valgrind >/dev/null 2>&1; then
    echo "(needs the nightly toolchain and valgrind: skipped)"
    echo
  else
    pn=100
    [ "$runs" = 1 ] && pn=20
    crates="$out/crates/paths"
    "$build/opforge_bench_gen" "$crates" "$pn" "$root"
    derives=$(grep -o 'opforge::' "$crates/derive/src/lib.rs" | wc -l)
    nightly_rustc=$(rustup which --toolchain nightly rustc)
    # The direct library must be made by the rustc that loads it.
    RUSTC="$nightly_rustc" cmake -S "$root" -B "$out/build-nightly" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DBUILD_TESTING=OFF -DOPFORGE_BRIDGE=direct >"$out/cmake-nightly.log" 2>&1 ||
      { cat "$out/cmake-nightly.log" >&2; exit 1; }
    cmake --build "$out/build-nightly" -j 4 --target opforge >>"$out/cmake-nightly.log" 2>&1 ||
      { tail -50 "$out/cmake-nightly.log" >&2; exit 1; }
    # The glue library as cargo builds it for the derive crate: $1 names the
    # target directory, the rest are cargo's arguments.
    glue_library() {
      rm -rf "$out/$1"
      CARGO_TARGET_DIR="$out/$1" cargo +nightly build --offline --quiet \
        --manifest-path "$crates/derive/Cargo.toml" "${@:2}" >/dev/null 2>"$out/last.stderr" ||
        { cat "$out/last.stderr" >&2; exit 1; }
      find "$out/$1" -path '*/deps/libopforge-*.so' | head -1
    }
    glue=$(glue_library target-paths)
    glue_opt=$(glue_library target-paths-opt --config profile.dev.build-override.opt-level=3)
    direct="$out/build-nightly/libopforge.so"
    "$root/tests/rust/path.sh" "$glue" glue >/dev/null
    "$root/tests/rust/path.sh" "$glue_opt" glue >/dev/null
    "$root/tests/rust/path.sh" "$direct" direct >/dev/null
    compile() {  # compile SOURCE [LIB]
      "$nightly_rustc" --edition 2021 --crate-type lib --crate-name bench -Zno-analysis \
        --emit metadata -o "$out/paths.rmeta" ${2:+--extern "opforge=$2"} "$1"
    }
    instructions() {  # instructions NAME SOURCE [LIB]
      local name=$1
      shift
      valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.$name" \
        "$nightly_rustc" --edition 2021 --crate-type lib --crate-name bench -Zno-analysis \
        --emit metadata -o "$out/paths.rmeta" ${2:+--extern "opforge=$2"} "$1" 2>"$out/callgrind.$name.log"
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out/callgrind.$name.log"
    }
    ih=$(instructions hand "$crates/hand/src/lib.rs")
    ig=$(instructions glue "$crates/derive/src/lib.rs" "$glue")
    igo=$(instructions glue_opt "$crates/derive/src/lib.rs" "$glue_opt")
    id=$(instructions direct "$crates/derive/src/lib.rs" "$direct")
    # $runs plain compiles of the hand-written crate and of the derive crate on
    # each library FLAVOURS names, in turn and in an order that rotates every
    # round, timed into PREFIX.hand, PREFIX.glue, ...
    time_paths() {  # time_paths PREFIX CRATES FLAVOURS
      local order=$3 f
      for f in $order; do rm -f "$1.$f"; done
      for ((r = 0; r < runs; r++)); do
        for f in $order; do
          case $f in
            hand) timed "$1.hand" compile "$2/hand/src/lib.rs" ;;
            glue) timed "$1.glue" compile "$2/derive/src/lib.rs" "$glue" ;;
            glue_opt) timed "$1.glue_opt" compile "$2/derive/src/lib.rs" "$glue_opt" ;;
            direct) timed "$1.direct" compile "$2/derive/src/lib.rs" "$direct" ;;
          esac
        done
        order=$(rotate "$order")
      done
    }
    time_paths "$out/paths" "$crates" "hand glue glue_opt direct"
    th=$(median "$out/paths.hand" 1); tg=$(median "$out/paths.glue" 1); td=$(median "$out/paths.direct" 1)
    tgo=$(median "$out/paths.glue_opt" 1)
    per() { awk -v a="$1" -v b="$2" -v n="${3:-$derives}" 'BEGIN { printf "%.1f", (a - b) / n / 1000 }'; }
    echo "$pn items, $derives derives; instructions of the whole rustc process; time: median of $runs."
    echo
    echo "| library | instructions | k instructions per derive over hand-written | over direct | time s | us per derive over hand-written |"
    echo "|---|---:|---:|---:|---:|---:|"
    echo "| hand-written impls, no derive | $ih | - | - | $th | - |"
    echo "| direct (CMake libopforge.so) | $id | $(per "$id" "$ih") | - | $td | $(per_derive "$td" "$th" "$derives") |"
    echo "| glue (cargo package, cargo's default dev profile) | $ig | $(per "$ig" "$ih") | **$(per "$ig" "$id")** | $tg | $(per_derive "$tg" "$th" "$derives") |"
    echo "| glue, build-override opt-level 3 | $igo | $(per "$igo" "$ih") | **$(per "$igo" "$id")** | $tgo | $(per_derive "$tgo" "$th" "$derives") |"
    echo
    # The same four compiles at 2000 items (50 with --quick), where the whole compile's ratio
    # to the hand-written impls is what a large crate sees: perf counts the
    # instructions (user space) of the one rustc process, callgrind where
    # perf cannot (a few minutes each).
    counter=perf
    [ $have_perf = 1 ] || counter=callgrind
    big="$out/crates/paths$big_items"
    "$build/opforge_bench_gen" "$big" "$big_items" "$root"
    bigd=$(grep -o 'opforge::' "$big/derive/src/lib.rs" | wc -l)
    counted() {  # counted SOURCE [LIB]
      if [ $counter = callgrind ]; then
        instructions big "$@"
        return
      fi
      perf stat -x, -e instructions:u -o "$out/perf.txt" "$nightly_rustc" --edition 2021 \
        --crate-type lib --crate-name bench -Zno-analysis --emit metadata -o "$out/paths.rmeta" \
        ${2:+--extern "opforge=$2"} "$1" >/dev/null 2>&1 || { echo "-"; return; }
      awk -F, '/instructions/ { print $1; exit }' "$out/perf.txt"
    }
    bh=$(counted "$big/hand/src/lib.rs")
    bg=$(counted "$big/derive/src/lib.rs" "$glue")
    bgo=$(counted "$big/derive/src/lib.rs" "$glue_opt")
    bd=$(counted "$big/derive/src/lib.rs" "$direct")
    time_paths "$out/paths-big" "$big" "hand glue glue_opt direct"
    bth=$(median "$out/paths-big.hand" 1); btg=$(median "$out/paths-big.glue" 1)
    btgo=$(median "$out/paths-big.glue_opt" 1); btd=$(median "$out/paths-big.direct" 1)
    echo "The same at $big_items items, $bigd derives: instructions ($counter) of the one rustc"
    echo "process; time: median of $runs."
    echo
    echo "| library | instructions | over hand-written | k per derive over hand-written | time s | time over hand-written |"
    echo "|---|---:|---:|---:|---:|---:|"
    echo "| hand-written impls, no derive | $bh | - | - | $bth | - |"
    echo "| direct (CMake libopforge.so) | $bd | **$(ratio "$bd" "$bh")** | $(per "$bd" "$bh" "$bigd") | $btd | **$(ratio "$btd" "$bth")** |"
    echo "| glue (cargo package, cargo's default dev profile) | $bg | **$(ratio "$bg" "$bh")** | $(per "$bg" "$bh" "$bigd") | $btg | **$(ratio "$btg" "$bth")** |"
    echo "| glue, build-override opt-level 3 | $bgo | **$(ratio "$bgo" "$bh")** | $(per "$bgo" "$bh" "$bigd") | $btgo | **$(ratio "$btgo" "$bth")** |"
    echo
  fi
fi

speed_check "at the end"
exit $status
