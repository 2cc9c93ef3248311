#!/usr/bin/env bash
# The speed figures of tarnwel beside their goals, in one run (about a minute): a row
# every 10^4 steps and every step, each against the floor (the same steps with no output)
# timed in the same rounds; the software extended real against the x87, end to end and for
# one step; and the sampled run against the floor while the other processors of a small set
# are kept busy. Every table and standard output is checked against bench/e2e.sha256.
#
#   bench/report.sh [build-dir [soft-build-dir]]
#       defaults: build, and build-soft if it holds a tarnwel; REPS=5 rounds; LOAD_CPUS=2,
#       the processors of the loaded case (the last ones of the machine), all but one of
#       them kept busy; LOAD_CPUS=$(nproc) loads the whole machine.
#
# Exit status: 0 every goal met, 1 an output differs or a program failed, 2 a goal missed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
soft=${2:-$here/../build-soft}
for exe in "$build/tarnwel" "$build/bench/tarnwel-floor" "$build/bench/tarnwel-softbench"; do
  if [ ! -x "$exe" ]; then
    echo "report: $exe is missing; build with TARNWEL_BENCH=ON first" >&2
    exit 1
  fi
done
soft_args=()
if [ -x "$soft/tarnwel" ]; then
  soft_args=(--soft-build "$(cd "$soft" && pwd)")
elif [ $# -ge 2 ]; then
  echo "report: $soft/tarnwel is missing; build the soft preset first" >&2
  exit 1
fi
exec python3 "$here/report.py" --build "$build" "${soft_args[@]}" --sums "$here/e2e.sha256" \
  --reps "${REPS:-5}" --load-cpus "${LOAD_CPUS:-2}"
