#!/usr/bin/env bash
# many_orbits.sh TARNWEL: a dozen orbits run side by side, as the README's "Many orbits"
# shows it: one folder per orbit, `xargs -P 12`, standard output redirected (so each run has
# its second thread). Each orbit is first run alone; side by side, every run must leave the
# same table, console, error output and exit status, byte for byte. One of the dozen stops
# with a remainder by zero (S = 0), so a failing run among the others is covered too.
set -euo pipefail
tarnwel=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Twelve start points around the example's (8 0.5 10 -20), long enough to overlap.
orbits=12
for k in $(seq 1 $orbits); do
  mkdir -p "$work/alone/orbit$k" "$work/side-by-side/orbit$k"
  if [ "$k" -eq 7 ]; then
    input="8 0.5 10 -20 0.001 5000 0"
  else
    input="$((6 + k % 5)).$k 0.$((k % 4)) $((8 + k)) -$((15 + k)) 0.001 $((200000 + 10000 * k)) $((k * 97))"
  fi
  printf '%s\r\n' "$input" > "$work/alone/orbit$k/tarnwel.in"
  cp "$work/alone/orbit$k/tarnwel.in" "$work/side-by-side/orbit$k/"
done

# run FOLDER: one run in FOLDER, as a user's shell would, keeping its exit status.
run='cd "$1" && { status=0; "$0" > stdout 2> stderr < /dev/null || status=$?; echo $status > status; }'

for k in $(seq 1 $orbits); do
  bash -c "$run" "$tarnwel" "$work/alone/orbit$k"
done
printf '%s\n' "$work"/side-by-side/orbit* | xargs -P $orbits -n 1 bash -c "$run" "$tarnwel"

failed=0
for k in $(seq 1 $orbits); do
  for f in tarnwel.out stdout stderr status; do
    if ! cmp -s "$work/alone/orbit$k/$f" "$work/side-by-side/orbit$k/$f"; then
      echo "many_orbits: orbit$k: $f side by side differs from its run alone" >&2
      failed=1
    fi
  done
done
# The run alone must itself be what it should: eleven complete tables, one divide error.
for k in $(seq 1 $orbits); do
  want=0
  [ "$k" -eq 7 ] && want=3
  got=$(cat "$work/alone/orbit$k/status")
  if [ "$got" != "$want" ] || [ ! -s "$work/alone/orbit$k/tarnwel.out" ]; then
    echo "many_orbits: orbit$k alone: exit status $got (expected $want), or no table" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "many_orbits: $orbits orbits side by side, each as alone"
exit "$failed"
