#!/bin/sh
# Builds tests/parallel with nightly's parallel front end and checks that
# the crate expands the same with eight threads as with one. Exits 77
# (skipped) when no nightly cargo can be found.
#
#   tests/parallel/run.sh TARGET_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export CARGO_TARGET_DIR="${1:?usage: run.sh TARGET_DIR}"
if ! command -v cargo >/dev/null 2>&1 && [ -f "$HOME/.cargo/env" ]; then
  . "$HOME/.cargo/env"
fi
. "$here/../rust/nightly.sh"
if [ -n "$nightly_missing" ]; then
  echo "$nightly_missing: skipped"
  exit 77
fi
# The outer build's jobserver is not ours.
unset MAKEFLAGS MFLAGS CARGO_MAKEFLAGS

manifest="$here/Cargo.toml"
nightly_cargo rustc --offline --quiet --lib --manifest-path "$manifest" -- -Zthreads=8
for threads in 1 8; do
  nightly_cargo rustc --offline --quiet --lib --manifest-path "$manifest" -- \
    -Zthreads=$threads -Zunpretty=expanded >"$CARGO_TARGET_DIR/expanded-$threads.rs"
done
if ! cmp -s "$CARGO_TARGET_DIR/expanded-1.rs" "$CARGO_TARGET_DIR/expanded-8.rs"; then
  diff -u "$CARGO_TARGET_DIR/expanded-1.rs" "$CARGO_TARGET_DIR/expanded-8.rs" | head -40
  echo "the expansion differs between -Zthreads=1 and -Zthreads=8" >&2
  exit 1
fi
impls=$(grep -c '^impl' "$CARGO_TARGET_DIR/expanded-8.rs" || true)
for lib in $(find "$CARGO_TARGET_DIR" -path '*/deps/libopforge-*.so'); do
  "$here/../rust/path.sh" "$lib" glue >/dev/null
done
echo "parallel front end: $impls impls, the same with 1 and 8 threads (glue)"
