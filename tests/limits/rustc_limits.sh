#!/bin/sh
# Real rustc loading the library on items past the nesting limit and very
# wide ones: the deep item must fail with the library's own message (no
# crash, no internal compiler error), the wide one must build and run.
#
#   tests/limits/rustc_limits.sh LIB WORKDIR PATH   (RUSTC picks the compiler)
#
# LIB must be the PATH (direct or glue) library.
set -eu
lib=${1:?usage: rustc_limits.sh LIB WORKDIR}
work=${2:?usage: rustc_limits.sh LIB WORKDIR}
if ! command -v rustc >/dev/null 2>&1 && [ -f "$HOME/.cargo/env" ]; then
  . "$HOME/.cargo/env"
fi
rustc=${RUSTC:-rustc}
"$(dirname "$0")/../rust/path.sh" "$lib" "${3:?usage: rustc_limits.sh LIB WORKDIR PATH}" >/dev/null
mkdir -p "$work"

repeat() {  # repeat TEXT COUNT
  i=0
  while [ $i -lt "$2" ]; do printf '%s' "$1"; i=$((i + 1)); done
}

# A field whose type is a macro call: rustc hands the derive its argument
# unparsed, so the groups inside reach the library however deep they are.
deep_item() {  # deep_item LEVELS_INSIDE_THE_MACRO
  printf 'macro_rules! t { ($($x:tt)*) => { u8 } }\n'
  printf '#[derive(opforge::Add)]\npub struct S(pub t!('
  repeat '(' "$1"; repeat ')' "$1"
  printf '));\nfn main() { let _ = S(1) + S(2); }\n'
}

fail=0
check_deep() {  # check_deep LEVELS EXPECT(ok|refused)
  src="$work/deep$1.rs"
  deep_item "$1" >"$src"
  if "$rustc" --edition 2021 --extern "opforge=$lib" -o "$work/deep$1" "$src" \
      >"$work/deep$1.log" 2>&1; then
    result=ok
  else
    result=refused
  fi
  if grep -q -e 'internal compiler error' -e 'SIGSEGV' -e 'stack overflow' "$work/deep$1.log"; then
    echo "FAIL: rustc crashed on $1 levels:"; head -20 "$work/deep$1.log"; fail=1; return
  fi
  if [ "$result" != "$2" ]; then
    echo "FAIL: $1 levels: $result, expected $2"; head -20 "$work/deep$1.log"; fail=1; return
  fi
  if [ "$2" = refused ] &&
     ! grep -q 'too deeply nested: more than 256 levels of delimiters' "$work/deep$1.log"; then
    echo "FAIL: $1 levels: not the library's message:"; head -20 "$work/deep$1.log"; fail=1
    return
  fi
  echo "$1 levels inside the macro: $result"
}
# The item's `(..)` and the macro's `(..)` are two levels of their own.
check_deep 254 ok
check_deep 255 refused
check_deep 5000 refused

# 20,000 named fields with a compound assignment and a binary operator.
wide="$work/wide.rs"
{
  printf '#[derive(opforge::BitOr, opforge::BitXorAssign, Clone, Copy)]\npub struct W {\n'
  i=0
  while [ $i -lt 20000 ]; do printf '    pub f%d: u8,\n' $i; i=$((i + 1)); done
  printf '}\nfn main() {\n    let mut a = W { ..unsafe { core::mem::zeroed() } };\n'
  printf '    a.f19999 = 1;\n    let mut b = a | a;\n    b ^= a;\n'
  printf '    assert_eq!((a | a).f19999, 1);\n    assert_eq!(b.f19999, 0);\n    println!("wide: ok");\n}\n'
} >"$wide"
if "$rustc" --edition 2021 --extern "opforge=$lib" -o "$work/wide" "$wide" >"$work/wide.log" 2>&1 &&
   [ "$("$work/wide")" = "wide: ok" ]; then
  echo "20000 fields: ok"
else
  echo "FAIL: 20000 fields:"; head -20 "$work/wide.log"; fail=1
fi
exit $fail
