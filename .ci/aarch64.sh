#!/usr/bin/env bash
# tarnwel on aarch64, where there is no x87 and the build computes with the software
# extended real: cross-compiled with Debian's g++-aarch64-linux-gnu (toolchain file
# cmake/aarch64-linux-gnu.cmake), run under qemu-aarch64 with the cross C library as root.
#   1. the software extended real's unit tests (its table of cases, its faults, and the
#      digest of the sweep, which is the x87's);
#   2. the end-to-end tests (tests/run_test.cpp, tests/command_line_test.cpp), with the
#      program started through qemu;
#   3. every input of tests/matrix/ and examples/tarnwel.in: tarnwel.out, standard output,
#      error output and exit status must be the bytes of the x86-64 build (matrix-gcc-release);
#   4. the benchmark's run of 10^7 steps (8 0.5 10 -20 0.001 10000000 10000, about 25 s under
#      qemu): its table and standard output must have the checksums of bench/e2e.sha256.
# GoogleTest is built for aarch64 from its source in /usr/src/googletest. Needs
# g++-aarch64-linux-gnu, libc6-dev-arm64-cross, qemu-user and googletest (.ci/run installs
# them).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. .ci/runs.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
command -v ninja >/dev/null || export CMAKE_GENERATOR="Unix Makefiles"

log() { "$@" > "$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }; }

# The x86-64 reference and the aarch64 program.
log cmake --preset matrix-gcc-release
log cmake --build --preset matrix-gcc-release
log cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release -DTARNWEL_WERROR=ON -DTARNWEL_TESTS=OFF -DTARNWEL_BENCH=OFF \
  -DTARNWEL_PLOT=OFF
log cmake --build build-aarch64 --target tarnwel

cxx=aarch64-linux-gnu-g++
qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
gtest=/usr/src/googletest/googletest
flags=(-std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror
       -ffp-contract=off -fno-fast-math -Isrc -Ifuzz -Itests -I"$gtest/include")

# The program as the end-to-end tests start it: through qemu.
cat > "$work/tarnwel" <<EOF
#!/bin/sh
exec ${qemu[*]} "$root/build-aarch64/tarnwel" "\$@"
EOF
chmod +x "$work/tarnwel"

# GoogleTest and the two test programs, side by side; any that fails to compile fails.
pids=()
"$cxx" -std=c++20 -O2 -c -I"$gtest/include" -I"$gtest" "$gtest/src/gtest-all.cc" \
  -o "$work/gtest-all.o" & pids+=($!)
"$cxx" -std=c++20 -O2 -c -I"$gtest/include" "$gtest/src/gtest_main.cc" -o "$work/gtest_main.o" &
pids+=($!)
"$cxx" "${flags[@]}" -c tests/soft_extended_test.cpp -o "$work/soft_extended_test.o" &
pids+=($!)
version=$(sed -n 's/^project(tarnwel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for t in run_test command_line_test; do
  "$cxx" "${flags[@]}" -DTARNWEL_BINARY="\"$work/tarnwel\"" -DTARNWEL_SOURCE_DIR="\"$root\"" \
    -DTARNWEL_PROJECT_VERSION="\"$version\"" -c "tests/$t.cpp" -o "$work/$t.o" & pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
for t in soft_extended_test run_test command_line_test; do
  "$cxx" "$work/$t.o" build-aarch64/libtarnwel_cli.a build-aarch64/libtarnwel_platform.a \
    build-aarch64/libtarnwel_core.a "$work/gtest-all.o" \
    "$work/gtest_main.o" -lpthread -o "$work/$t"
  "${qemu[@]}" "$work/$t" --gtest_brief=1 > "$work/$t.log" 2>&1 || { cat "$work/$t.log" >&2; exit 1; }
  echo "aarch64: $t: $(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$work/$t.log")," \
       "all passed"
done

# The matrix inputs: the same bytes as on x86-64.
inputs=(tests/matrix/*.in examples/tarnwel.in)
failed=0
for input in "${inputs[@]}"; do
  for arch in x86-64 aarch64; do
    program=$root/build-matrix/gcc-release/tarnwel
    [ "$arch" = aarch64 ] && program=$work/tarnwel
    run_in_folder "$program" "$input" "$work/runs/$(basename "$input" .in)/$arch"
  done
  runs=$work/runs/$(basename "$input" .in)
  same_run "aarch64: $input, against the x86-64 build" "$runs/x86-64" "$runs/aarch64" || failed=1
done
[ "$failed" -eq 0 ] || exit 1
echo "aarch64: ${#inputs[@]} inputs: the tables, console, errors and statuses of x86-64"

# 10^7 steps, against the checksums the x87 build was measured with.
mkdir -p "$work/long"
printf '8 0.5\n10 -20\n0.001 10000000 10000\n' > "$work/long/tarnwel.in"
( cd "$work/long" && "$work/tarnwel" > stdout 2> stderr < /dev/null )
for f in tarnwel.out stdout; do
  want=$(grep " N=10000000,S=10000/$f\$" bench/e2e.sha256 | cut -d' ' -f1)
  got=$(sha256sum "$work/long/$f" | cut -d' ' -f1)
  if [ "$got" != "$want" ]; then
    echo "aarch64: 10^7 steps: $f is not the one of bench/e2e.sha256" >&2
    exit 1
  fi
done
echo "aarch64: 10^7 steps: the table and console of bench/e2e.sha256"
