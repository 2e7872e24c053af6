#!/bin/sh
# Fetches Debian's builds of other rustc releases, with their cargo, into a
# cache folder, for the tests that run on more than one compiler. Nothing is
# installed: the packages are downloaded with `apt-get download` and
# unpacked with `dpkg -x`, and small wrappers set LD_LIBRARY_PATH.
#
#   tools/fetch-rustc.sh [RELEASE...]   fetch each (default: 1.63 1.85 1.96)
#   tools/fetch-rustc.sh --dir RELEASE  print the release's folder
#
# The cache is $OPFORGE_RUSTC_CACHE, else ~/.cache/opforge/rustc (under
# $XDG_CACHE_HOME when set). A fetched release has RELEASE/bin/rustc,
# rustdoc and cargo, and RELEASE/version holding `rustc -V`; one that could
# not be fetched has RELEASE/unavailable saying why. Neither stops the
# others: the script fails only when it is used wrongly.
set -eu

cache=${OPFORGE_RUSTC_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/opforge/rustc}
all="1.63 1.85 1.96"

# The Debian packages of a release: rustc and cargo, and the standard
# library packages pinned to the same version.
packages() {
  case "$1" in
    1.63) echo "rustc cargo libstd-rust-dev libstd-rust-1.63" ;;
    *) echo "rustc-web cargo-web libstd-rust-web-dev libstd-rust-web-$1" ;;
  esac
}

# The Debian version of `package` that packages upstream release `release`.
debian_version() {
  apt-cache madison "$1" 2>/dev/null | awk -F' *[|] *' -v r="$2" \
    'index($2, r ".") == 1 || index($2, r "+") == 1 { print $2; exit }'
}

unavailable() {
  dir=$1
  shift
  echo "rustc $release: cannot fetch: $*" >&2
  mkdir -p "$dir"
  echo "$*" >"$dir/unavailable"
}

# Writes RELEASE/bin/rustc, rustdoc and cargo, each running the unpacked
# program with the unpacked libraries. Unless RUSTC or RUSTDOC say
# otherwise, as they may for cargo, the wrappers find each other, so cargo
# runs this release's compiler. Written anew on every run, so a cache
# filled by an older script gets the current wrappers.
write_wrappers() {
  dir=$1
  mkdir -p "$dir/bin"
  for tool in rustc rustdoc cargo; do
    real=$(cd "$dir/root" && find usr/bin usr/lib -name "$tool" -type f 2>/dev/null | head -1)
    if [ -z "$real" ]; then
      echo "no $tool in the unpacked packages"
      return 1
    fi
    cat >"$dir/bin/$tool" <<WRAPPER
#!/bin/sh
bin=\$(cd "\$(dirname "\$0")" && pwd)
root=\$(dirname "\$bin")/root
LD_LIBRARY_PATH="\$root/usr/lib/x86_64-linux-gnu:\$root/usr/lib\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}"
RUSTC="\${RUSTC:-\$bin/rustc}"
RUSTDOC="\${RUSTDOC:-\$bin/rustdoc}"
export LD_LIBRARY_PATH RUSTC RUSTDOC
exec "\$root/$real" "\$@"
WRAPPER
    chmod +x "$dir/bin/$tool"
  done
}

fetch() {
  release=$1
  dir=$cache/$release
  if [ -f "$dir/version" ] && write_wrappers "$dir" >/dev/null &&
      "$dir/bin/rustc" -V >/dev/null 2>&1; then
    echo "rustc $release: $(cat "$dir/version") (cached in $dir)"
    return 0
  fi
  rm -rf "$dir"
  if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg >/dev/null 2>&1; then
    unavailable "$dir" "apt-get and dpkg are needed"
    return 0
  fi
  set -- $(packages "$release")
  rustc_package=$1
  version=$(debian_version "$rustc_package" "$release")
  if [ -z "$version" ] && [ "$(id -u)" = 0 ] && [ -z "${updated:-}" ]; then
    updated=1
    apt-get update -q >/dev/null 2>&1 || true
    version=$(debian_version "$rustc_package" "$release")
  fi
  if [ -z "$version" ]; then
    unavailable "$dir" "no Debian package $rustc_package of release $release"
    return 0
  fi
  # Every package the install would bring, with its version, as apt
  # resolves it (a simulation: nothing is installed). Packages the machine
  # already has are not listed and come from the machine.
  pins=""
  for p in "$@"; do
    if [ "$p" = cargo ]; then
      pins="$pins cargo=$(apt-cache madison cargo | awk -F' *[|] *' 'NR == 1 { print $2 }')"
    else
      pins="$pins $p=$version"
    fi
  done
  # shellcheck disable=SC2086
  if ! plan=$(apt-get install -s -q --no-install-recommends $pins 2>&1); then
    unavailable "$dir" "apt-get cannot resolve$pins: $(printf '%s\n' "$plan" | grep '^E:' | head -3)"
    return 0
  fi
  debs=$(printf '%s\n' "$plan" | sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1=\2/p')
  mkdir -p "$dir/debs" "$dir/root"
  # shellcheck disable=SC2086
  if ! (cd "$dir/debs" && apt-get download -q $debs >download.log 2>&1); then
    unavailable "$dir" "apt-get download failed: $(tail -3 "$dir/debs/download.log")"
    return 0
  fi
  for deb in "$dir"/debs/*.deb; do
    dpkg -x "$deb" "$dir/root"
  done
  rm -rf "$dir/debs"
  if ! why=$(write_wrappers "$dir"); then
    unavailable "$dir" "$why"
    return 0
  fi
  if ! got=$("$dir/bin/rustc" -V 2>&1); then
    unavailable "$dir" "the unpacked rustc does not run: $got"
    return 0
  fi
  case "$got" in
    "rustc $release."*) ;;
    *) unavailable "$dir" "the unpacked rustc is $got"; return 0 ;;
  esac
  echo "$got" >"$dir/version"
  echo "rustc $release: $got (fetched into $dir)"
}

if [ "${1:-}" = --dir ]; then
  [ $# = 2 ] || { sed -n '7,8p' "$0" >&2; exit 2; }
  echo "$cache/$2"
  exit 0
fi
case "${1:-}" in -*) sed -n '7,8p' "$0" >&2; exit 2 ;; esac
[ $# -gt 0 ] || set -- $all
for r in "$@"; do
  fetch "$r"
done
