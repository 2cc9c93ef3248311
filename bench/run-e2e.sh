#!/usr/bin/env bash
# End-to-end benchmark: tarnwel against tarnwel-floor (the same steps, no output) on one input,
# alternating, several times; median ns per step of each and their ratio, with standard output
# to a regular file, a pipe and /dev/null (a row every 10^4 steps), and with a row every step.
# Checks every run's tarnwel.out and standard output against bench/e2e.sha256 and the peak
# memory for N = 10^5 and 10^7. Takes a minute or two; not part of the tests.
#
#   bench/run-e2e.sh [build-dir]      (default: build; REPS=5 runs of each program per case)
#
# Exit status: 0 all targets met, 1 an output differs or a program failed, 2 a target missed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
for exe in "$build/tarnwel" "$build/bench/tarnwel-floor"; do
  if [ ! -x "$exe" ]; then
    echo "run-e2e: $exe is missing; build with TARNWEL_BENCH=ON first" >&2
    exit 1
  fi
done
if [ ! -x /usr/bin/time ]; then
  echo "run-e2e: /usr/bin/time is needed for the peak memory (apt-get install time)" >&2
  exit 1
fi
exec python3 "$here/e2e.py" --build "$build" --sums "$here/e2e.sha256" --reps "${REPS:-5}"
