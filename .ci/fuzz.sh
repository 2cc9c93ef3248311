#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang++ with -fsanitize=fuzzer,address,
# undefined) and runs them side by side, starting from the committed seeds in fuzz/corpus/:
# the reader and the printer for FUZZ_SECONDS (60 by default) each, the software extended
# arithmetic against the x87 for SOFT_FUZZ_SECONDS (30 by default). Inputs found on the way
# go to a scratch folder. A crash, a sanitizer report, a broken invariant or a soft result
# that differs from the x87's fails the run and shows the input.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
soft_seconds=${SOFT_FUZZ_SECONDS:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --preset fuzz > "$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
cmake --build --preset fuzz > "$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }

# SIGFPE stays libFuzzer's (-handle_fpe=1): an arithmetic fault in format_fixed3 is a crash.
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
targets=(reader format soft)
pids=()
declare -A limit=([reader]=$seconds [format]=$seconds [soft]=$soft_seconds)
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/crash"
  extra=()
  [ -f "fuzz/$t.dict" ] && extra+=("-dict=fuzz/$t.dict")
  "build-fuzz/fuzz/fuzz_$t" -max_total_time="${limit[$t]}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$t/crash/" "${extra[@]}" \
    "$work/$t/corpus" "fuzz/corpus/$t" > "$work/$t/log" 2>&1 &
  pids+=($!)
done
failed=0
for k in "${!targets[@]}"; do
  t=${targets[$k]}
  if wait "${pids[$k]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t/log" | grep -o '[0-9]*$')
    echo "fuzz: fuzz_$t: no crash in ${limit[$t]} s, ${runs:-?} inputs"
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
