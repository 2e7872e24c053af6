#!/usr/bin/env bash
# Each derive's documentation page shows what that derive generates, as it
# generates it:
#
#   doc_pages.sh GEN_DECLS EXPAND
#
# GEN_DECLS prints the derives with their doc texts (from src/derives.def);
# on each page, the code block that opens with hidden `# ` lines holds the
# item in those lines and the generated impl in the shown ones. EXPAND
# (opforge-expand) expands the item with the page's derive; the two must be
# the same tokens, whatever the spacing.
set -euo pipefail
gen_decls=${1:?usage: doc_pages.sh GEN_DECLS EXPAND}
expand=${2:?usage: doc_pages.sh GEN_DECLS EXPAND}

# One line per derive: its name, the item and the shown code, tab-separated.
pages=$("$gen_decls" | awk '
  /^\/\/\// {
    line = substr($0, 4); sub(/^ /, "", line)
    if (line ~ /^```/) {
      if (!inside) { inside = 1; first = 1; mine = 0 }
      else { inside = 0; if (mine) done = 1 }
      next
    }
    if (inside && !done) {
      if (first && line ~ /^# /) { mine = 1 }
      first = 0
      if (mine && line ~ /^# /) { item = item " " substr(line, 3) }
      else if (mine) { shown = shown " " line }
    }
    next
  }
  /^#\[proc_macro_derive\(/ {
    name = $0; sub(/^#\[proc_macro_derive\(/, "", name); sub(/\)\]$/, "", name)
    printf "%s\t%s\t%s\n", name, item, shown
    item = ""; shown = ""; inside = 0; done = 0
  }')
[ -n "$pages" ] || { echo "FAIL: $gen_decls printed no derive" >&2; exit 1; }

status=0
while IFS=$'\t' read -r name item shown; do
  if [ -z "$item" ]; then
    echo "FAIL: the page of $name shows no generated code (no block opening with a hidden item)" >&2
    status=1
    continue
  fi
  actual=$(printf '%s\n' "$item" | "$expand" -d "$name")
  if [ "$(printf '%s' "$actual" | tr -d ' \n')" != "$(printf '%s' "$shown" | tr -d ' \n')" ]; then
    echo "FAIL: the page of $name shows, for$item:" >&2
    echo "  $shown" >&2
    echo "but $name generates:" >&2
    echo "  $actual" >&2
    status=1
  fi
done <<<"$pages"
[ $status = 0 ] && echo "doc pages: $(printf '%s\n' "$pages" | wc -l) derives show what they generate"
exit $status
