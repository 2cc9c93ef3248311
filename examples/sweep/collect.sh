#!/bin/sh
# collect.sh DIR: the figures of every orbit of the sweep in DIR, as one CSV on standard
# output: each line of DIR/manifest.csv, then the orbit's exit status and the summary of its
# table from tarnwel-plot --summary=csv --no-picture (its columns, from table on, its eps, N
# and S named summary_eps, summary_N and summary_S: no two names alike in any case). An orbit
# that failed, or has not run, keeps its line with its status (empty when it has not run)
# and empty figures. Exit status 0 when every orbit ran to its end, 1 when one did not (each
# is named on the error output).
set -eu
[ $# -eq 1 ] || { echo "usage: collect.sh DIR" >&2; exit 1; }
dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tr -d '\r' < "$dir/manifest.csv" > "$work/manifest"
tail -n +2 "$work/manifest" | while IFS= read -r line; do
  orbit=${line%%,*}
  status=$(cat "$dir/$orbit.status" 2> /dev/null || true)
  # The summary's lines: its header, then the table's line (quoted fields may hold commas).
  summary_ok=true
  tarnwel-plot --summary=csv --no-picture "$dir/$orbit.out" > "$work/summary" 2> "$work/error" ||
    summary_ok=false
  [ -s "$work/header" ] || sed -n 1p "$work/summary" > "$work/header"
  if [ "$status" = 0 ] && $summary_ok; then
    figures=$(tail -n +2 "$work/summary")
  else
    # As many empty fields as the summary has columns (its names hold no commas).
    figures=$(awk -F, '{ printf "%*s", NF - 1, "" }' "$work/header" | tr ' ' ,)
    if [ -z "$status" ]; then
      printf 'collect.sh: %s: not run (no %s)\n' "$orbit" "$dir/$orbit.status" >&2
    elif [ "$status" != 0 ]; then
      printf 'collect.sh: %s: exit status %s (see %s)\n' "$orbit" "$status" "$dir/$orbit.log" >&2
    else
      printf 'collect.sh: %s: its table could not be read: %s\n' "$orbit" "$(cat "$work/error")" >&2
    fi
    printf '%s\n' "$orbit" >> "$work/failed"
  fi
  printf '%s,%s,%s\n' "$line" "$status" "$figures" >> "$work/rows"
done

# A summary column whose name is one of the manifest's in any case (its eps, N and S: the
# step it found, the counts of the input beside the table) is named summary_eps, summary_N,
# summary_S, ..., so that no two names of the joined CSV differ only in case (tools that
# ignore case, SQL imports and spreadsheets, would take them for one).
summary_names=$(awk -F, -v OFS=, -v manifest="$(sed -n 1p "$work/manifest")" 'BEGIN {
  n = split(manifest, names, ",")
  for (i = 1; i <= n; i++) taken[tolower(names[i])] = 1
  taken["status"] = 1 }
  { for (i = 1; i <= NF; i++) if (tolower($i) in taken) $i = "summary_" $i
  print }' "$work/header")
printf '%s,status,%s\n' "$(sed -n 1p "$work/manifest")" "$summary_names"
cat "$work/rows"
[ ! -e "$work/failed" ]
