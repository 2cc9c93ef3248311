#!/bin/sh
# collect.sh DIR: the figures of every orbit of the sweep in DIR, as one CSV on standard
# output: each line of DIR/manifest.csv, then the orbit's exit status and the figures of its
# table from tarnwel-plot --summary=csv --no-picture. An orbit that failed, or has not run,
# keeps its line with its status (empty when it has not run) and no figures. Exit status 0
# when every orbit ran to its end, 1 when one did not (each is named on the error output).
set -eu
[ $# -eq 1 ] || { echo "usage: collect.sh DIR" >&2; exit 1; }
dir=$1
rows=$(mktemp)
trap 'rm -f "$rows" "$rows.manifest"' EXIT

figures_header=
failed=0
# The manifest's lines after its header, each with its status and figures.
tail -n +2 "$dir/manifest.csv" | tr -d '\r' > "$rows.manifest"
while IFS= read -r line; do
  orbit=${line%%,*}
  status=$(cat "$dir/$orbit.status" 2> /dev/null || true)
  figures=
  if [ "$status" = 0 ]; then
    if summary=$(tarnwel-plot --summary=csv --no-picture "$dir/$orbit.out" | tr -d '\r'); then
      [ -n "$figures_header" ] || figures_header=$(printf '%s\n' "$summary" | sed -n 1p)
      figures=$(printf '%s\n' "$summary" | sed -n 2p)
    else
      echo "collect.sh: $orbit: its table could not be summed up" >&2
      failed=1
    fi
  elif [ -z "$status" ]; then
    echo "collect.sh: $orbit: not run (no $dir/$orbit.status)" >&2
    failed=1
  else
    echo "collect.sh: $orbit: exit status $status (see $dir/$orbit.log)" >&2
    failed=1
  fi
  printf '%s,%s,%s\n' "$line" "$status" "$figures" >> "$rows"
done < "$rows.manifest"


# The header, and every line with as many fields as it has.
header="$(sed -n 1p "$dir/manifest.csv" | tr -d '\r'),status,$figures_header"
printf '%s\n' "$header"
awk -F, -v fields="$(printf '%s\n' "$header" | awk -F, '{ print NF }')" '
  { line = $0; for (k = NF; k < fields; k++) line = line ","; print line }' "$rows"
exit "$failed"
