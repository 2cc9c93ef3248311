// The x87 80-bit extended real in software, for machines without an x87 (and for x86-64
// built with TARNWEL_SOFT_EXTENDED): exactly the operations the program computes with, each
// giving the bits the x87 gives under its default control word (64-bit precision, round to
// nearest even). Division by zero, overflow and invalid operations call the fault handler
// at the operation that faults, where the x87 traps; underflow and inexact results do not.
#pragma once

#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/faults.h"

namespace soft {

// std::bit_cast, or the compiler's own where the library lacks it (libc++ 13, emscripten's).
template <class To, class From>
constexpr To bit_cast(const From& from) {
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(from);
#else
  static_assert(sizeof(To) == sizeof(From));
  return __builtin_bit_cast(To, from);
#endif
}

// The operators and the root of the double are inlined wherever they are used in wasm, where clang
// otherwise leaves the sum and the quotient as calls, each with its operands through memory.
#if defined(__wasm__)
#define TARNWEL_SOFT_OPERATOR [[gnu::always_inline]] inline
#else
#define TARNWEL_SOFT_OPERATOR inline
#endif

// ---- faults ----

using faults::Fault;

// Called at the faulting operation; it must not return (the run's stop, or a trap's jump).
// Until one is set, the faults are masked, as the x87's are until the run unmasks them: each
// operation delivers its masked result (infinity, or the default NaN) and goes on. The
// handler is the calling thread's, as the x87's control word is; set_fault_handler returns
// the one it replaces.
using FaultHandler = void (*)(Fault);
FaultHandler set_fault_handler(FaultHandler handler);

// The exception flags an operation raises, as the low bits of the x87 status word.
enum Flag : unsigned {
  kInvalidFlag = 0x01,
  kDivideByZeroFlag = 0x04,
  kOverflowFlag = 0x08,
};

// ---- the number ----

// The 80 bits: the 64-bit significand with its explicit integer bit (bit 63), then the sign
// (bit 15) and the 15-bit biased exponent. Made without a value, it is +0.
struct Extended {
  std::uint64_t mant = 0;
  std::uint16_t sign_exp = 0;

