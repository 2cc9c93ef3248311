// The table's number printing: "%<w>.3Lf" and "%<w>li" as the program's platform prints them.
// Inputs are built from their bits; the expected digits come from tests/tools/x87_reference.py,
// which models each extended operation with exact rationals.

#include "core/decimal.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/table_row.h"
#include "core/x87.h"
#include "support.h"
#include "xorshift.h"

namespace {

using support::XorShift;

// Printing must never fault: every test here runs with the faults unmasked, as in a run.
class FaultsUnmasked : public ::testing::Environment {
 public:
  void SetUp() override {
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
  }
  void TearDown() override { fedisableexcept(FE_ALL_EXCEPT); }
};
const auto* const kFaultsUnmasked = ::testing::AddGlobalTestEnvironment(new FaultsUnmasked);

std::string fixed3(long double x, int width) {
  char buf[decimal::kMaxFixedChars + 64];
  return std::string(buf, decimal::format_fixed3(buf, x, width));
}

struct BitsCase {
  bool negative;
  unsigned exp;
  std::uint64_t mant;
  const char* digits;  // unsigned, unpadded
};

// Fixed point up to 10^15, then 18 significant digits, then 40 digits at most, then the
// exponential form.
const BitsCase kDigitCases[] = {
    {false, 0x3ffb, 0x8000000000000001ull,
     "0.062"},  // 0.0625 + 1 ulp: the cleared bits make it a tie
    {false, 0x3ffb, 0x8000000000000010ull, "0.063"},     // 0.0625 + 16 ulp: above the tie
    {false, 0x3ffc, 0xc000000000000000ull, "0.188"},     // 0.1875: tie, up to even
    {false, 0x3ff4, 0x83126e978d4fdf3bull, "0.000"},     // 0.0005 nearest
    {false, 0x3ff5, 0xc49ba5e353f7ced9ull, "0.001"},     // 0.0015 nearest
    {false, 0x3fff, 0x8010624dd2f1a9fcull, "1.000"},     // 1.0005 nearest
    {false, 0x4000, 0x80083126e978d4feull, "2.000"},     // 2.0005 nearest
    {false, 0x3ffe, 0xffdf3b645a1cac08ull, "0.999"},     // 0.9995 nearest
    {false, 0x4009, 0xb8c1e76c8b439581ull, "1478.059"},  // 1478.0595 nearest
    {false, 0x4030, 0xe35fa9319ffffc00ull,
     "999999999999999.938"},  // 999999999999999.9375: last fixed-point value
    {false, 0x4030, 0xe35fa931a0000000ull, "1000000000000000.000"},  // 10^15: first 18-digit value
    {false, 0x4030, 0xe35fa931a0000800ull,
     "1000000000000000.120"},  // 10^15 + 0.125: decimals past 18 digits print 0
    {false, 0x4031, 0x8000000000000000ull, "1125899906842624.000"},     // 2^50
    {false, 0x4034, 0x8e1bc9bf04000000ull, "10000000000000000.000"},    // 10^16
    {false, 0x4037, 0xb1a2bc2ec5000040ull, "100000000000000000.000"},   // 10^17 + 0.5
    {false, 0x403a, 0xde0b6b3a76400000ull, "1000000000000000000.000"},  // 10^18
    {false, 0x403b, 0x8000000000000000ull,
     "1152921504606846980.000"},  // 2^60: the 19th digit rounds the 18th
    {false, 0x4063, 0x8000000000000000ull, "1267650600228229400000000000000.000"},  // 2^100
    {false, 0x407a, 0x8000000000000000ull,
     "10633823966279327000000000000000000000.00"},  // 2^123: 38 digits, 2 decimals
    {false, 0x407e, 0x8000000000000000ull,
     "170141183460469232000000000000000000000.0"},  // 2^127: 39 digits, 1 decimal
    {false, 0x4081, 0x8000000000000000ull,
     "1361129467683753850000000000000000000000"},  // 2^130: 40 digits, no point
    {false, 0x4084, 0x8000000000000000ull,
     "1.088903574147003080000000000000000000000e+40"},  // 2^133: exponential
    {false, 0x4083, 0xeb194f8e1ae525fdull,
     "9999999999999999990000000000000000000000"},  // 10^40 nearest: cleared to below 10^40
    {false, 0x414b, 0x924d692ca61be758ull,
     "9.999999999999999990000000000000000000000e+99"},  // 10^100 nearest
    {false, 0x43e7, 0x8000000000000000ull,
     "1.071508607186267320000000000000000000000e+301"},  // 2^1000: three exponent digits
    {false, 0x7ffe, 0xffffffffffffffffull,
     "1.189731495357231760000000000000000000000e+4932"},  // largest finite
    {false, 0x0001, 0x8000000000000000ull, "0.000"},      // least normal
    {false, 0x0000, 0x0000000000000001ull, "0.000"},      // least denormal
};

TEST(FormatFixed, DigitsOfBothSigns) {
  for (const BitsCase& c : kDigitCases) {
    SCOPED_TRACE(c.digits);
    const long double x = x87::from_parts(false, c.exp, c.mant);
    EXPECT_EQ(fixed3(x, 0), c.digits);
    EXPECT_EQ(fixed3(x87::from_parts(true, c.exp, c.mant), 0), std::string("-") + c.digits);
  }
}

TEST(FormatFixed, SignWidthAndSpecialValues) {
  struct Case {
    long double x;
    int width;
    const char* text;
  };
  const long double inf = x87::from_parts(false, 0x7fff, 1ull << 63);
  const long double nan = x87::from_parts(false, 0x7fff, 3ull << 62);
  const Case cases[] = {
      {0.0L, 7, "  0.000"},
      {-0.0L, 10, "    -0.000"},  // negative zero keeps its sign
      {-0.0004L, 7, " -0.000"},   // so does a negative that rounds to zero
      {1478.059121L, 10, "  1478.059"},
      {-1795.274651L, 10, " -1795.275"},
      {-12345678.25L, 10, "-12345678.250"},  // wider than the field: the field widens
      {123456.0L, 7, "123456.000"},
      {inf, 10, "      +INF"},
      {-inf, 7, "   -INF"},
      {nan, 10, "      +NAN"},
      {-nan, 4, "-NAN"},
      // Encodings the hardware rejects as operands print as NaN rather than fault.
      {x87::from_parts(false, 0x4000, 0x4000000000000000ull), 7, "   +NAN"},  // unnormal
      {x87::from_parts(true, 0x7fff, 0), 7, "   -NAN"},                       // pseudo-infinity
      // A pseudo-denormal is a valid operand: 2^-16382, far below 0.0005.
      {x87::from_parts(false, 0, 1ull << 63), 7, "  0.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fixed3(c.x, c.width), c.text);
  }
}

// The widest field a caller may ask for: the text of each form at its end, blanks before.
TEST(FormatFixed, WidestFieldsAreRightAligned) {
  const long double values[] = {0.0L,
                                -1478.059121L,
                                x87::from_parts(false, 0x4063, 1ull << 63),  // 2^100
                                x87::from_parts(true, 0x7ffe, ~0ull),        // exponential
                                x87::from_parts(true, 0x7fff, 1ull << 63),
                                x87::from_parts(false, 0x7fff, 3ull << 62)};
  for (long double x : values) {
    const std::string text = fixed3(x, 0);
    SCOPED_TRACE(text);
    EXPECT_EQ(fixed3(x, decimal::kMaxWidth),
              std::string(decimal::kMaxWidth - text.size(), ' ') + text);
  }
  char buf[decimal::kMaxWidth];
  EXPECT_EQ(std::string(buf, decimal::format_long(buf, INT32_MIN, decimal::kMaxWidth)),
            std::string(decimal::kMaxWidth - 11, ' ') + "-2147483648");
}

// The fixed-point field is defined by x87 operations: v*1000 rounded to extended, then
// frndint. fixed3_by_the_x87() does those operations on the hardware; the tests compare the
// printer's digits with them for many bit patterns below 10^15.
std::string fixed3_by_the_x87(bool negative, unsigned exp, std::uint64_t mant, int width) {
  const long double v = x87::from_parts(false, exp, mant & ~std::uint64_t{0xf});
  const long double scaled = x87::round_even(v * 1000.0L);
  const auto n = static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled));
  char decimals[4] = {static_cast<char>('0' + n / 100 % 10), static_cast<char>('0' + n / 10 % 10),
                      static_cast<char>('0' + n % 10), 0};
  std::string digits = negative ? "-" : "";
  digits.append(std::to_string(n / 1000)).append(".").append(decimals);
  const std::size_t blanks =
      digits.size() < static_cast<std::size_t>(width) ? width - digits.size() : 0;
  return std::string(blanks, ' ') + digits;
}

