// The software extended real: a table of hand-made cases for each operation (ties, carries,
// the edge of overflow, subnormals, NaNs, infinities, both zeros, the encodings the x87
// rejects), the faults of the trapping operations, and, on x86-64, every row checked
// against the x87 itself and a sweep of shaped random operands compared bit for bit.

#include "core/soft_extended.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "soft_operands.h"
#include "xorshift.h"
#if defined(__x86_64__)
#include "soft_differential.h"
#endif

namespace {

using soft::Extended;
using soft::Fault;
using soft::from_parts;

constexpr unsigned IE = soft::kInvalidFlag, ZE = soft::kDivideByZeroFlag, OE = soft::kOverflowFlag;

// An extended from its sign-and-exponent word and its significand, as the x87 stores them.
constexpr Extended E(std::uint16_t sign_exp, std::uint64_t mant) {
  return {mant, sign_exp};
}

constexpr Extended kOne = E(0x3fff, 0x8000000000000000);
constexpr Extended kTwo = E(0x4000, 0x8000000000000000);
constexpr Extended kHalf = E(0x3ffe, 0x8000000000000000);
constexpr Extended kZero = E(0x0000, 0);
constexpr Extended kNegZero = E(0x8000, 0);
constexpr Extended kInf = E(0x7fff, 0x8000000000000000);
constexpr Extended kNegInf = E(0xffff, 0x8000000000000000);
constexpr Extended kLargest = E(0x7ffe, 0xffffffffffffffff);
constexpr Extended kLeastNormal = E(0x0001, 0x8000000000000000);
constexpr Extended kIndefinite = E(0xffff, 0xc000000000000000);

std::string hex(Extended x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%016llx", x.sign_exp,
                static_cast<unsigned long long>(x.mant));
  return text;
}

enum class Op { kAdd, kSub, kMul, kDiv };

Extended apply(Op op, Extended a, Extended b, unsigned& flags) {
  switch (op) {
    case Op::kAdd:
      return soft::masked::add(a, b, flags);
    case Op::kSub:
      return soft::masked::sub(a, b, flags);
    case Op::kMul:
      return soft::masked::mul(a, b, flags);
    case Op::kDiv:
      break;
  }
  return soft::masked::div(a, b, flags);
}

struct BinaryCase {
  const char* what;
  Op op;
  Extended a, b, result;
  unsigned flags;
};

