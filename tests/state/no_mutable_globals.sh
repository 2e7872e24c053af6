#!/bin/sh
# The library keeps no state between calls: no object of its code may live
# in writable static storage (.data, .bss) or thread-local storage (.tdata,
# .tbss). The one exception is the handle counter block that the host
# increments (bridge COUNTERS), and the C runtime's own bookkeeping in a
# shared library.
#
#   tests/state/no_mutable_globals.sh OBJECT_OR_LIBRARY...
set -eu
OBJDUMP=${OBJDUMP:-objdump}
found=0
for file in "$@"; do
  # objdump -t: value, flags, section, size, name; keep data objects.
  bad=$("$OBJDUMP" -t "$file" | awk '
    / O / || /\.t(data|bss)/ {
      sec = ""
      for (i = 2; i <= NF; i++) if ($i ~ /^\./) { sec = $i; break }
      if (sec !~ /^\.(data|bss|tdata|tbss)/ || sec ~ /^\.data\.rel\.ro/) next
      name = $NF
      if (name ~ /^\./) next  # a section symbol
      if (name ~ /COUNTERS/ || name ~ /^DW\.ref\./ || name ~ /^(completed\.0|__dso_handle|__TMC_END__)$/) next
      print sec, name
    }' | sort -u)
  if [ -n "$bad" ]; then
    echo "$file: mutable static or thread-local objects:"
    echo "$bad" | sed 's/^/  /'
    found=1
  fi
done
[ $found -eq 0 ] && echo "no mutable static or thread-local state in: $*"
exit $found
