#!/usr/bin/env bash
# Real-rustc tests: crates that use the derives, built with cargo (offline)
# or rustc, checked at run time, on rustc's stderr, or against the expanded
# code. Called by ctest; each mode is one test. The cargo modes test the
# cargo package (the glue path) and check that every opforge library cargo
# built is the glue library; compile-fail checks that LIB is the path named.
#
#   run.sh edition YEAR          build and run the crate of that edition
#   run.sh nostd                 test the #![no_std] crate, and cross-build it
#   run.sh doc                   cargo doc of user crates: the ten derive pages
#   run.sh ide                   what rust-analyzer sees: cargo's proc-macro
#                                artifact, listed and expanded by the
#                                toolchain's proc-macro server
#   run.sh compile-fail LIB PATH every compile_fail/*.rs fails with its messages
#   run.sh field-errors LIB PATH an operator-less field's error lands on that field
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

# Every opforge library cargo built into $1 (a target directory) is the
# glue library, and there is one.
expect_glue() {
  found=0
  for lib in $(find "$1" -path '*/deps/libopforge-*.so'); do
    "$here/path.sh" "$lib" glue >/dev/null || fail "cargo built $lib, which is not the glue library"
    found=1
  done
  [ $found = 1 ] || fail "no opforge library under $1"
}

derives="Add Sub BitAnd BitOr BitXor AddAssign SubAssign BitAndAssign BitOrAssign BitXorAssign"