const BinaryCase kBinaryCases[] = {
    // Ties at the 64th bit: 1 + 2^-64 is half way to the next number and stays on the even
    // 1; one unit up the even neighbour is above; all ones carry into the exponent.
    {"tie stays even", Op::kAdd, kOne, E(0x3fbf, 1ull << 63), kOne, 0},
    {"tie goes up to even", Op::kAdd, E(0x3fff, 0x8000000000000001), E(0x3fbf, 1ull << 63),
     E(0x3fff, 0x8000000000000002), 0},
    {"tie carries into the exponent", Op::kAdd, E(0x3fff, 0xffffffffffffffff),
     E(0x3fbf, 1ull << 63), kTwo, 0},
    // A bit beyond the tie decides it: just above one half rounds up.
    {"above the tie", Op::kAdd, kOne, E(0x3fbf, 0x8000000000000001), E(0x3fff, 0x8000000000000001),
     0},
    // A far smaller operand only counts as a sticky bit.
    {"far below the last bit", Op::kAdd, kOne, E(0x3f00, 0xc000000000000000), kOne, 0},
    // Cancellation: the difference is exact however many leading bits cancel.
    {"cancellation is exact", Op::kSub, kOne, E(0x3ffe, 0xffffffffffffffff), E(0x3fbf, 1ull << 63),
     0},
    {"x - x is +0", Op::kSub, E(0x3fff, 0x8000000000000001), E(0x3fff, 0x8000000000000001), kZero,
     0},
    {"-x + x is +0", Op::kAdd, E(0xbfff, 0x8000000000000001), E(0x3fff, 0x8000000000000001), kZero,
     0},
    // Zeros: only -0 + -0 is -0 when rounding to nearest.
    {"-0 + -0", Op::kAdd, kNegZero, kNegZero, kNegZero, 0},
    {"-0 + +0", Op::kAdd, kNegZero, kZero, kZero, 0},
    {"-0 - +0", Op::kSub, kNegZero, kZero, kNegZero, 0},
    {"0 * -1 is -0", Op::kMul, kZero, E(0xbfff, 1ull << 63), kNegZero, 0},
    // Overflow: the masked response is infinity; a tie above the largest number overflows,
    // anything just below the tie rounds back to it.
    {"largest * 2 overflows", Op::kMul, kLargest, kTwo, kInf, OE},
    {"-largest * 2 overflows", Op::kMul, E(0xfffe, ~0ull), kTwo, kNegInf, OE},
    {"largest + half a unit overflows", Op::kAdd, kLargest, E(0x7fbe, 1ull << 63), kInf, OE},
    {"largest + less than half a unit", Op::kAdd, kLargest, E(0x7fbd, ~0ull), kLargest, 0},
    {"2 / 2^-16383 overflows", Op::kDiv, kTwo, E(0x0000, 0x4000000000000000), kInf, OE},
    // Gradual underflow: results below 2^-16382 keep fewer bits, rounded once, ties to even.
    {"least normal / 2 is subnormal", Op::kMul, kLeastNormal, kHalf, E(0x0000, 0x4000000000000000),
     0},
    {"subnormal tie stays even", Op::kMul, E(0x0001, 0x8000000000000001), kHalf,
     E(0x0000, 0x4000000000000000), 0},
    {"subnormal tie goes up", Op::kMul, E(0x0001, 0x8000000000000003), kHalf,
     E(0x0000, 0x4000000000000002), 0},
    {"subnormals add up to the least normal", Op::kAdd, E(0x0000, 0x7fffffffffffffff), E(0x0000, 1),
     kLeastNormal, 0},
    {"half the least subnormal is 0", Op::kMul, kLeastNormal, E(0x3fbf, 1ull << 63), kZero, 0},
    {"just above half the least subnormal", Op::kMul, kLeastNormal, E(0x3fbf, 0x8000000000000001),
     E(0x0000, 1), 0},
    {"least subnormal / 2 ties to 0", Op::kDiv, E(0x0000, 1), kTwo, kZero, 0},
    {"1 / largest is subnormal", Op::kDiv, kOne, kLargest, E(0x0000, 0x2000000000000000), 0},
    {"subnormal * large is normal", Op::kMul, E(0x0000, 3), E(0x7ffe, 1ull << 63),
     E(0x3fc2, 0xc000000000000000), 0},
    // Pseudo-subnormals (exponent 0, integer bit set) are operands of the value they encode.
    {"pseudo-subnormals", Op::kAdd, E(0x0000, 1ull << 63), E(0x0000, 1ull << 63),
     E(0x0002, 1ull << 63), 0},
    {"pseudo-subnormal + 0", Op::kAdd, E(0x0000, 1ull << 63), kZero, kLeastNormal, 0},
    // Unnormals, pseudo-infinities and pseudo-NaNs are invalid operands, even beside a NaN.
    {"unnormal", Op::kAdd, E(0x3fff, 0x4000000000000000), kOne, kIndefinite, IE},
    {"pseudo-infinity", Op::kMul, E(0x7fff, 0), kOne, kIndefinite, IE},
    {"pseudo-NaN beside a NaN", Op::kAdd, E(0x7fff, 0xc000000000000005),
     E(0x7fff, 0x4000000000000000), kIndefinite, IE},
    // NaNs: the quiet one of a quiet and a signaling; else the larger significand; equal
    // significands give the positive one. A signaling NaN is invalid and comes out quiet.
    {"quiet beats a larger signaling", Op::kAdd, E(0x7fff, 0xbfffffffffffffff),
     E(0xffff, 0xc000000000000000), E(0xffff, 0xc000000000000000), IE},
    {"larger significand", Op::kMul, E(0x7fff, 0xc000000000000001), E(0xffff, 0xc000000000000002),
     E(0xffff, 0xc000000000000002), 0},
    {"equal significands", Op::kSub, E(0xffff, 0xc000000000000001), E(0x7fff, 0xc000000000000001),
     E(0x7fff, 0xc000000000000001), 0},
    {"two signaling", Op::kDiv, E(0xffff, 0x8000000000000002), E(0x7fff, 0x8000000000000001),
     E(0xffff, 0xc000000000000002), IE},
    {"signaling and a number", Op::kAdd, kOne, E(0x7fff, 0x8000000000000001),
     E(0x7fff, 0xc000000000000001), IE},
    {"the NaN's sign is kept by subtraction", Op::kSub, kOne, E(0x7fff, 0xc000000000000000),
     E(0x7fff, 0xc000000000000000), 0},
    // Infinities.
    {"inf - inf", Op::kSub, kInf, kInf, kIndefinite, IE},
    {"inf + -inf", Op::kAdd, kInf, kNegInf, kIndefinite, IE},
    {"inf + inf", Op::kAdd, kInf, kInf, kInf, 0},
    {"1 - inf", Op::kSub, kOne, kInf, kNegInf, 0},
    {"inf * 0", Op::kMul, kInf, kNegZero, kIndefinite, IE},
    {"inf / inf", Op::kDiv, kInf, kNegInf, kIndefinite, IE},
    {"1 / inf is 0", Op::kDiv, kOne, kNegInf, kNegZero, 0},
    {"inf / 0 is exact", Op::kDiv, kNegInf, kZero, kNegInf, 0},
    // Division: by zero is its own fault, 0 / 0 is invalid.
    {"1 / -0", Op::kDiv, kOne, kNegZero, kNegInf, ZE},
    {"subnormal / 0", Op::kDiv, E(0x0000, 1), kZero, kInf, ZE},
    {"0 / 0", Op::kDiv, kZero, kZero, kIndefinite, IE},
    {"1 / 3 rounds up", Op::kDiv, kOne, E(0x4000, 0xc000000000000000),
     E(0x3ffd, 0xaaaaaaaaaaaaaaab), 0},
    {"2 / 3 rounds up", Op::kDiv, kTwo, E(0x4000, 0xc000000000000000),
     E(0x3ffe, 0xaaaaaaaaaaaaaaab), 0},
    {"exact quotient", Op::kDiv, E(0x4002, 0xa000000000000000), kTwo, E(0x4001, 0xa000000000000000),
     0},
    // The product's carry: (2 - 2^-63)^2 rounds to 4 - 2^-61.
    {"full product", Op::kMul, E(0x3fff, ~0ull), E(0x3fff, ~0ull), E(0x4000, 0xfffffffffffffffe),
     0},
    // Both sides of each choice the short ways make without a jump: which operand is the
    // larger (by significand when the exponents are equal), the carry of a sum, a difference
    // moved up by one place, a product below 2^127 or not, a quotient below one or not.
    {"equal exponents, the second larger", Op::kSub, E(0x3fff, 0x8000000000000001),
     E(0x3fff, 0xc000000000000000), E(0xbffd, 0xfffffffffffffffc), 0},
    {"equal exponents, opposite signs, the second larger", Op::kAdd, E(0x3fff, 0x8000000000000001),
     E(0xbfff, 0xc000000000000000), E(0xbffd, 0xfffffffffffffffc), 0},
    {"one place cancelled, its rest moved up", Op::kSub, E(0x3fff, 0xc000000000000000),
     E(0x3ffe, 0x8000000000000001), E(0x3ffe, 0xffffffffffffffff), 0},
    {"one place cancelled, 63 places apart", Op::kSub, E(0x4000, 0x8000000000000000),
     E(0x3fc1, 0x8000000000000001), E(0x3fff, 0xfffffffffffffffe), 0},
    {"carry out of the sum, its last bit a tie", Op::kAdd, E(0x3fff, 0xffffffffffffffff),
     E(0x3fff, 0x8000000000000000), E(0x4000, 0xc000000000000000), 0},
    {"carry out of the sum, sticky bits below", Op::kAdd, E(0x3fff, 0xffffffffffffffff),
     E(0x3ffe, 0x8000000000000003), E(0x4000, 0xa000000000000000), 0},
    {"product below 2^127 moved up", Op::kMul, E(0x3fff, 0x8000000000000001),
     E(0x3fff, 0x8000000000000001), E(0x3fff, 0x8000000000000002), 0},
    {"product at 2^127, rounded down", Op::kMul, E(0x3fff, 0xc000000000000000),
     E(0x3fff, 0xaaaaaaaaaaaaaaab), E(0x4000, 0x8000000000000000), 0},
    {"quotient above one rounds up", Op::kDiv, E(0x4000, 0xc000000000000000),
     E(0x3fff, 0xa000000000000000), E(0x4000, 0x999999999999999a), 0},
    {"quotient above one, exact", Op::kDiv, E(0x3fff, 0xffffffffffffffff),
     E(0x3fff, 0xc000000000000000), E(0x3fff, 0xaaaaaaaaaaaaaaaa), 0},
    {"quotient below one rounds down", Op::kDiv, E(0x3fff, 0x8000000000000000),
     E(0x3fff, 0xe000000000000000), E(0x3ffe, 0x9249249249249249), 0},
};

