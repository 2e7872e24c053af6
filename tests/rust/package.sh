#!/usr/bin/env bash
# The package as a registry would have it, for ctest (the glue path):
#
#   package.sh WORK
#
# `cargo package --offline` makes the .crate and builds it from its own
# contents (cargo's verify step), with the text of each license the
# manifest names; the doctests, the crate's and each derive's example, pass
# from those contents too. Then a user crate depends on that package twice,
# as versions 0.1.0 and 0.2.0 in one target directory: it builds, runs and
# is documented with both.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if ! command -v cargo >/dev/null 2>&1 && [ -f "$HOME/.cargo/env" ]; then
  . "$HOME/.cargo/env"
fi
work=${1:?usage: package.sh WORK}
if ! command -v cargo >/dev/null 2>&1; then
  echo "no cargo on PATH: skipped"
  exit 77
fi
unset MAKEFLAGS MFLAGS CARGO_MAKEFLAGS
rm -rf "$work"
mkdir -p "$work"
export CARGO_TARGET_DIR="$work/target"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

version=$(sed -n 's/^version = "\(.*\)"/\1/p' "$root/Cargo.toml" | head -1)
cargo package --offline --allow-dirty --manifest-path "$root/Cargo.toml" 2>"$work/package.log" ||
  { cat "$work/package.log" >&2; fail "cargo package failed"; }
crate="$CARGO_TARGET_DIR/package/opforge-$version.crate"
[ -f "$crate" ] || fail "no $crate"
# The verify step built the unpacked package, not the source tree.
grep -qE "^ *Verifying opforge v$version " "$work/package.log" &&
  grep -qE "^ *Compiling opforge v$version \(.*/package/opforge-$version\)" "$work/package.log" ||
  { cat "$work/package.log" >&2; fail "cargo package did not verify the package by building it"; }
# What goes in: the library's sources; what stays out: tests, benchmarks,
# tools and the direct bridge.
listing=$(tar tzf "$crate")
for want in build.rs rust/lib.rs rust/glue.rs src/derives.def src/lib.cpp src/platform/stable/c_api.cpp; do
  grep -qx "opforge-$version/$want" <<<"$listing" || fail "$want is not in the package"
done
if printf '%s\n' "$listing" | grep -E "/(tests|bench|tools|cmake|examples|build|target)/|/src/platform/(bridge|text)/"; then
  fail "the package holds files it does not need"
fi
# Each license of the manifest's `license` expression has its text in the
# package, under the name the Rust convention gives it.
license=$(tar xzOf "$crate" "opforge-$version/Cargo.toml" | sed -n 's/^license = "\(.*\)"/\1/p')
[ -n "$license" ] || fail "the packaged manifest names no license"
for id in $(printf '%s\n' "$license" | tr -s '()' '  ' | sed 's/ OR / /g; s/ AND / /g'); do
  case $id in
    MIT) file=LICENSE-MIT title="Permission is hereby granted, free of charge" ;;
    Apache-2.0) file=LICENSE-APACHE title="Version 2.0, January 2004" ;;
    *) fail "no license text known for $id" ;;
  esac
  grep -qx "opforge-$version/$file" <<<"$listing" || fail "$id: $file is not in the package"
  case $(tar xzOf "$crate" "opforge-$version/$file") in
    *"$title"*) ;;
    *) fail "$id: $file is not its text" ;;
  esac
done
echo "cargo package: $(printf '%s\n' "$listing" | wc -l) files, verified by cargo's own build of them"

mkdir -p "$work/unpacked"
tar xzf "$crate" -C "$work/unpacked"
unpacked="$work/unpacked/opforge-$version"
(cd "$unpacked" && cargo test --offline --doc 2>"$work/doctest.log") >"$work/doctest.out" ||
  { cat "$work/doctest.log" "$work/doctest.out" >&2; fail "the doctest failed from the package's contents"; }
# The crate's example, and at least one on each derive's page, ran.
grep -qE "^test rust/lib\.rs - \(line [0-9]+\) \.\.\. ok$" "$work/doctest.out" ||
  fail "the crate's example did not run: $(cat "$work/doctest.out")"
entries=$(sed -n 's/^OPFORGE_DERIVE([A-Za-z]*, *\([a-z_]*\),.*/\1/p' "$unpacked/src/derives.def")
[ -n "$entries" ] || fail "no derive read from the package's src/derives.def"
for entry in $entries; do
  grep -qE "^test .* - $entry \(line [0-9]+\) \.\.\. ok$" "$work/doctest.out" ||
    fail "no example of $entry ran: $(cat "$work/doctest.out")"
done
echo "doctests: $(grep -c '\.\.\. ok$' "$work/doctest.out") pass from the package's contents, the crate's and each derive's"
# rustdoc reads every page without a warning (a broken link or code block).
(cd "$unpacked" && RUSTDOCFLAGS="-D warnings" cargo doc --offline --quiet --no-deps 2>"$work/rustdoc.log") ||
  { cat "$work/rustdoc.log" >&2; fail "rustdoc warns on the package's pages"; }

# Two versions of the package in one target directory.
cp -r "$unpacked" "$work/unpacked/opforge-0.2.0"
sed -i 's/^version = ".*"/version = "0.2.0"/' "$work/unpacked/opforge-0.2.0/Cargo.toml"
mkdir -p "$work/user/src"
cat >"$work/user/Cargo.toml" <<TOML
[package]
name = "opforge-two-versions"
version = "0.0.0"
edition = "2021"

[dependencies]
opforge = { path = "$unpacked" }
opforge2 = { package = "opforge", path = "$work/unpacked/opforge-0.2.0" }

[workspace]
TOML
cat >"$work/user/src/main.rs" <<'RUST'
//! Derives from two versions of opforge side by side.

/// Added by the first version.
#[derive(opforge::Add, Debug, PartialEq)]
pub struct A(pub u8);

/// Added by the second version.
#[derive(opforge2::AddAssign, Debug, PartialEq)]
pub struct B(pub u8);

fn main() {
    let mut b = B(1);
    b += B(2);
    assert_eq!(A(1) + A(2), A(3));
    assert_eq!(b, B(3));
    println!("two versions: ok");
}
RUST
out=$(cargo run --offline --quiet --manifest-path "$work/user/Cargo.toml")
[ "$out" = "two versions: ok" ] || fail "the two-version crate printed: $out"
for round in 1 2; do
  cargo doc --offline --quiet --manifest-path "$work/user/Cargo.toml" 2>"$work/doc.log" ||
    { cat "$work/doc.log" >&2; fail "cargo doc with two versions failed (round $round)"; }
done
# (cargo leaves out the docs of two crates of one name; the user crate's
# are what matter.)
[ -f "$CARGO_TARGET_DIR/doc/opforge_two_versions/index.html" ] || fail "no docs of the user crate"
libs=$(find "$CARGO_TARGET_DIR" -path '*/deps/libopforge-*.so' | wc -l)
[ "$libs" -ge 2 ] || fail "expected two opforge libraries, found $libs"
for lib in $(find "$CARGO_TARGET_DIR" -path '*/deps/libopforge-*.so'); do
  "$here/path.sh" "$lib" glue >/dev/null
done
echo "two versions in one target directory: build, run and doc (glue)"