case "${1:-}" in
  edition)
    year=$2
    out=$(cargo run --offline --quiet --manifest-path "$here/edition$year/Cargo.toml")
    [ "$out" = "edition $year: ok" ] || fail "edition $year printed: $out"
    expect_glue "$CARGO_TARGET_DIR"
    echo "$out (glue)"
    ;;
  nostd)
    cargo test --offline --quiet --manifest-path "$here/nostd/Cargo.toml"
    # The derive library runs on the host; a build for an explicit target
    # must still find it.
    host=$(rustc -vV | sed -n 's/^host: //p')
    cargo build --offline --quiet --manifest-path "$here/nostd/Cargo.toml" --target "$host"
    expect_glue "$CARGO_TARGET_DIR"
    echo "nostd: ok (glue)"
    ;;
  doc)
    cargo doc --offline --quiet --no-deps --manifest-path "$here/edition2021/Cargo.toml"
    cargo doc --offline --quiet --manifest-path "$here/nostd/Cargo.toml"
    # The derives are documented as derive macros, with their docs.
    for d in $derives; do
      page="$CARGO_TARGET_DIR/doc/opforge/derive.$d.html"
      [ -f "$page" ] || fail "cargo doc made no $page"
      grep -q "Derive Macro.*$d" "$page" || fail "$page is not a derive macro page"
      grep -q "field" "$page" || fail "$page lacks the derive's docs"
    done
    [ ! -e "$CARGO_TARGET_DIR/doc/opforge/macro.Add.html" ] || fail "Add is documented as a macro_rules! macro"
    expect_glue "$CARGO_TARGET_DIR"
    echo "doc: ok (glue): derive.Add.html ... derive.BitXorAssign.html"
    ;;
  ide)
    # rust-analyzer finds a crate's macros in cargo's compiler-artifact
    # messages of proc-macro targets, and loads them into its server.
    messages=$(cargo check --offline --message-format=json --manifest-path "$here/edition2021/Cargo.toml")
    lib=$(printf '%s\n' "$messages" | grep '"reason":"compiler-artifact"' |
      grep '"kind":\["proc-macro"\]' | grep '"name":"opforge"' |
      sed -n 's/.*"filenames":\["\([^"]*\)".*/\1/p' | head -1)
    [ -n "$lib" ] || fail "cargo check reported no proc-macro artifact for opforge"
    "$here/path.sh" "$lib" glue >/dev/null || fail "the reported artifact $lib is not the glue library"
    sysroot=$(rustc --print sysroot)
    srv="$sysroot/libexec/rust-analyzer-proc-macro-srv"
    # The server links the compiler's own library, which a toolchain that is
    # not rustup's may keep in a folder the loader does not search.
    driver=$(ls "$sysroot"/lib/librustc_driver-*.so "$sysroot"/lib/*/librustc_driver-*.so 2>/dev/null | head -1 || true)
    [ -z "$driver" ] || export LD_LIBRARY_PATH="$(dirname "$driver")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    if [ ! -x "$srv" ]; then
      echo "SKIP: no rust-analyzer-proc-macro-srv in this toolchain: the server half not run"
      exit 77
    fi
    # Flat trees of `struct S(u8);` and `enum E { A }`, as the server reads
    # them (API version 6).
    struct_body='{"subtree":[0,0,0,0,4,0,0,1,4,5],"literal":[],"punct":[0,59,0],"ident":[0,0,0,0,1,0,0,2,0],"token_tree":[3,7,4,2,11],"text":["struct","S","u8"]}'
    enum_body='{"subtree":[0,0,0,0,3,0,0,2,3,4],"literal":[],"punct":[],"ident":[0,0,0,0,1,0,0,2,0],"token_tree":[3,7,4,11],"text":["enum","E","A"]}'
    expand() {  # expand DERIVE BODY
      printf '{"ExpandMacro":{"lib":"%s","env":[],"current_dir":null,"macro_body":%s,"macro_name":"%s","attributes":null,"has_global_spans":{"def_site":0,"call_site":0,"mixed_site":0}}}\n' \
        "$lib" "$2" "$1"
    }
    replies=$( { echo '{"ApiVersionCheck":{}}'
                 printf '{"ListMacros":{"dylib_path":"%s"}}\n' "$lib"
                 expand Add "$struct_body"
                 expand AddAssign "$enum_body"; } |
      RUST_ANALYZER_INTERNALS_DO_NOT_USE=1 timeout 120 "$srv")
    listed=$(printf '%s\n' "$replies" | sed -n 2p)
    want='{"ListMacros":{"Ok":[["Add","CustomDerive"],["Sub","CustomDerive"],["BitAnd","CustomDerive"],["BitOr","CustomDerive"],["BitXor","CustomDerive"],["AddAssign","CustomDerive"],["SubAssign","CustomDerive"],["BitAndAssign","CustomDerive"],["BitOrAssign","CustomDerive"],["BitXorAssign","CustomDerive"]]}}'
    [ "$listed" = "$want" ] || fail "the server listed: $listed"
    added=$(printf '%s\n' "$replies" | sed -n 3p)
    case "$added" in
      '{"ExpandMacro":{"Ok":'*'"text":["impl","core","ops","Add","for","S",'*) ;;
      *) fail "the server's expansion of Add: $added" ;;
    esac
    for word in '"Output"' '"add"' '"rhs"' '"inline"'; do
      case "$added" in *"$word"*) ;; *) fail "the server's expansion of Add has no $word: $added" ;; esac
    done
    refused=$(printf '%s\n' "$replies" | sed -n 4p)
    [ "$refused" = '{"ExpandMacro":{"Err":"Only structs can use derive(AddAssign)"}}' ] ||
      fail "the server's expansion of AddAssign on an enum: $refused"
    # In the server's span mode a span is a place in the file, so a group
    # keeps its delimiters' places apart. `struct S<T: Fn(u8)>(T);`, each
    # token at its own place (span 0, the call site, at 100): the `(` of
    # `(u8)` is at 14..15 and its `)` at 17..18. Copied into the answer,
    # the group keeps both, as it does through rustc.
    span_body='{"subtree":[0,0,0,0,10,11,12,1,10,11,13,14,1,11,12],"literal":[],"punct":[3,60,0,5,58,0,7,62,0,8,59,0],"ident":[1,0,0,2,1,0,4,2,0,6,3,0,9,4,0,10,5,0],"token_tree":[3,7,2,11,6,15,4,10,8,14,19,23],"text":["struct","S","T","Fn","u8","T"]}'
    span_table='[0,0,100,100,0,0,0,0,6,0,0,0,7,8,0,0,0,8,9,0,0,0,9,10,0,0,0,10,11,0,0,0,12,14,0,0,0,18,19,0,0,0,22,23,0,0,0,15,17,0,0,0,20,21,0,0,0,14,15,0,0,0,17,18,0,0,0,19,20,0,0,0,21,22,0]'
    replies=$( { echo '{"SetConfig":{"span_mode":"RustAnalyzer"}}'
                 printf '{"ExpandMacro":{"lib":"%s","env":[],"current_dir":null,"macro_body":%s,"macro_name":"Add","attributes":null,"has_global_spans":{"def_site":0,"call_site":0,"mixed_site":0},"span_data_table":%s}}\n' \
                   "$lib" "$span_body" "$span_table"; } |
      RUST_ANALYZER_INTERNALS_DO_NOT_USE=1 timeout 120 "$srv")
    [ "$(printf '%s\n' "$replies" | sed -n 1p)" = '{"SetConfig":{"span_mode":"RustAnalyzer"}}' ] ||
      fail "the server refused its span mode: $replies"
    reply=$(printf '%s\n' "$replies" | sed -n 2p)
    subtrees=$(printf '%s' "$reply" | sed -n 's/.*"tree":{"subtree":\[\([0-9,]*\)\].*/\1/p')
    table=$(printf '%s' "$reply" | sed -n 's/.*"span_data_table":\[\([0-9,]*\)\].*/\1/p')
    [ -n "$subtrees" ] && [ -n "$table" ] || fail "the server's expansion in span mode: $reply"
    IFS=, read -r -a subtree <<<"$subtrees"
    IFS=, read -r -a place <<<"$table"
    # Each group as its open and close places, "14..15/17..18"; a span is
    # five numbers, its place the third and fourth.
    where() { echo "${place[$(($1 * 5 + 2))]}..${place[$(($1 * 5 + 3))]}"; }
    kept=0
    for ((i = 0; i < ${#subtree[@]}; i += 5)); do
      group="$(where "${subtree[i]}")/$(where "${subtree[i + 1]}")"
      case $group in
        14..15/17..18) kept=$((kept + 1)) ;;
        14..15/* | */17..18) fail "the (u8) group came back with the places $group: $reply" ;;
      esac
    done
    [ $kept = 1 ] || fail "the answer has $kept copies of the (u8) group with its own places: $reply"
    echo "ide: ok (glue): $(basename "$lib") reported, ten derives listed, Add expanded, AddAssign on an enum refused, a copied group's delimiters kept in span mode"
    ;;
  compile-fail)
    lib=$2
    "$here/path.sh" "$lib" "$3" >/dev/null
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
    [ $status = 0 ] && echo "compile-fail: ok ($3)"
    exit $status
    ;;
  field-errors)
    lib=$2
    "$here/path.sh" "$lib" "$3" >/dev/null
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
      grep -qE "^E0277 $line .*\`$type\`" <<<"$got" ||
        fail "no E0277 naming $type at line $line; got:"$'\n'"$got"
    done <<<"$want"
    echo "field-errors: ok ($3)"
    ;;
  expanded)
    . "$here/nightly.sh"
    if [ -n "$nightly_missing" ]; then
      echo "$nightly_missing: skipped"
      exit 77
    fi
    export CARGO_TARGET_DIR="$CARGO_TARGET_DIR-nightly"
    actual=$(nightly_cargo rustc --offline --quiet --lib \
      --manifest-path "$here/expanded/Cargo.toml" -- -Zunpretty=expanded)
    if ! diff -u "$here/expanded/expected.rs" <(printf '%s\n' "$actual"); then
      fail "expanded code differs from tests/rust/expanded/expected.rs"
    fi
    # Generated words resolve at the call site, even those placed at a
    # field: within one impl, every `self`, `rhs`, binding and `core` has
    # the same syntax context.
    hygiene=$(nightly_cargo rustc --offline --quiet --lib \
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
    expect_glue "$CARGO_TARGET_DIR"
    echo "expanded: ok (glue)"
    ;;
  *)
    sed -n '2,19p' "$0" >&2
    exit 2
    ;;
esac