// The program's square root: the argument rounded to double, the root rounded to 64 bits.
struct UnaryCase {
  const char* what;
  Extended x, result;
  unsigned flags;
};

Extended soft_dsqrt(Extended x, unsigned& flags) {
  return soft::masked::dsqrt(x, flags);
}

const UnaryCase kDsqrtCases[] = {
    {"root of 2", kTwo, E(0x3fff, 0xb504f333f9de6484), 0},
    {"2 + 2^-60 is 2 as a double", E(0x4000, 0x8000000000000008), E(0x3fff, 0xb504f333f9de6484), 0},
    {"exact root", E(0x4001, 0x8000000000000000), kTwo, 0},
    {"the largest double", E(0x43fe, 0xfffffffffffffbff), E(0x41fe, 0xfffffffffffffc00), 0},
    {"a tie above the largest double overflows", E(0x43fe, 0xfffffffffffffc00), kInf, OE},
    {"beyond the double range", E(0x5000, 1ull << 63), kInf, OE},
    {"-0", kNegZero, kNegZero, 0},
    {"negative", E(0xbfff, 1ull << 63), kIndefinite, IE},
    {"-inf", kNegInf, kIndefinite, IE},
    {"+inf", kInf, kInf, 0},
    {"least subnormal double", E(0x3bcd, 1ull << 63), E(0x3de6, 1ull << 63), 0},
    {"half of it ties to 0", E(0x3bcc, 1ull << 63), kZero, 0},
    {"just above half of it", E(0x3bcc, 0x8000000000000001), E(0x3de6, 1ull << 63), 0},
    {"extended subnormal", E(0x0000, 1), kZero, 0},
    {"signaling NaN", E(0x7fff, 0xa000000000000000), E(0x7fff, 0xe000000000000000), IE},
    {"quiet NaN loses its low bits", E(0xffff, 0xc0000000000007ff), E(0xffff, 0xc000000000000000),
     0},
    {"unnormal", E(0x4000, 0x4000000000000000), kIndefinite, IE},
};