  constexpr Extended() = default;
  constexpr Extended(std::uint64_t m, std::uint16_t se) : mant(m), sign_exp(se) {}

#if defined(__x86_64__)
  // Where long double is this very format, the two convert into each other bit for bit, so
  // that code written for the x87 (the tests) can drive a core built on Extended. Arithmetic
  // that mixes the two is the x87's: the operators below take Extended on both sides only.
  Extended(long double x) {  // NOLINT: implicit by design
    std::memcpy(&mant, &x, 8);
    std::memcpy(&sign_exp, reinterpret_cast<const char*>(&x) + 8, 2);
  }
  operator long double() const {  // NOLINT: implicit by design
    long double x = 0;
    std::memcpy(&x, &mant, 8);
    std::memcpy(reinterpret_cast<char*>(&x) + 8, &sign_exp, 2);
    return x;
  }
#endif
};

// The operators' operand type: Extended itself, never a conversion to it.
template <class T>
concept IsExtended = std::same_as<T, Extended>;

template <IsExtended T>
constexpr bool same_bits(T x, T y) {
  return x.mant == y.mant && x.sign_exp == y.sign_exp;
}

inline constexpr int kBias = 16383;
inline constexpr std::uint64_t kIntegerBit = 1ull << 63;
inline constexpr std::uint64_t kQuietBit = 1ull << 62;

constexpr Extended from_parts(bool negative, unsigned biased_exp, std::uint64_t mant) {
  return {mant, static_cast<std::uint16_t>((negative ? 0x8000u : 0u) | biased_exp)};
}

// The default NaN of an invalid operation (the x87's "real indefinite").
inline constexpr Extended kIndefinite = from_parts(true, 0x7fff, kIntegerBit | kQuietBit);

// Exact conversions.
constexpr Extended from_uint64(std::uint64_t n, bool negative = false) {
  if (n == 0) return from_parts(negative, 0, 0);
  const int lz = std::countl_zero(n);
  return from_parts(negative, static_cast<unsigned>(kBias + 63 - lz), n << lz);
}
// The double with these bits, widened exactly. A signaling NaN comes in unchanged; fldl, as
// masked::from_double_bits, makes it quiet and raises invalid.
constexpr Extended widen_double_bits(std::uint64_t d) {
  const bool negative = (d >> 63) != 0;
  const unsigned e = static_cast<unsigned>(d >> 52) & 0x7ffu;
  const std::uint64_t frac = d & ((1ull << 52) - 1);
  if (e == 0x7ff) return from_parts(negative, 0x7fff, kIntegerBit | frac << 11);
  if (e != 0) return from_parts(negative, e - 1023u + kBias, kIntegerBit | frac << 11);
  if (frac == 0) return from_parts(negative, 0, 0);
  const int lz = std::countl_zero(frac);  // 12 or more
  return from_parts(negative, static_cast<unsigned>(kBias - 1022 + 11 - lz), frac << lz);
}
constexpr Extended from_double(double d) {
  return widen_double_bits(soft::bit_cast<std::uint64_t>(d));
}

// ---- the operations, with masked exceptions ----
//
// Each gives the result the x87 delivers with all exceptions masked, and ORs the flags it
// raises into flags. The trapping operations below are these plus the fault.

namespace masked {

__extension__ typedef unsigned __int128 U128;
__extension__ typedef __int128 I128;

// Out-of-line cases: any operand that is not a normal number.
Extended add_special(Extended a, Extended b, bool subtract, unsigned& flags);
Extended mul_special(Extended a, Extended b, unsigned& flags);
Extended div_special(Extended a, Extended b, unsigned& flags);
// The rounding of an exponent outside the normal range: overflow or gradual underflow.
Extended round_outside(bool negative, int E, std::uint64_t sig, std::uint64_t rest,
                       unsigned& flags);

inline bool is_normal(Extended x) {
  return (x.sign_exp & 0x7fffu) - 1u < 0x7ffeu && (x.mant >> 63) != 0;
}

// 1 when sig.rest rounds up to sig + 1: rest above one half, or one half with sig odd.
inline std::uint64_t rounds_up(std::uint64_t sig, std::uint64_t rest) {
  return rest > kIntegerBit - (sig & 1);
}

// sig.rest * 2^(E - kBias - 63), sig with its integer bit set and rest the 64 bits after it
// (any bits further down folded into its lowest bit), rounded to 64 bits, ties to even.
inline Extended round_pack(bool negative, int E, std::uint64_t sig, std::uint64_t rest,
                           unsigned& flags) {
  if (E < 1 || E >= 0x7fff) [[unlikely]]
    return round_outside(negative, E, sig, rest, flags);
  sig += rounds_up(sig, rest);
  if (sig == 0) [[unlikely]] {  // all ones rounded up: 2^64 is 2^63 one place up
    sig = kIntegerBit;
    if (++E == 0x7fff) return round_outside(negative, E, sig, 0, flags);
  }
  return from_parts(negative, static_cast<unsigned>(E), sig);
}

// ---- the wide multiply and divide ----
//
// The product of two words and the quotient of two words by one. Where the target has them
// (x86-64's mul and divq, aarch64's umulh), unsigned __int128 is those instructions; in wasm
// it is a call into the runtime's general 128-bit routines, and the narrow ways below are
// taken instead: the product from four 32 x 32-bit products, the quotient in two digits of
// base 2^32 (Knuth's division, each digit from a 64/32 estimate corrected at most twice).
// Both ways are always compiled, so that the tests and the differential fuzzer hold the
// narrow ones to the wide ones on any machine; TARNWEL_SOFT_NARROW takes them elsewhere too,
// and with TARNWEL_SOFT_PORTABLE also wasm's selects below (plain choices, which clang makes
// select instructions), so that the x87 checks all of wasm's way.
#if defined(__wasm__) || defined(TARNWEL_SOFT_NARROW)
#define TARNWEL_SOFT_NARROW_WAYS 1
#else
#define TARNWEL_SOFT_NARROW_WAYS 0
#endif
// A condition that goes either way from one operation to the next: for clang, a select.
#if defined(__clang__)
#define TARNWEL_SOFT_UNPREDICTABLE(c) __builtin_unpredictable(c)
#else
#define TARNWEL_SOFT_UNPREDICTABLE(c) (c)
#endif

namespace narrow {

// a * b: the low word, and the high word in high.
inline std::uint64_t mul(std::uint64_t a, std::uint64_t b, std::uint64_t& high) {
  constexpr std::uint64_t kLow = 0xffffffffu;
  const std::uint64_t a0 = a & kLow, a1 = a >> 32, b0 = b & kLow, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t middle = (p00 >> 32) + (p01 & kLow) + (p10 & kLow);  // below 3 * 2^32
  high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
  return middle << 32 | (p00 & kLow);
}

// The high word of x * y, x signed and y below 2^63: that of the words' unsigned product,
// less y when x is negative (its word stands for x + 2^64).
inline std::int64_t signed_high(std::int64_t x, std::uint64_t y) {
  std::uint64_t high;
  mul(static_cast<std::uint64_t>(x), y, high);
  return static_cast<std::int64_t>(high - (x < 0 ? y : 0));
}

// (high.low) / d and its remainder, for d >= 2^63 and high < d.
inline std::uint64_t divide(std::uint64_t high, std::uint64_t low, std::uint64_t d,
                            std::uint64_t& remainder) {
  constexpr std::uint64_t kBase = 1ull << 32, kLow = kBase - 1;
  const std::uint64_t d1 = d >> 32, d0 = d & kLow;  // d1 >= 2^31
  const std::uint64_t n1 = low >> 32, n0 = low & kLow;
  // The digit of (u.n) / d, u < d, from u / d1: never too small, at most two too large.
  auto digit = [&](std::uint64_t u, std::uint64_t n) {
    std::uint64_t q = u / d1, r = u - q * d1;
    while (q >= kBase || q * d0 > (r << 32 | n)) {
      --q;
      r += d1;
      if (r >= kBase) break;
    }
    return q;
  };
  const std::uint64_t q1 = digit(high, n1);
  const std::uint64_t u = (high << 32 | n1) - q1 * d;  // below d: exact in one word
  const std::uint64_t q0 = digit(u, n0);
  remainder = (u << 32 | n0) - q0 * d;
  return q1 << 32 | q0;
}

}  // namespace narrow

// a * b: the low word, and the high word in high.
inline std::uint64_t mul_words(std::uint64_t a, std::uint64_t b, std::uint64_t& high) {
#if TARNWEL_SOFT_NARROW_WAYS
  return narrow::mul(a, b, high);
#else
  const U128 p = static_cast<U128>(a) * b;
  high = static_cast<std::uint64_t>(p >> 64);
  return static_cast<std::uint64_t>(p);
#endif
}

inline int clz128(U128 v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(v));
}

// The sum of two finite values of signs sa, sb, significands ma, mb (zero, or with their
// integer bit, or subnormal) and exponents ea, eb (1 for a subnormal), not both zero.
inline Extended add_finite(bool sa, int ea, std::uint64_t ma, bool sb, int eb, std::uint64_t mb,
                           unsigned& flags) {
  if (ea < eb || (ea == eb && ma < mb)) {  // |a| >= |b| from here on
    std::swap(sa, sb);
    std::swap(ea, eb);
    std::swap(ma, mb);
  }
  // 63 bits below each significand: an alignment shift of d >= 2 loses no more than one bit
  // of the sum to cancellation, and one of d <= 63 loses nothing. Bits shifted further out
  // are folded into the lowest bit.
  const U128 X = static_cast<U128>(ma) << 63;
  U128 Y = static_cast<U128>(mb) << 63;
  const int d = ea - eb;
  if (d >= 127) {
    Y = mb != 0;
  } else if (d > 0) {
    const bool sticky = (Y & ((static_cast<U128>(1) << d) - 1)) != 0;
    Y = (Y >> d) | sticky;
  }
  U128 S;
  if (sa == sb) {
    S = X + Y;
  } else {
    S = X - Y;
    if (S == 0) return from_parts(false, 0, 0);  // x - x is +0 when rounding to nearest
  }
  const int lz = clz128(S);
  const U128 N = S << lz;
  return round_pack(sa, ea + 1 - lz, static_cast<std::uint64_t>(N >> 64),
                    static_cast<std::uint64_t>(N), flags);
}

// a + b, or a - b with subtract, by the general way: every operand.
Extended add_general(Extended a, Extended b, bool subtract, unsigned& flags);

// The product of two significands with their integer bits set, exponents ea, eb (which may
// lie below 1 for normalised subnormals).
inline Extended mul_finite(bool negative, int ea, std::uint64_t ma, int eb, std::uint64_t mb,
                           unsigned& flags) {
  std::uint64_t high;
  const std::uint64_t low = mul_words(ma, mb, high);  // [2^126, 2^128)
  const auto top = static_cast<int>(high >> 63);
  const U128 N = (static_cast<U128>(high) << 64 | low) << (1 - top);
  return round_pack(negative, ea + eb - kBias + top, static_cast<std::uint64_t>(N >> 64),
                    static_cast<std::uint64_t>(N), flags);
}

Extended mul_general(Extended a, Extended b, unsigned& flags);

// (high.low) / d and its remainder, for high < d: the quotient fits in 64 bits. Every
// caller's d has its top bit set, as the narrow way needs.
inline std::uint64_t divide_128_by_64(std::uint64_t high, std::uint64_t low, std::uint64_t d,
                                      std::uint64_t& remainder) {
#if TARNWEL_SOFT_NARROW_WAYS
  return narrow::divide(high, low, d, remainder);
#elif defined(__x86_64__)
  std::uint64_t q;
  asm("divq %4" : "=a"(q), "=d"(remainder) : "a"(low), "d"(high), "rm"(d) : "cc");
  return q;
#else
  const U128 n = static_cast<U128>(high) << 64 | low;
  const auto q = static_cast<std::uint64_t>(n / d);
  remainder = static_cast<std::uint64_t>(n - static_cast<U128>(q) * d);
  return q;
#endif
}

// The quotient of two significands with their integer bits set.
inline Extended div_finite(bool negative, int ea, std::uint64_t ma, int eb, std::uint64_t mb,
                           unsigned& flags) {
  // ma/mb lies in (1/2, 2): 64 quotient bits from ma * 2^63 or ma * 2^64.
  const bool below_one = ma < mb;
  const std::uint64_t high = below_one ? ma : ma >> 1;
  const std::uint64_t low = below_one ? 0 : ma << 63;
  std::uint64_t r;
  const std::uint64_t q = divide_128_by_64(high, low, mb, r);
  // What follows the quotient only needs to be told apart from zero and from one half: the
  // remainder stands for it (the half itself cannot occur, as mb has fewer than 64 factors
  // of 2, but is kept as a half).
  const std::uint64_t rest = r == 0        ? 0
                             : r < mb - r  ? 1
                             : r == mb - r ? kIntegerBit
                                           : kIntegerBit + 1;
  return round_pack(negative, ea - eb + kBias - below_one, q, rest, flags);
}

Extended div_general(Extended a, Extended b, unsigned& flags);

// fstpl: x rounded to double; the double's bits.
std::uint64_t to_double_bits(Extended x, unsigned& flags);
// fldl: the double widened, exactly; a signaling NaN is invalid and comes in quiet.
Extended from_double_bits(std::uint64_t d, unsigned& flags);
// fsqrt: the square root rounded to 64 bits.
Extended sqrt(Extended x, unsigned& flags);
// fstpl, fldl, fsqrt for what is not a positive normal number within the double range.
Extended dsqrt_general(Extended x, unsigned& flags);

// The root of m * 2^u, m a double's 53-bit significand (2^52 <= m < 2^53), rounded to 64
// bits. It is s + f, s = floor(sqrt(R)) for R = m * 2^(74 + odd) in [2^126, 2^128), times
// 2^(floor(u/2) - 63), and never f = 1/2. The root y of the double M = m * 2^odd lies in
// [2^26, 2^27), a whole Y = y * 2^26 of 53 bits, and s0 = Y * 2^11 comes within 2^10 of
// sqrt(R). The residual R - s0^2 = 2^22 (M * 2^52 - Y^2) is below 2^75, so its second factor
// fits in a word and is exact in 64-bit arithmetic; one Newton correction from it,
// c = 2^10 * residual / Y, gives sqrt(R) - s0 within 2^-44. It is made in integers as
// residual * P = c * 2^104, with P = 2^114 / Y to 2^-51 from y * (2^88 / M) (the division
// beside the root, not after it); the high word of the product plus one half holds
// floor(c + 1/2) above 40 bits of fraction, within 2^-39. That decides the rounding unless
// sqrt(R) lies within margin of a half: then the residual of the integer part decides it.
// (The tests set margin to 1/2 to take that way every time.)
TARNWEL_SOFT_OPERATOR Extended sqrt53(std::uint64_t m, int u, double margin = 0x1p-28) {
  const int odd = u & 1;
  const std::uint64_t M = m << odd;
  const double Md = static_cast<double>(static_cast<std::int64_t>(M));
  const double y = std::sqrt(Md);
  const double inverse = 0x1p88 / Md;
  const auto P = static_cast<std::int64_t>(y * inverse);  // (2^61, 2^62]
  const std::uint64_t Y = (soft::bit_cast<std::uint64_t>(y) & ((1ull << 52) - 1)) | 1ull << 52;
  // y is below 2^27 even for the largest M, 2^54 - 2, whose root lies under 2^27 - 2^-27.
  const auto residual = static_cast<std::int64_t>((M << 52) - Y * Y);  // |.| < 2^53
  constexpr std::uint64_t kFraction = (1ull << 40) - 1;
#if TARNWEL_SOFT_NARROW_WAYS
  const std::int64_t T = narrow::signed_high(residual, static_cast<std::uint64_t>(P)) + (1ll << 39);
#else
  const std::int64_t T =
      static_cast<std::int64_t>((static_cast<I128>(residual) * P) >> 64) + (1ll << 39);
#endif
  const auto window = static_cast<std::uint64_t>(margin * 0x1p40);
  const U128 R = static_cast<U128>(m) << (74 + odd);
  std::uint64_t n = (Y << 11) + static_cast<std::uint64_t>(T >> 40);  // s + f rounded
  if (((static_cast<std::uint64_t>(T) + window) & kFraction) <= 2 * window) [[unlikely]] {
    // Too close to call: s from the exact residual, then f > 1/2 when R > (s + 1/2)^2,
    // that is when R - s^2 > s.
    std::uint64_t s = n;
    I128 rem = static_cast<I128>(R - static_cast<U128>(s) * s);
    while (rem < 0) {  // R - (s-1)^2 = R - s^2 + 2s - 1
      rem += 2 * static_cast<I128>(s) - 1;
      --s;
    }
    while (rem > 2 * static_cast<I128>(s)) {  // (s+1)^2 <= R
      rem -= 2 * static_cast<I128>(s) + 1;
      ++s;
    }
    n = s + (rem > static_cast<I128>(s));
  }
  // s stays below 2^64 - 1 for any 53-bit m, so rounding up cannot carry.
  return from_parts(false, static_cast<unsigned>((u >> 1) + kBias), n);
}

// ---- the short ways ----
//
// Each computes an operation whose operands are normal numbers and whose result is one,
// needing neither the rounding of an exponent outside the normal range nor the carry of a
// significand of all ones: true with the result in r, which is then the general way's
// result, with no flag raised. False for anything else (r is then meaningless), and the
// general way decides. The masked operations and the trapping ones both try them first.

// The selects and shifts below in x86-64 instructions, or (elsewhere, and with
// TARNWEL_SOFT_PORTABLE, which lets the x87 check the portable way) in C++.
#if defined(__x86_64__) && !defined(TARNWEL_SOFT_PORTABLE)
#define TARNWEL_SOFT_X86_SELECTS 1
#else
#define TARNWEL_SOFT_X86_SELECTS 0
#endif

// c ? x : y where c comes from the data and a branch on it would go either way from one
// operation to the next: a select, not a jump (the compiler takes a jump for it unless told).
inline std::uint64_t pick(bool c, std::uint64_t x, std::uint64_t y) {
#if TARNWEL_SOFT_X86_SELECTS
  asm("test %k1, %k1\n\tcmovnz %2, %0" : "+r"(y) : "r"(static_cast<unsigned>(c)), "r"(x) : "cc");
  return y;
#elif TARNWEL_SOFT_NARROW_WAYS
  return TARNWEL_SOFT_UNPREDICTABLE(c) ? x : y;  // wasm's select
#else
  const std::uint64_t all = 0 - static_cast<std::uint64_t>(c);  // a mask: no jump either
  return (x & all) | (y & ~all);
#endif
}

// hi.lo moved up by s places, s 0 or 1 (a normalisation that goes either way).
inline void shift_up(std::uint64_t& hi, std::uint64_t& lo, unsigned s) {
#if TARNWEL_SOFT_X86_SELECTS
  asm("shld %%cl, %1, %0\n\tshl %%cl, %1" : "+r"(hi), "+r"(lo) : "c"(s) : "cc");
#else
  hi = hi << s | lo >> 63 >> (s ^ 1);
  lo <<= s;
#endif
}

// The operand of the larger magnitude first: (ea, ma) and (eb, mb) change places when a's
// magnitude, as (exponent, significand), is below b's, and sa becomes the sign of the larger
// (the sum's sign; whether the two signs differ does not depend on the order).
inline void larger_first(unsigned& ea, std::uint64_t& ma, unsigned& sa, unsigned& eb,
                         std::uint64_t& mb, unsigned sb) {
#if TARNWEL_SOFT_X86_SELECTS
  unsigned t;
  std::uint64_t u;
  asm("cmp %[mb], %[ma]\n\t"
      "mov %[ea], %[t]\n\t"
      "sbb %[eb], %[t]\n\t"  // a - b as (exponent, significand): below on a borrow
      "mov %[ma], %[u]\n\t"
      "cmovb %[mb], %[ma]\n\t"
      "cmovb %[u], %[mb]\n\t"
      "mov %[ea], %[t]\n\t"
      "cmovb %[eb], %[ea]\n\t"
      "cmovb %[t], %[eb]\n\t"
      "cmovb %[sb], %[sa]"
      : [ea] "+r"(ea), [ma] "+r"(ma), [sa] "+r"(sa), [eb] "+r"(eb), [mb] "+r"(mb), [t] "=&r"(t),
        [u] "=&r"(u)
      : [sb] "r"(sb)
      : "cc");
#elif TARNWEL_SOFT_NARROW_WAYS
  // wasm's selects.
  const bool below = TARNWEL_SOFT_UNPREDICTABLE(static_cast<int>(ea - eb - (ma < mb)) < 0);
  const std::uint64_t m1 = below ? mb : ma, m2 = below ? ma : mb;
  const unsigned e1 = below ? eb : ea, e2 = below ? ea : eb;
  ma = m1, mb = m2, ea = e1, eb = e2, sa = below ? sb : sa;
#else
  // Masked exchanges, which the compiler keeps as data rather than a jump.
  const bool below = static_cast<int>(ea - eb - (ma < mb)) < 0;  // (ea, ma) < (eb, mb)
  const std::uint64_t all = 0 - static_cast<std::uint64_t>(below);
  const std::uint64_t tm = (ma ^ mb) & all;
  const unsigned te = (ea ^ eb) & static_cast<unsigned>(all),
                 ts = (sa ^ sb) & static_cast<unsigned>(all);
  ma ^= tm, mb ^= tm, ea ^= te, eb ^= te, sa ^= ts;
#endif
}

// sig + rounds_up(sig, rest): sig.rest rounded to sig's last place, ties to even; 0 when all
// ones round up. On x86-64 the rounding is the carry of rest + (2^63 - 1) + (sig & 1), which
// goes out exactly when rest > 2^63 - (sig & 1), and is added in the same instruction.
inline std::uint64_t round_sig(std::uint64_t sig, std::uint64_t rest) {
#if TARNWEL_SOFT_X86_SELECTS
  std::uint64_t k = (1ull << 63) - 1;
  asm("bt $0, %[sig]\n\t"
      "adc %[rest], %[k]\n\t"
      "adc $0, %[sig]"
      : [sig] "+r"(sig), [k] "+r"(k)
      : [rest] "r"(rest)
      : "cc");
  return sig;
#else
  return sig + rounds_up(sig, rest);
#endif
}

// Both exponents in 1 to 0x7ffe (the larger of the two less one, with 0 wrapping to the top)
// and both integer bits set.
inline bool both_normal(unsigned ea, unsigned eb, std::uint64_t ma, std::uint64_t mb) {
  const unsigned ta = ea - 1u, tb = eb - 1u;
  return ((ta > tb ? ta : tb) < 0x7ffeu) & ((ma & mb) >> 63 != 0);
}

// rounded * 2^(E - kBias - 63), a significand already rounded (0 when it carried out), into r
// with sign (0 or 0x8000), when E is a normal exponent and it did not carry.
inline bool pack_rounded(unsigned sign, int E, std::uint64_t rounded, Extended& r) {
  r = {rounded, static_cast<std::uint16_t>(sign | static_cast<unsigned>(E))};
  return (static_cast<unsigned>(E) - 1u < 0x7ffeu) & (rounded != 0);
}

// sig.rest * 2^(E - kBias - 63) rounded into r, with sign (0 or 0x8000), when E is a
// normal exponent and the rounding does not carry out of sig.
inline bool pack_short(unsigned sign, int E, std::uint64_t sig, std::uint64_t rest, Extended& r) {
  return pack_rounded(sign, E, round_sig(sig, rest), r);
}

// The exact sum of two normal numbers a and b, b's sign changed by flip (0, or 0x8000 to
// subtract), as sig.rest * 2^(E - kBias - 63) with sig's integer bit set, not yet rounded
// (E may lie outside the normal range), with its sign (0 or 0x8000); sig and rest both 0
// when the two cancel. Within 63 places of each other, b's significand shifted into place
// fits in a's word and the one below it, so the sum is exact in two words; false when they
// lie further apart, which add_finite is for. Which operand is the larger, a carry, and a
// cancellation of one place are selects: they go either way from one step to the next.
struct AlignedSum {
  unsigned sign;
  int E;
  std::uint64_t sig, rest;
};
[[gnu::always_inline]] inline bool aligned_sum(Extended a, Extended b, unsigned flip,
                                               AlignedSum& s) {
  unsigned sa = a.sign_exp & 0x8000u, sb = (b.sign_exp ^ flip) & 0x8000u;
  unsigned ea = a.sign_exp & 0x7fffu, eb = b.sign_exp & 0x7fffu;
  std::uint64_t ma = a.mant, mb = b.mant;
  const bool same_sign = sa == sb;
  larger_first(ea, ma, sa, eb, mb, sb);  // |a| >= |b| from here on, sa the larger's sign
  const unsigned d = ea - eb, sign = sa;
  const auto E = static_cast<int>(ea);
  if (d >= 64) [[unlikely]]
    return false;
  const std::uint64_t high = mb >> d;             // b aligned: high.low
  const std::uint64_t low = mb << (63 - d) << 1;  // below a's last place
  if (same_sign) {
    std::uint64_t sum;
    // On a carry, one place up; the lowest bit goes sticky.
    const bool carry = __builtin_add_overflow(ma, high, &sum);
    s = {sign, E + carry, pick(carry, sum >> 1 | kIntegerBit, sum),
         pick(carry, sum << 63 | low >> 1 | (low & 1), low)};
    return true;
  }
  // ma.0 - high.low, not negative.
  const std::uint64_t rest = 0 - low;
  const std::uint64_t sig = ma - high - (low != 0);
  if ((sig >> 62) == 0) [[unlikely]] {
    // Cancelled by two places or more: sig.rest moved up by lz places, in words (in 128
    // bits, the compiler would take it through memory).
    if (sig != 0) {
      const int lz = std::countl_zero(sig);  // 2 to 63
      s = {sign, E - lz, sig << lz | rest >> (64 - lz), rest << lz};
    } else if (rest != 0) {
      const int lz = std::countl_zero(rest);
      s = {sign, E - 64 - lz, rest << lz, 0};
    } else {
      s = {sign, E, 0, 0};
    }
    return true;
  }
  const auto up = static_cast<unsigned>(~sig >> 63);  // one place up, or none
  s = {sign, E - static_cast<int>(up), sig, rest};
  shift_up(s.sig, s.rest, up);
  return true;
}

// a + b, b's sign changed by flip (0, or 0x8000 to subtract).
[[gnu::always_inline]] inline bool add_short(Extended a, Extended b, unsigned flip, Extended& r) {
  AlignedSum s;
  if (!both_normal(a.sign_exp & 0x7fffu, b.sign_exp & 0x7fffu, a.mant, b.mant) ||
      !aligned_sum(a, b, flip, s)) [[unlikely]]
    return false;
  if (s.sig == 0) [[unlikely]] {
    r = from_parts(false, 0, 0);  // x - x is +0
    return true;
  }
  return pack_short(s.sign, s.E, s.sig, s.rest, r);
}

// a * b: mul_finite's product.
[[gnu::always_inline]] inline bool mul_short(Extended a, Extended b, Extended& r) {
  const unsigned ea = a.sign_exp & 0x7fffu, eb = b.sign_exp & 0x7fffu;
  std::uint64_t high;
  const std::uint64_t low = mul_words(a.mant, b.mant, high);
  const auto up = static_cast<unsigned>(~high >> 63);  // [2^126, 2^127), else [2^127, 2^128)
  std::uint64_t sig = high, rest = low;
  shift_up(sig, rest, up);
  const int E = static_cast<int>(ea + eb) - kBias + 1 - static_cast<int>(up);
  const bool packed = pack_short((a.sign_exp ^ b.sign_exp) & 0x8000u, E, sig, rest, r);
  return packed && both_normal(ea, eb, a.mant, b.mant);
}

// a / b: div_finite's quotient. The remainder's half cannot occur (div_finite), so the
// quotient rounds up when the remainder exceeds what is left of the divisor.
[[gnu::always_inline]] inline bool div_short(Extended a, Extended b, Extended& r) {
  const unsigned ea = a.sign_exp & 0x7fffu, eb = b.sign_exp & 0x7fffu;
  const std::uint64_t ma = a.mant, mb = b.mant;
  if (!both_normal(ea, eb, ma, mb)) [[unlikely]]
    return false;  // before the division, which a divisor without its integer bit can fault
  const bool below_one = ma < mb;
  std::uint64_t rem;
  const std::uint64_t q =
      divide_128_by_64(pick(below_one, ma, ma >> 1), pick(below_one, 0, ma << 63), mb, rem);
  return pack_rounded((a.sign_exp ^ b.sign_exp) & 0x8000u,
                      static_cast<int>(ea) - static_cast<int>(eb) + kBias - below_one,
                      q + (rem > mb - rem), r);
}

// The root of the double: a positive normal number within the double range, rounded to 53
// bits in place, and its root by sqrt53.
[[gnu::always_inline]] inline bool dsqrt_short(Extended x, Extended& r) {
  const unsigned se = x.sign_exp;
  if (se - 0x3c01u > 0x43feu - 0x3c01u || (x.mant >> 63) == 0) [[unlikely]]
    return false;
  std::uint64_t m = round_sig(x.mant >> 11, x.mant << 53);
  int u = static_cast<int>(se) - kBias;
  if (m >> 53 != 0) {  // rounded up to the next power of two
    m >>= 1;
    if (++u > 1023) return false;  // overflows
  }
  r = sqrt53(m, u);
  return true;
}

inline Extended add(Extended a, Extended b, unsigned& flags) {
  Extended r;
  if (add_short(a, b, 0, r)) [[likely]]
    return r;
  return add_general(a, b, false, flags);
}
inline Extended sub(Extended a, Extended b, unsigned& flags) {
  Extended r;
  if (add_short(a, b, 0x8000u, r)) [[likely]]
    return r;
  return add_general(a, b, true, flags);
}
inline Extended mul(Extended a, Extended b, unsigned& flags) {
  Extended r;
  if (mul_short(a, b, r)) [[likely]]
    return r;
  return mul_general(a, b, flags);
}
inline Extended div(Extended a, Extended b, unsigned& flags) {
  Extended r;
  if (div_short(a, b, r)) [[likely]]
    return r;
  return div_general(a, b, flags);
}
// fstpl, fldl, fsqrt: the square root as the program takes it.
inline Extended dsqrt(Extended x, unsigned& flags) {
  Extended r;
  if (dsqrt_short(x, r)) [[likely]]
    return r;
  return dsqrt_general(x, flags);
}

// frndint: the nearest integer, ties to even.
Extended round_even(Extended x, unsigned& flags);
// The conversion of C's cast to a 64-bit integer (truncating fistp); out of range or not a
// number, it is invalid and gives the integer indefinite, -2^63.
std::int64_t to_int64(Extended x, unsigned& flags);
// a < b as fcomi decides it: unordered (any NaN or unsupported encoding) is invalid.
bool less(Extended a, Extended b, unsigned& flags);
// a == b as fucomi decides it: a quiet NaN is only unequal, a signaling one is invalid.
bool equal(Extended a, Extended b, unsigned& flags);

}  // namespace masked

