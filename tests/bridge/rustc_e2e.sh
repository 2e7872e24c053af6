#!/bin/sh
# Real rustc loading the library, for ctest.
#
#   rustc_e2e.sh plain LIB WORKDIR PATH   compile tests/bridge/plain/main.rs
#                                    with `rustc --extern opforge=LIB` (RUSTC,
#                                    else rustc) and run it; LIB must be the
#                                    PATH (direct or glue) library
#   rustc_e2e.sh demo TARGET_DIR     `cargo run --offline` of examples/demo,
#                                    output compared with expected.txt; cargo
#                                    must have built the glue library
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if ! command -v cargo >/dev/null 2>&1 && [ -f "$HOME/.cargo/env" ]; then
  . "$HOME/.cargo/env"
fi

case "${1:-}" in
  plain)
    lib=$2
    work=$3
    "$root/tests/rust/path.sh" "$lib" "$4" >/dev/null
    mkdir -p "$work"
    "${RUSTC:-rustc}" --edition 2021 --extern "opforge=$lib" -o "$work/plain" "$here/plain/main.rs"
    out=$("$work/plain")
    want='Meters(43) Span { start: 7, end: 16 }
all ten derives: ok'
    if [ "$out" != "$want" ]; then
      echo "FAIL: printed '$out', expected '$want'" >&2
      exit 1
    fi
    echo "plain rustc: ok ($4)"
    ;;
  demo)
    CARGO_TARGET_DIR=$2
    export CARGO_TARGET_DIR
    out=$(cargo run --offline --quiet --manifest-path "$root/examples/demo/Cargo.toml")
    if ! printf '%s\n' "$out" | diff -u "$root/examples/demo/expected.txt" -; then
      echo "FAIL: the demo's output differs from examples/demo/expected.txt" >&2
      exit 1
    fi
    for lib in $(find "$CARGO_TARGET_DIR" -path '*/deps/libopforge-*.so'); do
      "$root/tests/rust/path.sh" "$lib" glue >/dev/null
    done
    echo "demo: ok (glue)"
    ;;
  *)
    sed -n '2,12p' "$0" >&2
    exit 2
    ;;
esac