const UnaryCase kRoundEvenCases[] = {
    {"one half to 0", kHalf, kZero, 0},
    {"-1/2 to -0", E(0xbffe, 1ull << 63), kNegZero, 0},
    {"3/2 to 2", E(0x3fff, 0xc000000000000000), kTwo, 0},
    {"5/2 to 2", E(0x4000, 0xa000000000000000), kTwo, 0},
    {"-5/2 to -2", E(0xc000, 0xa000000000000000), E(0xc000, 1ull << 63), 0},
    {"just above one half", E(0x3ffe, 0x8000000000000001), kOne, 0},
    {"below one half", E(0x3ffd, ~0ull), kZero, 0},
    {"2^63 - 1/2 carries", E(0x403d, ~0ull), E(0x403e, 1ull << 63), 0},
    {"2^70 has no fraction", E(0x4045, 0x8000000000000001), E(0x4045, 0x8000000000000001), 0},
    {"subnormal", E(0x8000, 5), kNegZero, 0},
    {"infinity", kNegInf, kNegInf, 0},
    {"signaling NaN", E(0x7fff, 0x8000000000000001), E(0x7fff, 0xc000000000000001), IE},
    {"pseudo-NaN", E(0x7fff, 0x0000000000000001), kIndefinite, IE},
};

TEST(SoftExtended, BinaryOperations) {
  for (const BinaryCase& c : kBinaryCases) {
    unsigned flags = 0;
    const Extended r = apply(c.op, c.a, c.b, flags);
    EXPECT_TRUE(same_bits(r, c.result) && flags == c.flags)
        << c.what << ": " << hex(r) << " flags " << flags << ", want " << hex(c.result) << " flags "
        << c.flags;
  }
}

TEST(SoftExtended, SquareRootOfTheDouble) {
  for (const UnaryCase& c : kDsqrtCases) {
    unsigned flags = 0;
    const Extended r = soft_dsqrt(c.x, flags);
    EXPECT_TRUE(same_bits(r, c.result) && flags == c.flags)
        << c.what << ": " << hex(r) << " flags " << flags << ", want " << hex(c.result);
  }
}

// The root of a double's fast rounding decision, from the integer Newton correction, within
// a window of 2^-37 (the default is 2^-28) against the exact way, which the tests take with a
// margin of 1/2: the correction's error stays below 2^-39 at both ends of the significand's
// range, for both parities, and in between.
TEST(SoftExtended, RootOfADoubleCorrectionWithinItsBound) {
  support::XorShift next{0x2545f4914f6cdd1dull};
  for (int k = 0; k < 300000; ++k) {
    const std::uint64_t r = next();
    const std::uint64_t low = r & 0xffff;
    const std::uint64_t m = k % 3 == 0   ? (1ull << 52) + low
                            : k % 3 == 1 ? (1ull << 53) - 1 - low
                                         : r >> 11 | 1ull << 52;
    const int u = (k >> 1) & 1;
    const Extended tight = soft::masked::sqrt53(m, u, 0x1p-37);
    const Extended exact = soft::masked::sqrt53(m, u, 0.5);
    ASSERT_TRUE(same_bits(tight, exact))
        << std::hex << m << " 2^" << u << ": " << hex(tight) << " against " << hex(exact);
  }
}

TEST(SoftExtended, RoundToIntegerTiesToEven) {
  for (const UnaryCase& c : kRoundEvenCases) {
    unsigned flags = 0;
    const Extended r = soft::masked::round_even(c.x, flags);
    EXPECT_TRUE(same_bits(r, c.result) && flags == c.flags)
        << c.what << ": " << hex(r) << " flags " << flags << ", want " << hex(c.result);
  }
}

