#!/usr/bin/env bash
# The same bytes from every compiler, optimisation level and arithmetic: builds tarnwel with
# g++ and clang++, each at -O0 and at the release level, and with g++ on the software
# extended real (TARNWEL_SOFT_EXTENDED; the matrix-* presets), runs the five on
# every input in tests/matrix/ and on examples/tarnwel.in, each in a fresh folder, and
# checks that they leave byte-identical tarnwel.out, standard output, error output and exit
# status. A difference is a failure: the arithmetic must not depend on the build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. .ci/runs.sh
builds=(gcc-O0 gcc-release clang-O0 clang-release gcc-soft)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The builds side by side: each is tarnwel alone, a few files.
pids=()
for b in "${builds[@]}"; do
  ( cmake --preset "matrix-$b" && cmake --build --preset "matrix-$b" ) > "$work/build-$b.log" 2>&1 &
  pids+=($!)
done
for k in "${!builds[@]}"; do
  if ! wait "${pids[$k]}"; then
    cat "$work/build-${builds[$k]}.log" >&2
    echo "matrix: the ${builds[$k]} build failed" >&2
    exit 1
  fi
done

inputs=(tests/matrix/*.in examples/tarnwel.in)
failed=0
for input in "${inputs[@]}"; do
  name=$(basename "$(dirname "$input")")-$(basename "$input" .in)
  for b in "${builds[@]}"; do
    run_in_folder "$root/build-matrix/$b/tarnwel" "$input" "$work/$name/$b"
  done
  for b in "${builds[@]:1}"; do
    same_run "matrix: $input: the $b build, against the ${builds[0]} build" \
      "$work/$name/${builds[0]}" "$work/$name/$b" || failed=1
  done
done
if [ "$failed" -ne 0 ]; then exit 1; fi
echo "matrix: ${#inputs[@]} inputs, ${builds[*]}: identical tables, console, errors and statuses"