// Random patterns, ties and near-ties of the rounding to extended included.
TEST(FormatFixed, FixedPointMatchesTheExtendedOperations) {
  XorShift next{0x9e3779b97f4a7c15ull};
  int mismatches = 0;
  for (int k = 0; k < 400000 && mismatches < 5; ++k) {
    const std::uint64_t r = next();
    // Exponents from 2^-40 (prints 0.000) to just below 10^15 (0x4030 is 2^49).
    const auto exp = static_cast<unsigned>(0x3fd7 + r % (0x4031 - 0x3fd7));
    std::uint64_t mant = next() | (1ull << 63);
    if (k % 4 == 1) mant &= ~0x3ffull;                    // ties of the rounding to extended
    if (k % 4 == 2) mant = (mant & ~0xffffull) | 0x8000;  // and near them
    if (exp == 0x4030 && mant >= 0xe35fa931a0000000ull) continue;  // 10^15 and above
    const bool negative = (r >> 40) & 1;
    const int width = static_cast<int>((r >> 41) % 24);
    const std::string got = fixed3(x87::from_parts(negative, exp, mant), width);
    const std::string text = fixed3_by_the_x87(negative, exp, mant, width);
    if (got != text) {
      ++mismatches;
      ADD_FAILURE() << std::hex << "exp 0x" << exp << " mant 0x" << mant << std::dec << " width "
                    << width << ": \"" << got << "\", expected \"" << text << "\"";
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The values whose thousandths lie next to one half, where the two roundings can disagree
// with one rounding of the exact product: ties of frndint, and values that the rounding to
// extended moves onto, or across, one half. Each is the extended value nearest to
// (n + 1/2) / 1000 and its neighbours up to 2^11 units of the last place (the four lowest
// bits do not count), for n at every scale from 0 to 10^15.
TEST(FormatFixed, ThousandthsNextToOneHalf) {
  XorShift next{0x452821e638d01377ull};
  int mismatches = 0;
  for (int k = 0; k < 3000 && mismatches < 5; ++k) {
    const std::uint64_t scale = 1ull << (next() % 50);
    const std::uint64_t n = next() % scale;
    const x87::Bits half = x87::bits_of((static_cast<long double>(n) + 0.5L) / 1000.0L);
    for (int step = -64; step <= 64; ++step) {
      const std::int64_t units = step * (std::abs(step) <= 8 ? 16 : 512);
      const std::uint64_t mant = half.mant + static_cast<std::uint64_t>(units);
      if ((mant >> 63) == 0) continue;  // left the binade
      const bool negative = (k & 1) != 0;
      const std::string got = fixed3(x87::from_parts(negative, half.sign_exp, mant), 12);
      const std::string text = fixed3_by_the_x87(negative, half.sign_exp, mant, 12);
      if (got != text) {
        ++mismatches;
        ADD_FAILURE() << std::hex << "exp 0x" << half.sign_exp << " mant 0x" << mant << std::dec
                      << ": \"" << got << "\", expected \"" << text << "\"";
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(FormatLong, RightAlignedWithSign) {
  struct Case {
    std::int32_t v;
    const char* text;
  };
  const Case cases[] = {{0, "   0"},
                        {7, "   7"},
                        {-5, "  -5"},
                        {9999, "9999"},
                        {12345, "12345"},
                        {-999, "-999"},
                        {INT32_MAX, "2147483647"},
                        {INT32_MIN, "-2147483648"}};
  for (const Case& c : cases) {
    char buf[32];
    EXPECT_EQ(std::string(buf, decimal::format_long(buf, c.v, 4)), c.text);
  }
}

TEST(FormatRow, MinimumWidthsAndWideValues) {
  char buf[orbit_files::kMaxRowChars];
  std::string row(
      buf, orbit_files::format_row(buf, {0, 0.0L, 8.0L, 0.0L, 0.739L, 0.0L, 1478.059L, -0.0L}));
  EXPECT_EQ(row, support::kPlaneFirstRow);
  EXPECT_EQ(row.size(), 74u);

  // The longest row: every value in exponential form, the index at its widest.
  const long double big = x87::from_parts(true, 0x7ffe, ~0ull);
  row.assign(buf, orbit_files::format_row(buf, {INT32_MIN, big, big, big, big, big, big, big}));
  EXPECT_EQ(row.size(), 11u + 7u * 49u + 2u);
  EXPECT_LE(row.size(), orbit_files::kMaxRowChars);
}

// The row as the general writers make it, field by field.
std::string row_by_fields(std::int32_t index, const long double (&v)[7]) {
  char buf[64];
  std::string row(buf, decimal::format_long(buf, index, 4));
  for (int k = 0; k < 7; ++k) {
    row += ' ';
    row.append(buf, decimal::format_fixed3(buf, v[k], k < 3 ? 7 : 10));
  }
  return row + "\r\n";
}

// Rows are made in one pass when every field is usual, and field by field otherwise; both
// must give the same bytes. The values here sit at the edges of the one-pass path: integer
// parts at 9999 and 10000 after rounding, fields just filled and just widened (with and
// without a sign), zeros of both signs, subnormals, values too small to show, and indices
// on both sides of 10^4 and 10^8.
TEST(FormatRow, OnePassRowsEqualFieldByFieldRows) {
  const long double edges[] = {0.0L,       -0.0L,      0x1p-16445L, -0x1p-16400L, 0.0004999L,
                               -0.0005L,   0.0015L,    8.0L,        -8.0L,        99.9994L,
                               -99.9995L,  -99.9996L,  999.9994L,   999.9996L,    -999.999L,
                               9999.9994L, 9999.9996L, -9999.999L,  12345.678L,   0x1p48L,
                               0x1p49L,    1e15L,      -1e300L};
  const std::int32_t indices[] = {0, 9999, 10000, 99999999, 100000000, -1, INT32_MAX};
  char buf[orbit_files::kMaxRowChars];
  int k = 0;
  for (long double a : edges) {
    for (long double b : edges) {
      const long double v[7] = {a, b, -a, b, a, -b, a};
      const std::int32_t index = indices[k++ % 7];
      ASSERT_EQ(std::string(buf, orbit_files::format_row(
                                     buf, {index, v[0], v[1], v[2], v[3], v[4], v[5], v[6]})),
                row_by_fields(index, v))
          << "values " << static_cast<double>(a) << " and " << static_cast<double>(b);
    }
  }

  // And many random patterns with exponents from 2^-20 to 2^16, signs and indices at random.
  XorShift next{0x243f6a8885a308d3ull};
  for (int n = 0; n < 20000; ++n) {
    long double v[7];
    for (long double& x : v) {
      const std::uint64_t r = next();
      x = x87::from_parts((r & 1) != 0, static_cast<unsigned>(0x3feb + (r >> 1) % 37),
                          next() | (1ull << 63));
    }
    const auto index = static_cast<std::int32_t>(next() % 200000000) - 1000;
    ASSERT_EQ(std::string(buf, orbit_files::format_row(
                                   buf, {index, v[0], v[1], v[2], v[3], v[4], v[5], v[6]})),
              row_by_fields(index, v));
  }
}

}  // namespace