TEST(SoftExtended, RoundingToDouble) {
  const struct {
    const char* what;
    Extended x;
    std::uint64_t bits;
    unsigned flags;
  } cases[] = {
      {"1/3", E(0x3ffd, 0xaaaaaaaaaaaaaaab), 0x3fd5555555555555, 0},
      {"tie to even, down", E(0x3fff, 0x8000000000000400), 0x3ff0000000000000, 0},
      {"tie to even, up", E(0x3fff, 0x8000000000000c00), 0x3ff0000000000002, 0},
      {"largest double", E(0x43fe, 0xfffffffffffffbff), 0x7fefffffffffffff, 0},
      {"rounds past the largest double", E(0x43fe, 0xfffffffffffffc00), 0x7ff0000000000000, OE},
      {"-2^1024", E(0xc3ff, 1ull << 63), 0xfff0000000000000, OE},
      {"2^-1023 is subnormal", E(0x3c00, 1ull << 63), 0x0008000000000000, 0},
      {"subnormal rounds to the least normal", E(0x3c00, ~0ull), 0x0010000000000000, 0},
      {"half the least subnormal ties to 0", E(0xbbcc, 1ull << 63), 0x8000000000000000, 0},
      {"extended subnormal", E(0x0000, ~0ull >> 1), 0, 0},
      {"-0", kNegZero, 0x8000000000000000, 0},
      {"quiet NaN", E(0x7fff, 0xc000000000000800), 0x7ff8000000000001, 0},
      {"signaling NaN made quiet", E(0xffff, 0x8000000000000800), 0xfff8000000000001, IE},
      {"pseudo-infinity", E(0x7fff, 0), 0xfff8000000000000, IE},
  };
  for (const auto& c : cases) {
    unsigned flags = 0;
    const std::uint64_t d = soft::masked::to_double_bits(c.x, flags);
    EXPECT_TRUE(d == c.bits && flags == c.flags)
        << c.what << ": " << std::hex << d << " flags " << flags << ", want " << c.bits;
  }
}

TEST(SoftExtended, ConversionsToAndFromIntegers) {
  const struct {
    Extended x;
    std::int64_t n;
    unsigned flags;
  } to_int[] = {
      {E(0xbfff, 0xf333333333333333), -1, 0},                   // -1.9 truncates to -1
      {E(0x403a, 0xde0b6b3a76400000), 1000000000000000000, 0},  // 10^18 exactly
      {E(0xc03e, 1ull << 63), INT64_MIN, 0},                    // -2^63 fits
      {E(0x403e, 1ull << 63), INT64_MIN, IE},                   // 2^63 does not
      {kInf, INT64_MIN, IE},
      {E(0x7fff, 0xc000000000000000), INT64_MIN, IE},
      {kNegZero, 0, 0},
  };
  for (const auto& c : to_int) {
    unsigned flags = 0;
    EXPECT_EQ(soft::masked::to_int64(c.x, flags), c.n) << hex(c.x);
    EXPECT_EQ(flags, c.flags) << hex(c.x);
  }
  EXPECT_TRUE(same_bits(soft::from_uint64(387200), E(0x4011, 0xbd10000000000000)));
  EXPECT_TRUE(same_bits(soft::from_uint64(~0ull), E(0x403e, ~0ull)));
  EXPECT_TRUE(same_bits(soft::from_uint64(1, true), E(0xbfff, 1ull << 63)));
  EXPECT_TRUE(same_bits(soft::from_uint64(1ull << 63, true), E(0xc03e, 1ull << 63)));
  EXPECT_TRUE(same_bits(soft::from_uint64(0), kZero));
  // The model's a and h: doubles widened, their significands ending in eleven zero bits.
  static_assert(same_bits(soft::from_double(3.3), E(0x4000, 0xd333333333333000)));
  static_assert(same_bits(soft::from_double(0.325), E(0x3ffd, 0xa666666666666800)));
  // A subnormal double widens to a normal extended.
  static_assert(same_bits(soft::widen_double_bits(1), E(0x3bcd, 1ull << 63)));
  static_assert(same_bits(soft::widen_double_bits(0x8000000000000000), kNegZero));
}

TEST(SoftExtended, Comparisons) {
  const Extended qnan = E(0x7fff, 0xc000000000000000), snan = E(0x7fff, 0x8000000000000001);
  const struct {
    Extended a, b;
    bool less, equal;
    unsigned less_flags, equal_flags;
  } cases[] = {
      {kOne, kTwo, true, false, 0, 0},
      {kTwo, kOne, false, false, 0, 0},
      {kNegZero, kZero, false, true, 0, 0},  // the zeros are equal
      {E(0xbfff, 1ull << 63), kNegZero, true, false, 0, 0},
      {E(0xc000, 1ull << 63), E(0xbfff, 1ull << 63), true, false, 0, 0},  // -2 < -1
      {E(0x0000, 1ull << 63), kLeastNormal, false, true, 0, 0},  // a pseudo-subnormal's value
      {E(0x0000, 5), E(0x0000, 6), true, false, 0, 0},
      {kNegInf, kLargest, true, false, 0, 0},
      {qnan, qnan, false, false, IE, 0},  // < is signaling, == only for signaling NaNs
      {qnan, kOne, false, false, IE, 0},
      {snan, kOne, false, false, IE, IE},
      {E(0x3fff, 0x4000000000000000), kOne, false, false, IE, IE},  // unnormal
  };
  for (const auto& c : cases) {
    unsigned lf = 0, ef = 0;
    EXPECT_EQ(soft::masked::less(c.a, c.b, lf), c.less) << hex(c.a) << " < " << hex(c.b);
    EXPECT_EQ(soft::masked::equal(c.a, c.b, ef), c.equal) << hex(c.a) << " == " << hex(c.b);
    EXPECT_EQ(lf, c.less_flags) << hex(c.a) << " < " << hex(c.b);
    EXPECT_EQ(ef, c.equal_flags) << hex(c.a) << " == " << hex(c.b);
  }
}

