// Operands for the checks of the software extended real, from raw bytes: the shaping the
// fuzz target and the tests' sweeps share. Portable: the sweeps run on every machine.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/soft_extended.h"

namespace soft_check {

using soft::Extended;

// Operands from raw bytes, steered towards the cases where arithmetic goes wrong: each
// operand takes a shaping byte and 10 bytes of bits. The shaping byte picks an exponent
// (as given, an edge of the extended or double range, or the other operand's shifted by a
// small amount), a significand shape (as given, integer bit set or cleared, low bits all
// zero or all one, only a few bits), and the sign.
inline Extended shaped(std::uint8_t shape, const unsigned char* bits, const Extended* other) {
  Extended x;
  std::memcpy(&x.mant, bits, 8);
  std::memcpy(&x.sign_exp, bits + 8, 2);
  static constexpr std::uint16_t kExponents[] = {0x0000, 0x0001, 0x0002, 0x7ffe, 0x7ffd, 0x7fff,
                                                 0x3fff, 0x3ffe, 0x43fe, 0x43ff, 0x3c01, 0x3c00,
                                                 0x3bcc, 0x3bcb, 0x1fff, 0x5fff};
  const unsigned e = x.sign_exp & 0x7fffu;
  unsigned exp = e;
  switch (shape & 3) {
    case 0:
      break;
    case 1:
      exp = kExponents[e & 15];
      break;
    case 2:
      if (other != nullptr) {
        // Within 70 of the other's exponent: alignment, cancellation, carries.
        const int delta = static_cast<int>(e % 141) - 70;
        const int base = other->sign_exp & 0x7fff;
        exp = static_cast<unsigned>((base + delta) & 0x7fff);
      } else {
        exp = kExponents[e & 15];
      }
      break;
    case 3:
      exp = 0x3fff + (e & 0x7f) - 0x40;  // near one
      break;
  }
  std::uint64_t m = x.mant;
  switch ((shape >> 2) & 7) {
    case 0:
      break;
    case 1:
      m |= soft::kIntegerBit;
      break;
    case 2:  // few significant bits: exact results, ties
      m = (m | soft::kIntegerBit) & ~((1ull << (m & 63)) - 1);
      break;
    case 3:  // low bits all one: carries
      m = m | soft::kIntegerBit | ((1ull << (m & 63)) - 1);
      break;
    case 4:  // a power of two, or one more, or one less
      m = (m & 1) != 0 ? soft::kIntegerBit | 1 : (m & 2) != 0 ? ~0ull : soft::kIntegerBit;
      break;
    case 5:  // integer bit cleared: subnormals, unnormals, pseudo-NaNs
      m &= ~soft::kIntegerBit;
      break;
    case 6:  // the other's significand, nearly: ties and exact cancellation
      m = other != nullptr ? other->mant ^ (m & 7) : (m | soft::kIntegerBit);
      break;
    case 7:  // a double's significand: 53 bits
      m = (m | soft::kIntegerBit) & ~0x7ffull;
      break;
  }
  const bool negative = (shape & 0x20) != 0 ? (x.sign_exp >> 15) != 0 : (shape & 0x40) != 0;
  return soft::from_parts(negative, exp, m);
}

}  // namespace soft_check
