#!/usr/bin/env bash
# The software extended real on aarch64: cross-compiles it with its unit tests (the table of
# cases, the faults, and the digest of the sweep, which is the x87's) with Debian's
# g++-aarch64-linux-gnu, against GoogleTest built from its source in /usr/src/googletest,
# and runs them under qemu-aarch64. Needs g++-aarch64-linux-gnu, libc6-dev-arm64-cross,
# qemu-user and libgtest-dev (.ci/run installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cxx=aarch64-linux-gnu-g++
gtest=/usr/src/googletest/googletest
flags=(-std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror
       -ffp-contract=off -fno-fast-math)

# The three objects side by side; any that fails to compile fails the check.
pids=()
"$cxx" -std=c++20 -O2 -c -I"$gtest/include" -I"$gtest" "$gtest/src/gtest-all.cc" \
  -o "$work/gtest-all.o" & pids+=($!)
"$cxx" -std=c++20 -O2 -c -I"$gtest/include" "$gtest/src/gtest_main.cc" -o "$work/gtest_main.o" &
pids+=($!)
"$cxx" "${flags[@]}" -c -Isrc src/platform/soft_extended.cpp -o "$work/soft_extended.o" &
pids+=($!)
for pid in "${pids[@]}"; do wait "$pid"; done
"$cxx" "${flags[@]}" -Isrc -Ifuzz -I"$gtest/include" tests/soft_extended_test.cpp \
  "$work/soft_extended.o" "$work/gtest-all.o" "$work/gtest_main.o" -lpthread \
  -o "$work/soft_extended_tests"
qemu-aarch64 -L /usr/aarch64-linux-gnu "$work/soft_extended_tests" --gtest_brief=1
echo "aarch64: the software extended real gives the x87's bits under qemu-aarch64"