TEST(SoftExtended, NegationOnlyChangesTheSignBit) {
  for (const Extended x : {kZero, kOne, E(0x7fff, 0x8000000000000001), E(0x3fff, 5), kIndefinite})
    EXPECT_TRUE(same_bits(-x, E(static_cast<std::uint16_t>(x.sign_exp ^ 0x8000), x.mant)));
}

// The next two operands of a sweep: 22 bytes from xorshift64, shaped as the fuzz target
// shapes its input.
std::pair<Extended, Extended> shaped_pair(support::XorShift& next) {
  unsigned char raw[22];
  for (unsigned char& byte : raw) byte = static_cast<unsigned char>(next() >> 29);
  const Extended a = soft_check::shaped(raw[0], raw + 2, nullptr);
  return {a, soft_check::shaped(raw[1], raw + 12, &a)};
}

// The sweep's operands (as below, where on x86-64 every result is compared with the x87),
// every masked operation on them, results and flags folded into one FNV-1a digest. The
// digest is the one the x87 gives, so a machine whose soft results differ anywhere, through
// its compiler, its 128-bit division or its double square root, fails here.
TEST(SoftExtended, DigestOfTheSweepIsTheX87s) {
  std::uint64_t digest = 0xcbf29ce484222325ull;
  auto fold = [&digest](std::uint64_t v) {
    for (int k = 0; k < 8; ++k, v >>= 8) digest = (digest ^ (v & 0xff)) * 0x100000001b3ull;
  };
  auto fold_x = [&fold](Extended x, unsigned flags) {
    fold(x.mant);
    fold(static_cast<std::uint64_t>(x.sign_exp) << 8 | flags);
  };
  support::XorShift next{0x2545f4914f6cdd1dull};  // the sweep's operands
  for (int k = 0; k < 200000; ++k) {
    const auto [a, b] = shaped_pair(next);
    for (int order = 0; order < 2; ++order) {
      const Extended x = order == 0 ? a : b, y = order == 0 ? b : a;
      for (Op op : {Op::kAdd, Op::kSub, Op::kMul, Op::kDiv}) {
        unsigned flags = 0;
        const Extended r = apply(op, x, y, flags);
        fold_x(r, flags);
      }
      // Each result is formed before its flags are read.
      unsigned flags = 0;
      const Extended root = soft::masked::sqrt(x, flags);
      fold_x(root, flags);
      flags = 0;
      const Extended droot = soft::masked::dsqrt(x, flags);
      fold_x(droot, flags);
      flags = 0;
      const Extended whole = soft::masked::round_even(x, flags);
      fold_x(whole, flags);
      flags = 0;
      const std::uint64_t d = soft::masked::to_double_bits(x, flags);
      fold(d ^ flags);
      flags = 0;
      const auto n = static_cast<std::uint64_t>(soft::masked::to_int64(x, flags));
      fold(n ^ flags);
      flags = 0;
      const bool less = soft::masked::less(x, y, flags);
      const bool equal = soft::masked::equal(x, y, flags);
      fold(static_cast<std::uint64_t>(less) | static_cast<std::uint64_t>(equal) << 1 | flags << 2);
    }
  }
  EXPECT_EQ(digest, 0x20a438f971c3ae3bull) << std::hex << digest;
}

// ---- the trapping operations ----

struct Faulted {
  Fault fault;
};

[[noreturn]] void throw_fault(Fault f) {
  throw Faulted{f};
}

class SoftFaults : public testing::Test {
 protected:
  void SetUp() override { soft::set_fault_handler(throw_fault); }
  void TearDown() override { soft::set_fault_handler(nullptr); }

  template <class F>
  static std::string outcome(F f) {
    try {
      f();
      return "no fault";
    } catch (const Faulted& e) {
      switch (e.fault) {
        case Fault::kDivideByZero:
          return "divide by zero";
        case Fault::kOverflow:
          return "overflow";
        case Fault::kInvalid:
          return "invalid";
      }
    }
    return "?";
  }
};

