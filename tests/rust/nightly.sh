# Sourced by the tests that need nightly. Defines nightly_cargo, which runs
# rustup's nightly cargo with nightly's rustc and rustdoc by their paths,
# whatever cargo and rustc come first on PATH or RUSTC names; the check runs
# the same binaries. Sets nightly_missing to the reason when there is none.
nightly_missing=""
nightly_bin=""
if command -v rustup >/dev/null 2>&1; then
  nightly_bin=$(rustup which --toolchain nightly rustc 2>/dev/null || true)
  nightly_bin=${nightly_bin%/rustc}
fi
if [ -n "$nightly_bin" ] && "$nightly_bin/rustc" -V 2>/dev/null | grep -q nightly &&
    "$nightly_bin/cargo" -V >/dev/null 2>&1; then
  nightly_cargo() {
    RUSTC="$nightly_bin/rustc" RUSTDOC="$nightly_bin/rustdoc" "$nightly_bin/cargo" "$@"
  }
else
  nightly_missing="no nightly toolchain (rustup which --toolchain nightly rustc)"
fi
