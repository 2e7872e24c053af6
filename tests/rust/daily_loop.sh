#!/usr/bin/env bash
# A user's daily loop, for ctest (the glue path):
#
#   daily_loop.sh WORK
#
# The workspace in tests/rust/daily_loop (a library and a program, both
# deriving with opforge, a path dependency beside the workspace) goes
# through what a terminal and an editor run on it by turns: cargo build,
# clippy, check, test and doc, and rust-analyzer's two cargo runs (the check
# it runs on save, and the one that builds the proc-macros and build scripts
# it loads, with the environment it gives that run). The first round builds
# everything once; in the second, with nothing edited, each command follows
# a different one than before, and cargo -v must call opforge and every
# crate that depends on it fresh: no Dirty, Compiling, Checking or
# Documenting line. Then the same with opforge a member of the workspace.
# Skipped when the toolchain has no clippy.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if ! command -v cargo >/dev/null 2>&1 && [ -f "$HOME/.cargo/env" ]; then
  . "$HOME/.cargo/env"
fi
work=${1:?usage: daily_loop.sh WORK}
# The outer build's jobserver is not ours; the wrappers are clippy's to set.
unset MAKEFLAGS MFLAGS CARGO_MAKEFLAGS
unset RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER CARGO_BUILD_RUSTC_WRAPPER CARGO_BUILD_RUSTC_WORKSPACE_WRAPPER

if ! command -v cargo >/dev/null 2>&1; then
  echo "no cargo on PATH: skipped"
  exit 77
fi
if ! cargo clippy --version >/dev/null 2>&1; then
  echo "no clippy in this toolchain (rustup component add clippy): skipped"
  exit 77
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"

# The package as its manifest lists it, copied beside the workspace, so an
# edit elsewhere in this tree cannot make it stale mid-loop.
(cd "$root" && cargo package --list --offline --allow-dirty) >"$work/files" 2>"$work/files.log" ||
  { cat "$work/files.log" >&2; fail "cargo package --list failed"; }
while IFS= read -r file; do
  # (the list also names files cargo writes into the .crate itself)
  [ -f "$root/$file" ] || continue
  mkdir -p "$work/opforge/$(dirname "$file")"
  cp "$root/$file" "$work/opforge/$file"
done <"$work/files"
[ -f "$work/opforge/build.rs" ] || fail "the package's file list names no build.rs"

# rust-analyzer builds what it loads with `--compile-time-deps`, an unstable
# flag it unlocks through cargo's channel override, when cargo is 1.89 or
# later; before, with a plain check of the workspace.
minor=$(cargo -V | sed -n 's/^cargo 1\.\([0-9]*\)\..*/\1/p')
if [ -n "$minor" ] && [ "$minor" -ge 89 ]; then
  ra_deps=(env __CARGO_TEST_CHANNEL_OVERRIDE_DO_NOT_USE_THIS=nightly
           cargo check --workspace --message-format=json --keep-going
           --compile-time-deps --all-targets -Zunstable-options)
else
  ra_deps=(cargo check --workspace --message-format=json --keep-going)
fi

# run WS NAME: the command NAME in workspace WS, verbose; its stderr (where
# cargo says what it compiles) in $log.
run() {
  local ws=$1 name=$2
  step=$((step + 1))
  log="$work/$ws.$step.$name.log"
  local cmd
  case $name in
    build | clippy | check | test | doc) cmd=(cargo "$name") ;;
    ra-check) cmd=(cargo check --workspace --message-format=json-diagnostic-rendered-ansi
                   --keep-going --all-targets) ;;
    ra-deps) cmd=("${ra_deps[@]}") ;;
  esac
  (cd "$work/$ws" && "${cmd[@]}" --offline -v) >"$log.out" 2>"$log" ||
    { tail -40 "$log" >&2; fail "$ws: ${cmd[*]} failed"; }
}

first="build clippy check test doc ra-check ra-deps"
second="clippy build ra-deps check doc clippy test ra-check build check"

# loop WS: both rounds in workspace WS, with a target directory of its own;
# every rebuild of the second round is listed before the test fails.
loop() {
  local ws=$1 name rebuilt status=0
  export CARGO_TARGET_DIR="$work/$ws-target"
  step=0
  for name in $first; do
    run "$ws" "$name"
  done
  for name in $second; do
    run "$ws" "$name"
    rebuilt=$(grep -E '^ *(Dirty|Compiling|Checking|Documenting) ' "$log" || true)
    if [ -n "$rebuilt" ]; then
      echo "FAIL: $ws: cargo $name (step $step) rebuilt what the first round built:" >&2
      printf '%s\n' "$rebuilt" >&2
      status=1
    elif ! grep -qE '^ *Fresh opforge v' "$log"; then
      echo "FAIL: $ws: cargo $name (step $step) did not call opforge fresh:" >&2
      tail -20 "$log" >&2
      status=1
    fi
  done
  [ $status = 0 ] || exit 1
  "$here/path.sh" "$(ls "$CARGO_TARGET_DIR"/debug/deps/libopforge-*.so | head -1)" glue >/dev/null ||
    fail "$ws: cargo built an opforge library that is not the glue library"
}

cp -R "$here/daily_loop" "$work/user"
loop user

# opforge a member: clippy lints it, and cargo test runs its doctests too.
cp -R "$here/daily_loop" "$work/member"
ln -s ../opforge "$work/member/opforge"
sed -i 's|"\.\./\.\./opforge"|"../opforge"|' "$work/member"/*/Cargo.toml
sed -i 's|^members = .*|members = ["shapes", "app", "opforge"]|' "$work/member/Cargo.toml"
loop member

n=$(echo $second | wc -w)
echo "daily loop: ok: $n commands after a first round ($(echo $first | tr ' ' ,)), opforge and its dependents fresh in each; opforge beside the workspace and a member of it"