TEST_F(SoftFaults, TheFaultingOperationStops) {
  EXPECT_EQ(outcome([] { (void)(kOne / kZero); }), "divide by zero");
  EXPECT_EQ(outcome([] { (void)(kLargest * kTwo); }), "overflow");
  EXPECT_EQ(outcome([] { (void)(kLargest + kLargest); }), "overflow");
  EXPECT_EQ(outcome([] { (void)(kInf - kInf); }), "invalid");
  EXPECT_EQ(outcome([] { (void)(kZero / kZero); }), "invalid");
  EXPECT_EQ(outcome([] { (void)(E(0x3fff, 0x4000000000000000) * kOne); }), "invalid");
  EXPECT_EQ(outcome([] { (void)(kOne + E(0x7fff, 0x8000000000000001)); }), "invalid");
  EXPECT_EQ(outcome([] { (void)soft::round_even(E(0x7fff, 0x8000000000000001)); }), "invalid");
  EXPECT_EQ(outcome([] { (void)soft::to_int64(kInf); }), "invalid");
  EXPECT_EQ(outcome([] { (void)(E(0x7fff, 0xc000000000000000) < kOne); }), "invalid");
  // The root's argument overflows as a double before any root is taken: -2^2000 stops with
  // overflow, not with the root of a negative number.
  EXPECT_EQ(outcome([] { (void)soft::dsqrt(E(0xc7cf, 1ull << 63)); }), "overflow");
  EXPECT_EQ(outcome([] { (void)soft::dsqrt(E(0xbfff, 1ull << 63)); }), "invalid");
}

TEST_F(SoftFaults, UnderflowInexactAndQuietNaNsDoNotStop) {
  EXPECT_EQ(outcome([] { (void)(kLeastNormal * kHalf); }), "no fault");
  EXPECT_EQ(outcome([] { (void)(kOne / E(0x4000, 0xc000000000000000)); }), "no fault");
  EXPECT_EQ(outcome([] { (void)(kInf / kZero); }), "no fault");
  EXPECT_EQ(outcome([] { (void)(E(0x7fff, 0xc000000000000000) + kOne); }), "no fault");
  EXPECT_EQ(outcome([] { (void)(E(0x7fff, 0xc000000000000000) == kOne); }), "no fault");
  EXPECT_EQ(outcome([] { (void)soft::dsqrt(E(0x3bcc, 1ull << 63)); }), "no fault");
}

// Before the run sets its handler the faults are masked, as the x87's are before the run
// unmasks them: the masked results go on.
// The narrow ways of the wide multiply and divide (WebAssembly's) against U128's on every
// machine, wasm under node too: random operands, significands with their integer bit set,
// and the edges: all ones, powers of two, quotients just below 2^64 and the corrections.
TEST(SoftExtended, NarrowWaysAreU128s) {
  using soft::masked::U128;
  support::XorShift next{0xd1b54a32d192ed03ull};
  const std::uint64_t edges[] = {0,
                                 1,
                                 2,
                                 0xffffffffull,
                                 0x100000000ull,
                                 0x8000000000000000ull,
                                 0xffffffffffffffffull,
                                 0xfffffffffffffffeull,
                                 0x8000000000000001ull,
                                 0xffffffff00000000ull};
  auto check = [](std::uint64_t a, std::uint64_t b) {
    std::uint64_t high = 0;
    const std::uint64_t low = soft::masked::narrow::mul(a, b, high);
    ASSERT_TRUE((static_cast<U128>(high) << 64 | low) == static_cast<U128>(a) * b)
        << std::hex << a << " * " << b;
  };
  auto check_division = [](std::uint64_t high, std::uint64_t low, std::uint64_t d) {
    if (d < 1ull << 63 || high >= d) return;  // the narrow division's divisors
    const U128 n = static_cast<U128>(high) << 64 | low;
    std::uint64_t r = 0;
    const std::uint64_t q = soft::masked::narrow::divide(high, low, d, r);
    ASSERT_EQ(q, static_cast<std::uint64_t>(n / d)) << std::hex << high << ":" << low << " / " << d;
    ASSERT_EQ(r, static_cast<std::uint64_t>(n % d)) << std::hex << high << ":" << low << " / " << d;
  };
  for (const std::uint64_t a : edges) {
    for (const std::uint64_t b : edges) {
      check(a, b);
      for (const std::uint64_t c : edges) check_division(a, b, c);
    }
  }
  for (int k = 0; k < 300000; ++k) {
    const std::uint64_t a = next(), b = next(), c = next();
    check(a, b);
    check(a | 1ull << 63, b | 1ull << 63);
    check(a >> (k % 64), b);
    check_division(a % c, b, c);
    check_division(a % (c | 1ull << 63), b, c | 1ull << 63);  // a significand: the usual case
    check_division((c | 1ull << 63) - 1, b, c | 1ull << 63);  // the largest quotients
  }
}

