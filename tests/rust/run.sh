#!/usr/bin/env bash
# Real-rustc tests: crates that use the derives, built with cargo (offline)
# or rustc, checked at run time, on rustc's stderr, or against the expanded
# code. Called by ctest; each mode is one test.
#
#   run.sh edition YEAR          build and run the crate of that edition
#   run.sh nostd                 test the #![no_std] crate, and cross-build it
#   run.sh doc                   cargo doc of a user crate
#   run.sh compile-fail LIB      every compile_fail/*.rs fails with its messages
#   run.sh expanded              nightly -Zunpretty=expanded against expected text
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if ! command -v cargo >/dev/null 2>&1 && [ -f "$HOME/.cargo/env" ]; then
  . "$HOME/.cargo/env"
fi
: "${CARGO_TARGET_DIR:=$here/../../build/rust-target}"
export CARGO_TARGET_DIR

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

case "${1:-}" in
  edition)
    year=$2
    out=$(cargo run --offline --quiet --manifest-path "$here/edition$year/Cargo.toml")
    [ "$out" = "edition $year: ok" ] || fail "edition $year printed: $out"
    echo "$out"
    ;;
  nostd)
    cargo test --offline --quiet --manifest-path "$here/nostd/Cargo.toml"
    # The derive library runs on the host; a build for an explicit target
    # must still find it.
    host=$(rustc -vV | sed -n 's/^host: //p')
    cargo build --offline --quiet --manifest-path "$here/nostd/Cargo.toml" --target "$host"
    echo "nostd: ok"
    ;;
  doc)
    cargo doc --offline --quiet --no-deps --manifest-path "$here/edition2021/Cargo.toml"
    cargo doc --offline --quiet --manifest-path "$here/nostd/Cargo.toml"
    echo "doc: ok"
    ;;
  compile-fail)
    lib=$2
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    status=0
    for src in "$here"/compile_fail/*.rs; do
      name=$(basename "$src" .rs)
      if "${RUSTC:-rustc}" --edition 2021 --crate-type bin --extern opforge="$lib" -o "$tmp/$name" \
          "$src" 2>"$tmp/$name.stderr"; then
        echo "FAIL: $name compiled" >&2
        status=1
        continue
      fi
      grep -q '^error: proc-macro derive panicked' "$tmp/$name.stderr" || {
        echo "FAIL: $name: no derive panic" >&2
        cat "$tmp/$name.stderr" >&2
        status=1
      }
      while IFS= read -r want; do
        grep -qxF "  = help: message: $want" "$tmp/$name.stderr" || {
          echo "FAIL: $name: missing message: $want" >&2
          cat "$tmp/$name.stderr" >&2
          status=1
        }
      done < <(sed -n 's|^// error: ||p' "$src")
    done
    [ $status = 0 ] && echo "compile-fail: ok"
    exit $status
    ;;
  expanded)
    . "$here/nightly.sh"
    if [ -n "$nightly_missing" ]; then
      echo "$nightly_missing: skipped"
      exit 0
    fi
    export CARGO_TARGET_DIR="$CARGO_TARGET_DIR-nightly"
    actual=$(nightly_cargo rustc --offline --quiet --lib \
      --manifest-path "$here/expanded/Cargo.toml" -- -Zunpretty=expanded)
    if ! diff -u "$here/expanded/expected.rs" <(printf '%s\n' "$actual"); then
      fail "expanded code differs from tests/rust/expanded/expected.rs"
    fi
    echo "expanded: ok"
    ;;
  *)
    sed -n '2,12p' "$0" >&2
    exit 2
    ;;
esac
