// Bit patterns for the tests that sweep many values: xorshift64, the same sequence each run.
#pragma once

#include <cstdint>

namespace support {

// Each call moves the state on and returns it; from a state that is not 0, never 0.
struct XorShift {
  std::uint64_t state;
  std::uint64_t operator()() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

}  // namespace support
