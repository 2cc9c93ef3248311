#!/usr/bin/env bash
# Builds the two libFuzzer targets (the fuzz preset: clang++ with -fsanitize=fuzzer,address,
# undefined) and runs both side by side for FUZZ_SECONDS (60 by default) each, starting from
# the committed seeds in fuzz/corpus/. Inputs found on the way go to a scratch folder. A
# crash, a sanitizer report or a broken invariant fails the run and shows the input.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --preset fuzz > "$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
cmake --build --preset fuzz > "$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }

# SIGFPE stays libFuzzer's (-handle_fpe=1): an arithmetic fault in format_fixed3 is a crash.
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
targets=(reader format)
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/crash"
  extra=()
  [ -f "fuzz/$t.dict" ] && extra+=("-dict=fuzz/$t.dict")
  "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$t/crash/" "${extra[@]}" \
    "$work/$t/corpus" "fuzz/corpus/$t" > "$work/$t/log" 2>&1 &
  pids+=($!)
done
failed=0
for k in "${!targets[@]}"; do
  t=${targets[$k]}
  if wait "${pids[$k]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t/log" | grep -o '[0-9]*$')
    echo "fuzz: fuzz_$t: no crash in ${seconds} s, ${runs:-?} inputs"
  else
    failed=1
    tail -n 60 "$work/$t/log" >&2
    for crash in "$work/$t/crash"/*; do
      [ -f "$crash" ] || continue
      echo "fuzz: fuzz_$t: crashing input $(basename "$crash"):" >&2
      od -A d -c "$crash" | head -n 40 >&2
    done
    echo "fuzz: fuzz_$t failed" >&2
  fi
done
exit "$failed"