// ---- the operations the program uses, with the faults of the x87 trap ----

// The fault of the flags an operation raised, to the handler if one is set. Only the root
// of the double raises two: the overflow of its argument, where the x87 traps, and then the
// invalid root of -infinity.
[[gnu::cold]] void raise_flags(unsigned flags);

inline void check(unsigned flags) {
  if (flags != 0) [[unlikely]]
    raise_flags(flags);
}

// The operations with the x87's traps, by the general way: out of line, as they are rare.
// The operands come as their words (significand, sign and exponent): an Extended by value
// goes through memory in wasm, and the short way would pay for the copy.
[[gnu::cold]] Extended trapping_add(std::uint64_t am, unsigned ae, std::uint64_t bm, unsigned be);
[[gnu::cold]] Extended trapping_sub(std::uint64_t am, unsigned ae, std::uint64_t bm, unsigned be);
[[gnu::cold]] Extended trapping_mul(std::uint64_t am, unsigned ae, std::uint64_t bm, unsigned be);
[[gnu::cold]] Extended trapping_div(std::uint64_t am, unsigned ae, std::uint64_t bm, unsigned be);
[[gnu::cold]] Extended trapping_dsqrt(std::uint64_t m, unsigned se);

// The short way's result, or the general way's: joined as the two words, which the compiler
// keeps in registers (joined as an Extended, each result went through the stack).
template <class General>
[[gnu::always_inline]] inline Extended joined(bool short_way, const Extended& r, General general) {
  std::uint64_t mant;
  unsigned sign_exp;
  if (short_way) [[likely]] {
    mant = r.mant;
    sign_exp = r.sign_exp;
  } else {
    const Extended g = general();
    mant = g.mant;
    sign_exp = g.sign_exp;
  }
  return {mant, static_cast<std::uint16_t>(sign_exp)};
}

