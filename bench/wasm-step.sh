#!/usr/bin/env bash
# The software real's step in wasm against the same step native: bench/step_time.cpp built
# with em++ (run under node) and with the host's c++, both on the software real, run in
# turn REPS times (default 3) on the processor CPU (default the last one). Both must end
# on the same bits.
#
#   bench/wasm-step.sh [N]      (default 3000000 steps)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$here/../src
n=${1:-3000000}
cpu=${CPU:-$(($(nproc) - 1))}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(-std=c++20 -O3 -ffp-contract=off -DTARNWEL_SOFT_EXTENDED -I"$src")
# An emscripten whose library lacks std::bit_cast (3.1.6, Debian 12's) gets it from the
# compiler's builtin.
if ! echo '#include <bit>
int main() { return std::bit_cast<int>(0.0f); }' | em++ -std=c++20 -x c++ - -o "$work/t.js" 2>/dev/null; then
  printf '%s\n' '#include <bit>' 'namespace std {' \
    'template <class To, class From> constexpr To bit_cast(const From& f) noexcept {' \
    '  return __builtin_bit_cast(To, f); }' '}' > "$work/bit_cast.h"
  wasm_flags=(-include "$work/bit_cast.h")
else
  wasm_flags=()
fi
c++ "${flags[@]}" "$here/step_time.cpp" "$src/core/soft_extended.cpp" -o "$work/native"
for f in step_time.cpp:"$here/step_time.cpp" soft.cpp:"$src/core/soft_extended.cpp"; do
  em++ "${flags[@]}" "${wasm_flags[@]}" -c "${f#*:}" -o "$work/${f%%:*}.o"
done
# Linked at -O1: the code is optimised by then, and this emscripten's -O2 and up minify the
# JavaScript with a tool that fails under Node 20.
em++ -O1 -sSINGLE_FILE=1 -sENVIRONMENT=node "$work/step_time.cpp.o" "$work/soft.cpp.o" \
  -o "$work/step.js"
for ((k = 0; k < ${REPS:-3}; ++k)); do
  echo "native: $(taskset -c "$cpu" "$work/native" "$n")"
  echo "wasm:   $(taskset -c "$cpu" node "$work/step.js" "$n")"
done
