#!/usr/bin/env bash
# Real-rustc tests: crates that use the derives, built with cargo (offline)
# or rustc, checked at run time, on rustc's stderr, or against the expanded
# code. Called by ctest; each mode is one test.
#
#   run.sh edition YEAR          build and run the crate of that edition
#   run.sh nostd                 test the #![no_std] crate, and cross-build it
#   run.sh doc                   cargo doc of a user crate
#   run.sh compile-fail LIB      every compile_fail/*.rs fails with its messages
#   run.sh field-errors LIB      an operator-less field's error lands on that field
#   run.sh expanded              nightly -Zunpretty=expanded against expected text,
#                                and one syntax context for each impl's generated words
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
  field-errors)
    lib=$2
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    src="$here/field_errors/main.rs"
    if "${RUSTC:-rustc}" --edition 2021 --error-format=json --extern opforge="$lib" \
        -o "$tmp/main" "$src" 2>"$tmp/errors.json"; then
      fail "field_errors/main.rs compiled"
    fi
    # "CODE LINE MESSAGE" of each error, at its primary span.
    got=$(jq -r 'select(.level == "error" and .code != null)
        | "\(.code.code) \(.spans[] | select(.is_primary) | .line_start) \(.message)"' \
        "$tmp/errors.json" | sort -k2n)
    want=$(grep -nE '// E0277 [A-Za-z_]+$' "$src" | sed 's|^\([0-9]*\):.*// E0277 \(.*\)$|\1 \2|')
    [ "$(printf '%s\n' "$got" | wc -l)" = "$(printf '%s\n' "$want" | wc -l)" ] ||
      fail "expected one error per marked field, got:"$'\n'"$got"
    while read -r line type; do
      printf '%s\n' "$got" | grep -qE "^E0277 $line .*\`$type\`" ||
        fail "no E0277 naming $type at line $line; got:"$'\n'"$got"
    done <<<"$want"
    echo "field-errors: ok"
    ;;
  expanded)
    if ! rustup run nightly rustc -V >/dev/null 2>&1; then
      echo "nightly toolchain not installed: skipped"
      exit 0
    fi
    export CARGO_TARGET_DIR="$CARGO_TARGET_DIR-nightly"
    actual=$(cargo +nightly rustc --offline --quiet --lib \
      --manifest-path "$here/expanded/Cargo.toml" -- -Zunpretty=expanded)
    if ! diff -u "$here/expanded/expected.rs" <(printf '%s\n' "$actual"); then
      fail "expanded code differs from tests/rust/expanded/expected.rs"
    fi
    # Generated words resolve at the call site, even those placed at a
    # field: within one impl, every `self`, `rhs`, binding and `core` has
    # the same syntax context.
    hygiene=$(cargo +nightly rustc --offline --quiet --lib \
      --manifest-path "$here/expanded/Cargo.toml" -- -Zunpretty=expanded,hygiene)
    mixed=$(printf '%s\n' "$hygiene" | tr '\n' ' ' | sed 's|\bimpl\b|\n&|g' | awk '
      /^impl/ {
        delete seen; n = 0; s = $0
        while (match(s, /(^|[^A-Za-z0-9_])(self|rhs|core|__[lr]_[0-9]+) +\/\* *[0-9]+#[0-9]+ *\*\//)) {
          w = substr(s, RSTART, RLENGTH); s = substr(s, RSTART + RLENGTH)
          sub(/.*#/, "", w); sub(/ *\*\//, "", w)
          if (!(w in seen)) { seen[w] = 1; n++ }
        }
        if (n > 1) print substr($0, 1, 80)
      }')
    [ -z "$mixed" ] || fail "generated words of one impl in several syntax contexts:"$'\n'"$mixed"
    echo "expanded: ok"
    ;;
  *)
    sed -n '2,12p' "$0" >&2
    exit 2
    ;;
esac