template <IsExtended T>
TARNWEL_SOFT_OPERATOR T operator+(T a, T b) {
  Extended r;
  const bool ok = masked::add_short(a, b, 0, r);
  return joined(ok, r, [&] { return trapping_add(a.mant, a.sign_exp, b.mant, b.sign_exp); });
}
template <IsExtended T>
TARNWEL_SOFT_OPERATOR T operator-(T a, T b) {
  Extended r;
  const bool ok = masked::add_short(a, b, 0x8000u, r);
  return joined(ok, r, [&] { return trapping_sub(a.mant, a.sign_exp, b.mant, b.sign_exp); });
}
template <IsExtended T>
TARNWEL_SOFT_OPERATOR T operator*(T a, T b) {
  Extended r;
  const bool ok = masked::mul_short(a, b, r);
  return joined(ok, r, [&] { return trapping_mul(a.mant, a.sign_exp, b.mant, b.sign_exp); });
}
template <IsExtended T>
TARNWEL_SOFT_OPERATOR T operator/(T a, T b) {
  Extended r;
  const bool ok = masked::div_short(a, b, r);
  return joined(ok, r, [&] { return trapping_div(a.mant, a.sign_exp, b.mant, b.sign_exp); });
}
template <IsExtended T>
inline T& operator+=(T& a, T b) {
  return a = a + b;
}
template <IsExtended T>
inline T& operator*=(T& a, T b) {
  return a = a * b;
}

