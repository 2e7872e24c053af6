#!/bin/sh
# Which way a built opforge library reaches rustc, from what it exports:
#
#   tests/rust/path.sh LIB [EXPECTED]
#
# prints `direct` (the C++ library speaking the compiler's bridge: only the
# declaration table is exported, and no Rust crate metadata symbol) or
# `glue` (a proc-macro crate compiled by rustc around the C++ library).
# With EXPECTED, fails unless LIB is that one.
set -eu
lib=${1:?usage: path.sh LIB [EXPECTED]}
symbols=$(nm -D --defined-only "$lib" 2>/dev/null | awk '{ print $NF }')
if printf '%s\n' "$symbols" | grep -q '^rust_metadata_'; then
  path=glue
elif printf '%s\n' "$symbols" | grep -q '^__rustc_proc_macro_decls_[0-9a-f]*__$'; then
  path=direct
else
  path=unknown
fi
if [ $# -gt 1 ] && [ "$path" != "$2" ]; then
  echo "FAIL: $lib is the $path library, not the $2 one" >&2
  exit 1
fi
echo "$path"
