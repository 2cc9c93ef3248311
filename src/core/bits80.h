// The 80 bits of an extended real as memory holds them, whichever arithmetic computes with
// it: the 64-bit significand with its explicit integer bit, then the sign and the 15-bit
// biased exponent.
#pragma once

#include <cstdint>

namespace ext {

struct Bits {
  std::uint64_t mant;
  std::uint16_t sign_exp;
  constexpr bool operator==(const Bits&) const = default;
};

constexpr Bits bits_from_parts(bool negative, unsigned biased_exp, std::uint64_t mant) {
  return {mant, static_cast<std::uint16_t>((negative ? 0x8000u : 0u) | biased_exp)};
}

}  // namespace ext