#if defined(__x86_64__)
// The narrow ways of the wide multiply and divide, which wasm takes, give what unsigned
// __int128 gives: at the edges of the words, where a quotient digit's estimate is too large
// (a dividend just below the divisor times 2^64), and on words from xorshift64.
TEST(SoftExtended, NarrowWaysAreTheWideOnes) {
  constexpr std::uint64_t kEdges[] = {0,
                                      1,
                                      2,
                                      0xffffffffull,
                                      0x100000000ull,
                                      0x7fffffffffffffffull,
                                      0x8000000000000000ull,
                                      0x8000000000000001ull,
                                      0x80000000ffffffffull,
                                      0xfffffffe00000000ull,
                                      0xffffffff00000001ull,
                                      0xfffffffffffffffeull,
                                      0xffffffffffffffffull};
  for (std::uint64_t a : kEdges) {
    for (std::uint64_t b : kEdges) EXPECT_EQ(soft_check::compare_narrow(a, b), "") << a << " " << b;
  }
  support::XorShift next{0x9e3779b97f4a7c15ull};
  for (int k = 0; k < 200000; ++k) {
    const std::uint64_t a = next(), b = next();
    ASSERT_EQ(soft_check::compare_narrow(a, b), "") << std::hex << a << " " << b;
    // The dividend's high word close under the divisor, the low word near its ends.
    const std::uint64_t d = b | 1ull << 63;
    ASSERT_EQ(soft_check::compare_narrow(d - (a & 0xff), d), "") << std::hex << a << " " << b;
  }
}
#endif

TEST(SoftExtended, WithoutAHandlerTheFaultsAreMasked) {
  soft::set_fault_handler(nullptr);
  EXPECT_TRUE(same_bits(kOne / kNegZero, kNegInf));
  EXPECT_TRUE(same_bits(kLargest * kTwo, kInf));
  EXPECT_TRUE(same_bits(kInf - kInf, kIndefinite));
  EXPECT_TRUE(same_bits(soft::dsqrt(E(0xc7cf, 1ull << 63)), kIndefinite));  // -inf's root
}

#if defined(__x86_64__)

// The table's rows are what the x87 gives: a wrong expectation fails here, not only a wrong
// implementation.
TEST(SoftAgainstX87, EveryRowOfTheTable) {
  using soft_check::BinaryOp;
  for (const BinaryCase& c : kBinaryCases) {
    const soft_check::HwResult hw = soft_check::hw_binary(static_cast<BinaryOp>(c.op), c.a, c.b);
    EXPECT_TRUE(same_bits(hw.value, c.result) && hw.flags == c.flags)
        << c.what << ": the x87 gives " << hex(hw.value) << " flags " << hw.flags;
  }
  for (const UnaryCase& c : kDsqrtCases) {
    const soft_check::HwResult hw = soft_check::hw_dsqrt(c.x);
    EXPECT_TRUE(same_bits(hw.value, c.result) && hw.flags == c.flags)
        << c.what << ": the x87 gives " << hex(hw.value) << " flags " << hw.flags;
  }
  for (const UnaryCase& c : kRoundEvenCases) {
    const soft_check::HwResult hw = soft_check::hw_round_even(c.x);
    EXPECT_TRUE(same_bits(hw.value, c.result) && hw.flags == c.flags)
        << c.what << ": the x87 gives " << hex(hw.value) << " flags " << hw.flags;
  }
}

// The root of a double: its fast rounding decision, and the exact way it takes when the root
// lies near a half between two 64-bit numbers (forced here by a margin of 1/2), against
// fstpl/fldl/fsqrt for random doubles of both exponent parities. The near cases themselves
// are too rare to find at random (about 2^-27), so both ways are checked everywhere.
TEST(SoftAgainstX87, RootOfADoubleBothWays) {
  support::XorShift next{0x853c49e6748fea9bull};
  // First the ends of the significand's range with both parities, then random doubles.
  constexpr std::uint64_t kEnds[4] = {1ull << 52, (1ull << 52) + 1, (1ull << 53) - 2,
                                      (1ull << 53) - 1};
  constexpr int kEndExponents[4] = {-1022, -1021, 1022, 1023};
  for (int k = -16; k < 200000; ++k) {
    const std::uint64_t r = next();
    const std::uint64_t m = k < 0 ? kEnds[(k + 16) % 4] : r >> 11 | 1ull << 52;
    const int u = k < 0 ? kEndExponents[(k + 16) / 4]
                        : static_cast<int>((r & 0x7ff) % 2046) - 1022;  // -1022 to 1023
    const Extended x = from_parts(false, static_cast<unsigned>(u + soft::kBias), m << 11);
    const soft_check::HwResult hw = soft_check::hw_dsqrt(x);
    const Extended fast = soft::masked::sqrt53(m, u), exact = soft::masked::sqrt53(m, u, 0.5);
    ASSERT_TRUE(same_bits(fast, hw.value) && same_bits(exact, hw.value))
        << hex(x) << ": x87 " << hex(hw.value) << ", fast " << hex(fast) << ", exact "
        << hex(exact);
  }
}

// Shaped random operands (the fuzz target's shaping), every operation compared with the x87.
TEST(SoftAgainstX87, SweepOfShapedOperands) {
  support::XorShift next{0x2545f4914f6cdd1dull};  // the same operands each run
  int mismatches = 0;
  for (int k = 0; k < 200000 && mismatches < 10; ++k) {
    const auto [a, b] = shaped_pair(next);
    const std::string mismatch = soft_check::compare_all(a, b);
    if (!mismatch.empty()) {
      ADD_FAILURE() << mismatch;
      ++mismatches;
    }
  }
}

#endif

}  // namespace
