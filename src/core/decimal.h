// Decimal conversions of the program's text: scanning "%Lf" and "%li" fields from a text
// source, and printing "%<w>.3Lf" and "%<w>li" fields, with the program's own rounding
// rules rather than the C library's. Scanning may fault (overflow); printing never does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/extended.h"
#include "core/text_source.h"

namespace decimal {

// 10^n in extended precision: 10^(n mod 8), exact, times the factors 10^8, 10^16, ...,
// 10^4096 that belong to the set bits 3..12 of n, in increasing order. n above 8191
// overflows (and so faults).
ext::Real power_of_ten(std::uint64_t n);

// One "%Lf" conversion: skips white space, then reads a real. On success stores it in *out
// and returns true. On failure *out is untouched, the character that failed stays unread,
// and a sign or point already consumed is lost. The scaling by a power of ten can overflow,
// which raises the overflow fault.
bool scan_real(textio::TextSource& in, ext::Real* out);

// How a "%li" field was written: its base (8 after a leading 0, 16 after 0x), and its
// characters as far as they were read (sign, prefix and digits), at most kMaxText of them.
struct LongSpelling {
  static constexpr std::size_t kMaxText = 24;
  unsigned base = 10;
  char text[kMaxText + 1] = {};
  std::size_t length = 0;
  int significant = 0;  // digits after the leading zeros
  // The value did not fit in 32 bits: the field ended right after the digit that overflowed.
  bool overflowed = false;
};

// One "%li" conversion into a 32-bit long (decimal, 0 octal or 0x hexadecimal). When
// spelling is given, it receives how the field was written.
bool scan_long(textio::TextSource& in, std::int32_t* out, LongSpelling* spelling = nullptr);

// Skips white space: space, tab, LF, VT, FF and CR.
void skip_space(textio::TextSource& in);

// ---- printing ----
//
// A field is "%<width>.3Lf" or "%<width>li" right-aligned in at least width characters;
// a text longer than width widens the field. Callers pass widths from 0 to kMaxWidth.

inline constexpr int kMaxWidth = 64;

// Longest text of a value: sign, 1 + 39 digits, point, "e+4932"; of a long: sign, 10 digits.
inline constexpr std::size_t kMaxFixedChars = 48;
inline constexpr std::size_t kMaxLongChars = 11;

// Writes x as "%<width>.3Lf" does on the program's platform, 0 <= width <= kMaxWidth;
// returns the length, at most max(width, kMaxFixedChars). Never raises an arithmetic
// fault, whatever the 80 bits are.
std::size_t format_fixed3(char* out, ext::Real x, int width);

// Writes v as "%<width>li", 0 <= width <= kMaxWidth; returns the length, at most
// max(width, kMaxLongChars).
std::size_t format_long(char* out, std::int32_t v, int width);

// What a value prints as, by its bits: classify() is where each form's bounds are set.
enum class Form : unsigned char {
  kZero,   // zero and the subnormals (pseudo-denormals too): 0.000 with the sign bit's sign
  kFixed,  // normal below 10^15: fixed point, the digits of thousandths()
  kLarge,  // normal from 10^15 on: 18 significant digits, every later position 0
  kInfinity,
  // NaNs, and the encodings the hardware rejects as operands (no integer bit: unnormals,
  // pseudo-infinities, pseudo-NaNs), which print as NaN so that printing cannot fault.
  kNan,
};

// A value taken apart for printing. mant is the significand with its four lowest bits
// cleared: they are cleared before any decimal scaling.
struct Parts {
  Form form;
  bool negative;
  unsigned exp;  // biased
  std::uint64_t mant;
};

inline Parts classify(ext::Real x) {
  // 10^15 is 0xe35fa931a0000000 * 2^(0x4030 - 16383 - 63).
  constexpr unsigned kExp1e15 = 0x4030;
  constexpr std::uint64_t kMant1e15 = 0xe35fa931a0000000ull;
  const ext::Bits b = ext::bits_of(x);
  const unsigned exp = b.sign_exp & 0x7fffu;
  const bool integer_bit = (b.mant >> 63) != 0;
  Parts p{Form::kFixed, (b.sign_exp >> 15) != 0, exp, b.mant & ~std::uint64_t{0xf}};
  // Nearly every value printed is normal below 2^49 (exponents 1 to 0x402f): one test.
  if (exp - 1 < kExp1e15 - 1 && integer_bit) [[likely]] {
    return p;
  }
  if (exp == 0) {
    p.form = Form::kZero;
  } else if (exp == kExp1e15 && integer_bit && p.mant < kMant1e15) {
    p.form = Form::kFixed;
  } else if (exp == 0x7fff && b.mant == 1ull << 63) {
    p.form = Form::kInfinity;
  } else if (exp == 0x7fff || !integer_bit) {
    p.form = Form::kNan;
  } else {
    p.form = Form::kLarge;
  }
  return p;
}

// The fixed-point digits of a value of form kZero or kFixed, as one integer: its magnitude
// times 1000 rounded to extended precision (64 significant bits), then to the nearest
// integer, both ties to even. These are the x87 operations the fixed-point field is
// defined by, here in exact integer arithmetic rather than through memory and the x87
// stack. Zero and the subnormals give 0; the largest result is below 10^18.
std::uint64_t thousandths_exact(Parts p);

// The same integer by a short way, for the values below 2^14 (nearly all a table holds):
// false when the short way cannot decide, and thousandths_exact() must. The value is
// m * 2^-k, k = 16383 + 63 - exp; for k <= 74 the product m * (1000 << (74 - k)) in two words
// holds n = round(m * 1000 * 2^-k) above its lowest 74 bits, and the fraction in them.
// Rounding m * 1000 to 64 bits first moves the value by at most 2^(9 - k), that is
// 2^(83 - k) <= 2^33 units of those 74 bits: it can change the integer only when the
// fraction lies that close to one half (a tie included). Below 2^-74 nothing is left of the
// multiplier and 0 comes out, which is right for every value below one half, zero and the
// subnormals (exponent 0) among them.
inline bool short_thousandths(unsigned exp, std::uint64_t mant, std::uint32_t* n) {
  __extension__ typedef unsigned __int128 Uint128;
  constexpr int kExpFor74 = 16383 + 63 - 74;  // the exponent of k = 74
  constexpr int kMaxShift = 74 - 50;          // k = 50: values below 2^14
  const int shift = static_cast<int>(exp) - kExpFor74;
  // All ones for shift >= 0, else 0; arithmetic, so that nothing here is a branch.
  const auto keep = static_cast<std::uint64_t>(~(static_cast<std::int64_t>(shift) >> 63));
  const std::uint64_t multiplier = (1000ull << (shift & 63)) & keep;
  const Uint128 product = static_cast<Uint128>(mant) * multiplier;
  const auto high = static_cast<std::uint64_t>(product >> 64);  // below 2^34
  const auto low = static_cast<std::uint64_t>(product);
  // The fraction's top 64 bits, against one half: more than 2^24 units away is safe.
  const std::uint64_t fraction = high << 54 | low >> 10;
  constexpr std::uint64_t kWindow = 1ull << 24;
  *n = static_cast<std::uint32_t>((high + (1u << 9)) >> 10);  // plus one half, the integer
  return (shift <= kMaxShift) & ((fraction ^ (1ull << 63)) + kWindow >= 2 * kWindow);
}

// thousandths_exact(p), the same integer for every p, by the short way where it decides.
inline std::uint64_t thousandths(const Parts& p) {
  std::uint32_t n;
  if (short_thousandths(p.exp, p.mant, &n)) [[likely]]
    return n;
  return thousandths_exact(p);
}

// What a value of a table's usual field prints: when ok, it prints in fixed point (or is
// zero or subnormal) as the thousandths n, below 2^24, with the sign bit's sign. Not ok for
// a value of 2^14 or more, for what is not a number, and where the short way cannot decide.
struct SmallValue {
  std::uint32_t n;
  unsigned negative;  // 0 or 1
  unsigned ok;        // 0 or 1
};
inline SmallValue small_value(ext::Real x) {
  const ext::Bits b = ext::bits_of(x);
  const unsigned exp = b.sign_exp & 0x7fffu;
  SmallValue v{0, static_cast<unsigned>(b.sign_exp >> 15), 0};
  // No integer bit above exponent 0 is an unnormal, which prints as NaN.
  const unsigned number = static_cast<unsigned>(b.mant >> 63) | (exp == 0);
  v.ok = static_cast<unsigned>(short_thousandths(exp, b.mant & ~std::uint64_t{0xf}, &v.n)) & number;
  return v;
}

// "000" to "999", four bytes apart: the three decimals of a field in one load.
struct ThreeDigits {
  char text[1000][4];
  constexpr ThreeDigits() : text() {
    for (int k = 0; k < 1000; ++k) {
      text[k][0] = static_cast<char>('0' + k / 100);
      text[k][1] = static_cast<char>('0' + k / 10 % 10);
      text[k][2] = static_cast<char>('0' + k % 10);
      text[k][3] = 0;
    }
  }
};
inline constexpr ThreeDigits kThreeDigits;

}  // namespace decimal