// fchs: the sign bit changed, whatever the other bits are; never a fault.
constexpr Extended negate(Extended x) {
  return {x.mant, static_cast<std::uint16_t>(x.sign_exp ^ 0x8000u)};
}
template <IsExtended T>
constexpr T operator-(T x) {
  return negate(x);
}

// The square root as the program takes it: x rounded to double (which faults on overflow),
// and the root of that double rounded to 64 bits.
TARNWEL_SOFT_OPERATOR Extended dsqrt(Extended x) {
  Extended r;
  const bool ok = masked::dsqrt_short(x, r);
  return joined(ok, r, [&] { return trapping_dsqrt(x.mant, x.sign_exp); });
}

inline Extended round_even(Extended x) {
  unsigned flags = 0;
  const Extended r = masked::round_even(x, flags);
  check(flags);
  return r;
}

inline std::int64_t to_int64(Extended x) {
  unsigned flags = 0;
  const std::int64_t r = masked::to_int64(x, flags);
  check(flags);
  return r;
}

template <IsExtended T>
inline bool operator<(T a, T b) {
  unsigned flags = 0;
  const bool r = masked::less(a, b, flags);
  check(flags);
  return r;
}
template <IsExtended T>
inline bool operator==(T a, T b) {
  unsigned flags = 0;
  const bool r = masked::equal(a, b, flags);
  check(flags);
  return r;
}

}  // namespace soft
