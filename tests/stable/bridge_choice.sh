#!/bin/sh
# Which bridge the cargo package's build script takes, for ctest.
#
#   bridge_choice.sh TARGET_DIR EXPECTED
#
# EXPECTED (direct or stable) is the path for the rustc on PATH (or RUSTC)
# with OPFORGE_BRIDGE unset. Also checked, with a wrapper that reports
# itself as rustc 1.80.0, a release whose bridge the direct path does not
# speak: unset takes the stable path and works; OPFORGE_BRIDGE=direct fails
# the build with a message that says why. A bad setting fails too. Where
# this rustc takes the direct path, a wrapper that cannot compile the build
# script's check crate stands for a rustc whose bridge changed under the
# same release number: unset falls back to the stable path, direct fails.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if ! command -v cargo >/dev/null 2>&1 && [ -f "$HOME/.cargo/env" ]; then
  . "$HOME/.cargo/env"
fi
target=$1
expected=$2
crate=$root/tests/rust/edition2021/Cargo.toml
real_rustc=$(command -v "${RUSTC:-rustc}")
unset OPFORGE_BRIDGE RUSTC
mkdir -p "$target"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# cargo run of the edition 2021 crate; its stderr in $target/log.
run_crate() {
  dir=$1
  shift
  env CARGO_TARGET_DIR="$target/$dir" "$@" \
    cargo run --offline --manifest-path "$crate" >"$target/out" 2>"$target/log"
}

expect_ok() {
  what=$1
  path=$2
  grep -q "opforge: $path bridge" "$target/log" || { cat "$target/log" >&2; fail "$what: not the $path bridge"; }
  [ "$(cat "$target/out")" = "edition 2021: ok" ] || fail "$what printed: $(cat "$target/out")"
  echo "$what: $path bridge, ok"
}

expect_failure() {
  what=$1
  message=$2
  grep -qF "$message" "$target/log" || { cat "$target/log" >&2; fail "$what: no message: $message"; }
  echo "$what: refused"
}

fake="$target/rustc-1.80"
cat >"$fake" <<WRAPPER
#!/bin/sh
if [ "\$*" = "-vV" ]; then
  "$real_rustc" -vV | sed 's/^release: .*/release: 1.80.0/'
else
  exec "$real_rustc" "\$@"
fi
WRAPPER
chmod +x "$fake"

broken="$target/rustc-broken"
cat >"$broken" <<WRAPPER
#!/bin/sh
case "\$*" in
  *opforge_probe*) echo "error: the proc-macro bridge is not the one expected" >&2; exit 1 ;;
esac
exec "$real_rustc" "\$@"
WRAPPER
chmod +x "$broken"

run_crate real || { cat "$target/log" >&2; fail "the build failed"; }
expect_ok "this rustc" "$expected"

if run_crate real OPFORGE_BRIDGE=bridgeless; then fail "OPFORGE_BRIDGE=bridgeless built"; fi
expect_failure "OPFORGE_BRIDGE=bridgeless" \
  'OPFORGE_BRIDGE is `bridgeless`; it must be `direct`, `stable`, `auto` or unset'

run_crate old RUSTC="$fake" || { cat "$target/log" >&2; fail "the build with rustc 1.80 failed"; }
expect_ok "rustc 1.80" stable

if run_crate old RUSTC="$fake" OPFORGE_BRIDGE=direct; then fail "OPFORGE_BRIDGE=direct built with rustc 1.80"; fi
expect_failure "OPFORGE_BRIDGE=direct with rustc 1.80" \
  'OPFORGE_BRIDGE=direct, but rustc 1.80.0 does not speak the proc-macro bridge'

if [ "$expected" = direct ]; then
  run_crate broken RUSTC="$broken" || { cat "$target/log" >&2; fail "the fallback build failed"; }
  grep -q "could not use the direct bridge, so the stable one is used instead" "$target/log" ||
    fail "no fallback warning"
  expect_ok "rustc failing the check" stable

  if run_crate broken RUSTC="$broken" OPFORGE_BRIDGE=direct; then
    fail "OPFORGE_BRIDGE=direct built with a rustc failing the check"
  fi
  expect_failure "OPFORGE_BRIDGE=direct with rustc failing the check" \
    "could not use the direct bridge; unset OPFORGE_BRIDGE or set it to \`stable\`"
fi
