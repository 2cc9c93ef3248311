#!/usr/bin/env bash
# tarnwel-plot on long tables: time, peak memory and picture size for tables of 10^6 and
# 10^7 rows (S = 1, about 78 and 780 MB), each drawn with its input beside it (the run
# integrated again on threads of its own, every row checked) and alone (the table's digits),
# and an overlay of three 10^6-row tables (a step study). Not a test: the figures depend on
# the machine and on what else it runs, so the load is printed with them.
# Goals: 10^7 rows with the input beside in 2 s or less, at most 64 MiB, an SVG of at most
# 3 MB for one table and for the overlay of three.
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
printf '%-9s %-10s %8s %8s %10s %10s  %s\n' rows input seconds "cpu s" "peak MiB" "SVG MB" verdict
status=0
# measure LABEL ROWS GOAL_SECONDS TABLE...: one run of tarnwel-plot and its line.
measure() {
  local label=$1 rows=$2 goal=$3
  shift 3
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$plot" "$@" -o "$work/picture.svg" \
    > "$work/summary" 2> "$work/errors" || { cat "$work/errors" >&2; status=1; }
  local seconds user system kib
  read -r seconds user system kib < "$work/time"
  local bytes mib mb cpu verdict=ok
  bytes=$(stat -c %s "$work/picture.svg")
  mib=$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')
  mb=$(awk -v b="$bytes" 'BEGIN { printf "%.2f", b / 1e6 }')
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
  if [[ -n $goal ]] && awk -v s="$seconds" -v g="$goal" 'BEGIN { exit !(s > g) }'; then
    verdict="over $goal s"
  fi
  awk -v k="$kib" 'BEGIN { exit !(k > 65536) }' && verdict="over 64 MiB"
  awk -v b="$bytes" 'BEGIN { exit !(b > 3e6) }' && verdict="SVG over 3 MB"
  printf '%-9s %-10s %8s %8s %10s %10s  %s\n' "$rows" "$label" "$seconds" "$cpu" "$mib" "$mb" "$verdict"
}

for rows in 1000000 10000000; do
  dir="$work/$rows"
  mkdir -p "$dir"
  echo "8 0.5 10 -20 0.001 $rows 1" > "$dir/tarnwel.in"
  (cd "$dir" && "$tarnwel" > /dev/null)
  goal=""
  [[ $rows == 10000000 ]] && goal=2
  measure beside "$rows" "$goal" "$dir/tarnwel.out"
  mv "$dir/tarnwel.in" "$dir/kept.in"
  measure alone "$rows" "" "$dir/tarnwel.out"
  mv "$dir/kept.in" "$dir/tarnwel.in"
  [[ $rows == 10000000 ]] && rm -f "$dir/tarnwel.out"
done

# A step study: three tables of 10^6 rows from the same start, overlaid.
for eps in 0.01 0.001 0.0001; do
  mkdir -p "$work/study/$eps"
  echo "8 0.5 10 -20 $eps 1000000 1" > "$work/study/$eps/tarnwel.in"
  (cd "$work/study/$eps" && "$tarnwel" > /dev/null)
done
measure "3 tables" 3000000 "" "$work/study/0.01/tarnwel.out" "$work/study/0.001/tarnwel.out" \
  "$work/study/0.0001/tarnwel.out"
exit $status
