#!/bin/sh
# Runs a command with one of the rustc releases that tools/fetch-rustc.sh
# fetched first on PATH, with its own cargo and rustdoc:
#
#   tools/with-rustc.sh RELEASE COMMAND [ARG...]
#   tools/with-rustc.sh 1.85 cargo build --offline
#
# Exits 77, saying why, when the release has not been fetched (or could not
# be); the tests take 77 for a skip.
set -eu
if [ $# -lt 2 ]; then
  sed -n '2,9p' "$0" >&2
  exit 2
fi
release=$1
shift
dir=$(sh "$(dirname "$0")/fetch-rustc.sh" --dir "$release")
if [ ! -f "$dir/version" ]; then
  if [ -f "$dir/unavailable" ]; then
    echo "rustc $release could not be fetched: $(cat "$dir/unavailable"): skipped"
  else
    echo "rustc $release is not fetched (tools/fetch-rustc.sh $release): skipped"
  fi
  exit 77
fi
PATH="$dir/bin:$PATH"
RUSTC="$dir/bin/rustc"
RUSTDOC="$dir/bin/rustdoc"
CARGO="$dir/bin/cargo"
export PATH RUSTC RUSTDOC CARGO
exec "$@"
