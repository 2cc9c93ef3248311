// Fuzz target: the software extended real against the x87. The input is two operands, each
// a shaping byte and 10 bytes of bits (see soft_check::shaped; missing bytes are 0), and
// every operation is run on them in both orders: add, subtract, multiply, divide, the square
// root of an extended and of its double, frndint, fchs, the conversions to double and to a
// 64-bit integer, the loads of an integer and of a double, and both comparisons. Result
// bits and raised faults (invalid, divide by zero, overflow) must be the x87's exactly.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "soft_differential.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  unsigned char raw[22] = {};
  std::memcpy(raw, data, std::min(size, sizeof raw));
  const soft::Extended a = soft_check::shaped(raw[0], raw + 2, nullptr);
  const soft::Extended b = soft_check::shaped(raw[1], raw + 12, &a);
  const std::string mismatch = soft_check::compare_all(a, b);
  if (!mismatch.empty()) fuzz::fail(mismatch.c_str());
  return 0;
}
