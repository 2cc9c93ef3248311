#!/usr/bin/env bash
# tarnwel-plot on long tables: time, peak memory and picture size for tables of 10^6 and
# 10^7 rows (S = 1, about 78 and 780 MB), each drawn twice: with its input beside it (the
# run integrated again, every row checked) and alone (the table's digits). Not a test: the
# figures depend on the machine and on what else it runs, so the load is printed with them.
# Goals: 10^7 rows in 5 s or less (10 s on a loaded machine), at most 64 MiB, an SVG of at
# most 3 MB.
# Usage: bench/plot-bench.sh [BUILD_DIR]   (default: build; needs tarnwel and tarnwel-plot)
set -euo pipefail

build=${1:-build}
tarnwel=$(realpath "$build/tarnwel")
plot=$(realpath "$build/plot/tarnwel-plot")
[[ -x $tarnwel && -x $plot ]] || { echo "plot-bench: build tarnwel and tarnwel-plot in $build first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "plot-bench: needs /usr/bin/time (GNU time) for the peak memory" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/plot-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-9s %-10s %8s %10s %10s  %s\n' rows input seconds "peak MiB" "SVG MB" verdict
status=0
for rows in 1000000 10000000; do
  dir="$work/$rows"
  mkdir -p "$dir"
  echo "8 0.5 10 -20 0.001 $rows 1" > "$dir/tarnwel.in"
  (cd "$dir" && "$tarnwel" > /dev/null)
  for input in beside alone; do
    if [[ $input == alone ]]; then mv "$dir/tarnwel.in" "$dir/kept.in"; fi
    /usr/bin/time -f '%e %M' -o "$dir/time" "$plot" "$dir/tarnwel.out" -o "$dir/picture.svg" \
      > "$dir/summary" 2> "$dir/errors" || { cat "$dir/errors" >&2; status=1; }
    read -r seconds kib < "$dir/time"
    bytes=$(stat -c %s "$dir/picture.svg")
    mib=$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')
    mb=$(awk -v b="$bytes" 'BEGIN { printf "%.2f", b / 1e6 }')
    verdict=ok
    if [[ $rows == 10000000 ]] && awk -v s="$seconds" 'BEGIN { exit !(s > 5) }'; then
      verdict="over 5 s"
    fi
    awk -v k="$kib" 'BEGIN { exit !(k > 65536) }' && verdict="over 64 MiB"
    awk -v b="$bytes" 'BEGIN { exit !(b > 3e6) }' && verdict="SVG over 3 MB"
    printf '%-9s %-10s %8s %10s %10s  %s\n' "$rows" "$input" "$seconds" "$mib" "$mb" "$verdict"
    if [[ $input == alone ]]; then mv "$dir/kept.in" "$dir/tarnwel.in"; fi
  done
  rm -f "$dir/tarnwel.out"
done
exit $status
