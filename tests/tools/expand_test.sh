#!/usr/bin/env bash
# opforge-expand as a user runs it: output, exit statuses and messages.
#   expand_test.sh PATH-TO-opforge-expand
set -u
tool=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0

# check NAME WANT-STATUS WANT-STDOUT WANT-STDERR-FIRST-LINE -- ARGS... (stdin from $input)
check() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  shift 5
  printf '%s' "$input" | "$tool" "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  if [ "$got" != "$want_status" ]; then
    echo "FAIL $name: status $got, want $want_status" >&2; status=1
  fi
  if [ "$(cat "$tmp/out")" != "$want_out" ]; then
    echo "FAIL $name: stdout:" >&2; cat "$tmp/out" >&2; echo "want: $want_out" >&2; status=1
  fi
  if [ "$(head -n 1 "$tmp/err")" != "$want_err" ]; then
    echo "FAIL $name: stderr:" >&2; cat "$tmp/err" >&2; echo "want: $want_err" >&2; status=1
  fi
}

input='struct Point<T> { x: T, y: T }'
check "Sub on Point" 0 \
  'impl < T : :: core :: ops :: Sub < Output = T > > :: core :: ops :: Sub for Point < T > { type Output = Point < T > ; # [inline] fn sub (self , rhs : Point < T >) -> Point < T > { Point { x : :: core :: ops :: Sub :: sub (self . x , rhs . x) , y : :: core :: ops :: Sub :: sub (self . y , rhs . y) } } }' \
  '' -- -d Sub

input='struct M(u8);'
check "default derive and one line per derive" 0 \
  'impl :: core :: ops :: Add for M { type Output = M ; # [inline] fn add (self , rhs : M) -> M { M (:: core :: ops :: Add :: add (self . 0 , rhs . 0)) } }
impl :: core :: ops :: BitXorAssign for M { # [inline] fn bitxor_assign (& mut self , rhs : M) { :: core :: ops :: BitXorAssign :: bitxor_assign (& mut self . 0 , rhs . 0) ; } }' \
  '' -- -d Add -dBitXorAssign

printf 'union U { a: u8 }' >"$tmp/union.rs"
input=''
check "union from a file" 1 '' 'error: Only structs and enums can use derive(Add)' -- "$tmp/union.rs"

input='struct U;'
check "unit struct" 1 '' 'error: Unit structs cannot use derive(BitOr)' -- -d BitOr

input='struct S<T> where T: Copy'
check "parse failure" 1 '' \
  'error: called `Result::unwrap()` on an `Err` value: Error("unexpected end of input, expected `{` or `;`")' --

input='struct S { a: "unclosed }'
check "text that does not lex" 1 '' 'error: 1:15: unterminated string literal' --

input='struct S;'
check "unknown derive" 2 '' 'opforge-expand: unknown derive `Mul`' -- -d Mul
check "missing derive name" 2 '' 'opforge-expand: -d needs a derive name' -- -d
check "unknown option" 2 '' 'opforge-expand: unknown option `--frob`' -- --frob

exit $status
