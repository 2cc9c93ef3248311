#include "core/soft_extended.h"

#include <cmath>
#include <cstdlib>

namespace soft {
namespace {

thread_local FaultHandler g_fault_handler = nullptr;

// What an operand is, as the x87 sorts it.
enum class Kind {
  kZero,
  kFinite,  // normal, subnormal, or pseudo-subnormal (exponent 0 with the integer bit)
  kInfinity,
  kQuietNaN,
  kSignalingNaN,
  kUnsupported,  // unnormal, pseudo-infinity, pseudo-NaN: an invalid operand
};

Kind kind_of(Extended x) {
  const unsigned e = x.sign_exp & 0x7fffu;
  const bool integer_bit = (x.mant >> 63) != 0;
  if (e == 0x7fff) {
    if (!integer_bit) return Kind::kUnsupported;
    if ((x.mant & kQuietBit) != 0) return Kind::kQuietNaN;
    return x.mant << 1 == 0 ? Kind::kInfinity : Kind::kSignalingNaN;
  }
  if (e == 0) return x.mant == 0 ? Kind::kZero : Kind::kFinite;
  return integer_bit ? Kind::kFinite : Kind::kUnsupported;
}

bool is_nan(Kind k) {
  return k == Kind::kQuietNaN || k == Kind::kSignalingNaN;
}
bool negative_of(Extended x) {
  return (x.sign_exp >> 15) != 0;
}

// A finite nonzero value as m * 2^(E - kBias - 63) with m's integer bit set; E lies below 1
// for a subnormal.
struct Unpacked {
  int E;
  std::uint64_t m;
};
Unpacked normalized(Extended x) {
  const unsigned e = x.sign_exp & 0x7fffu;
  if (e != 0) return {static_cast<int>(e), x.mant};
  const int lz = std::countl_zero(x.mant);  // a subnormal is m * 2^(1 - kBias - 63)
  return {1 - lz, x.mant << lz};
}
// The exponent a subnormal or pseudo-subnormal counts with.
int effective_exp(Extended x) {
  const unsigned e = x.sign_exp & 0x7fffu;
  return e == 0 ? 1 : static_cast<int>(e);
}

Extended invalid(unsigned& flags) {
  flags |= kInvalidFlag;
  return kIndefinite;
}

Extended quieted(Extended x) {
  return {x.mant | kQuietBit, x.sign_exp};
}

// The NaN result of an operation with a NaN operand and no unsupported one: of two NaNs the
// quiet one, else the one with the larger significand (the positive one when they are
// equal), made quiet. A signaling NaN is invalid.
Extended nan_result(Extended a, Kind ka, Extended b, Kind kb, unsigned& flags) {
  if (ka == Kind::kSignalingNaN || kb == Kind::kSignalingNaN) flags |= kInvalidFlag;
  if (!is_nan(kb)) return quieted(a);
  if (!is_nan(ka)) return quieted(b);
  if (ka != kb) return ka == Kind::kQuietNaN ? a : b;
  if (a.mant != b.mant) return quieted(a.mant > b.mant ? a : b);
  return quieted(negative_of(a) ? b : a);
}

// What fsqrt and frndint make of an operand that is not a finite number other than zero:
// zeros, infinities and quiet NaNs as they are, a signaling NaN made quiet (invalid), an
// unsupported encoding the default NaN (invalid). True with that result in r; false for a
// finite number other than zero.
bool unary_special(Extended x, Extended& r, unsigned& flags) {
  switch (kind_of(x)) {
    case Kind::kZero:
    case Kind::kInfinity:
    case Kind::kQuietNaN:
      r = x;
      return true;
    case Kind::kUnsupported:
      r = invalid(flags);
      return true;
    case Kind::kSignalingNaN:
      flags |= kInvalidFlag;
      r = quieted(x);
      return true;
    case Kind::kFinite:
      break;
  }
  return false;
}

// x without a pseudo-subnormal's encoding: the same value as the x87 delivers it.
Extended canonical(Extended x) {
  if ((x.sign_exp & 0x7fffu) == 0 && (x.mant >> 63) != 0) x.sign_exp |= 1;
  return x;
}

}  // namespace

FaultHandler set_fault_handler(FaultHandler handler) {
  const FaultHandler before = g_fault_handler;
  g_fault_handler = handler;
  return before;
}

void raise_flags(unsigned flags) {
  if (g_fault_handler == nullptr) return;
  g_fault_handler((flags & kOverflowFlag) != 0       ? Fault::kOverflow
                  : (flags & kDivideByZeroFlag) != 0 ? Fault::kDivideByZero
                                                     : Fault::kInvalid);
  std::abort();  // a handler must not return
}

namespace masked {

Extended round_outside(bool negative, int E, std::uint64_t sig, std::uint64_t rest,
                       unsigned& flags) {
  if (E >= 0x7fff) {  // the masked response to overflow, rounding to nearest: infinity
    flags |= kOverflowFlag;
    return from_parts(negative, 0x7fff, kIntegerBit);
  }
  // Gradual underflow: sig.rest shifted down to the subnormal exponent, then rounded once.
  // A result that rounds up to 2^63 is the least normal number, exponent 1.
  const int shift = 1 - E;
  if (shift < 64) {
    rest = sig << (64 - shift) | (rest != 0);
    sig >>= shift;
  } else if (shift == 64) {
    rest = sig | (rest != 0);
    sig = 0;
  } else {  // below half the least subnormal: what is left is only not zero
    rest = 1;
    sig = 0;
  }
  sig += rounds_up(sig, rest);
  return from_parts(negative, static_cast<unsigned>(sig >> 63), sig);
}

Extended add_special(Extended a, Extended b, bool subtract, unsigned& flags) {
  const Kind ka = kind_of(a), kb = kind_of(b);
  if (ka == Kind::kUnsupported || kb == Kind::kUnsupported) return invalid(flags);
  if (is_nan(ka) || is_nan(kb)) return nan_result(a, ka, b, kb, flags);
  const bool sa = negative_of(a), sb = negative_of(b) != subtract;
  if (ka == Kind::kInfinity) {
    if (kb == Kind::kInfinity && sa != sb) return invalid(flags);
    return a;
  }
  if (kb == Kind::kInfinity) return from_parts(sb, 0x7fff, kIntegerBit);
  if (ka == Kind::kZero && kb == Kind::kZero) return from_parts(sa && sb, 0, 0);
  if (ka == Kind::kZero) return canonical(from_parts(sb, b.sign_exp & 0x7fffu, b.mant));
  if (kb == Kind::kZero) return canonical(a);
  return add_finite(sa, effective_exp(a), a.mant, sb, effective_exp(b), b.mant, flags);
}

Extended mul_special(Extended a, Extended b, unsigned& flags) {
  const Kind ka = kind_of(a), kb = kind_of(b);
  if (ka == Kind::kUnsupported || kb == Kind::kUnsupported) return invalid(flags);
  if (is_nan(ka) || is_nan(kb)) return nan_result(a, ka, b, kb, flags);
  const bool negative = negative_of(a) != negative_of(b);
  if (ka == Kind::kInfinity || kb == Kind::kInfinity) {
    if (ka == Kind::kZero || kb == Kind::kZero) return invalid(flags);
    return from_parts(negative, 0x7fff, kIntegerBit);
  }
  if (ka == Kind::kZero || kb == Kind::kZero) return from_parts(negative, 0, 0);
  const Unpacked ua = normalized(a), ub = normalized(b);
  return mul_finite(negative, ua.E, ua.m, ub.E, ub.m, flags);
}

Extended div_special(Extended a, Extended b, unsigned& flags) {
  const Kind ka = kind_of(a), kb = kind_of(b);
  if (ka == Kind::kUnsupported || kb == Kind::kUnsupported) return invalid(flags);
  if (is_nan(ka) || is_nan(kb)) return nan_result(a, ka, b, kb, flags);
  const bool negative = negative_of(a) != negative_of(b);
  if (ka == Kind::kInfinity) {
    if (kb == Kind::kInfinity) return invalid(flags);
    return from_parts(negative, 0x7fff, kIntegerBit);  // also infinity / 0, which is exact
  }
  if (kb == Kind::kInfinity) return from_parts(negative, 0, 0);
  if (kb == Kind::kZero) {
    if (ka == Kind::kZero) return invalid(flags);
    flags |= kDivideByZeroFlag;
    return from_parts(negative, 0x7fff, kIntegerBit);
  }
  if (ka == Kind::kZero) return from_parts(negative, 0, 0);
  const Unpacked ua = normalized(a), ub = normalized(b);
  return div_finite(negative, ua.E, ua.m, ub.E, ub.m, flags);
}

Extended add_general(Extended a, Extended b, bool subtract, unsigned& flags) {
  if (!is_normal(a) || !is_normal(b)) return add_special(a, b, subtract, flags);
  AlignedSum s;
  if (!aligned_sum(a, b, subtract ? 0x8000u : 0, s)) {  // 64 places apart or more
    return add_finite(negative_of(a), a.sign_exp & 0x7fff, a.mant, negative_of(b) != subtract,
                      b.sign_exp & 0x7fff, b.mant, flags);
  }
  if (s.sig == 0) return from_parts(false, 0, 0);  // x - x is +0
  return round_pack(s.sign != 0, s.E, s.sig, s.rest, flags);
}

Extended mul_general(Extended a, Extended b, unsigned& flags) {
  if (!is_normal(a) || !is_normal(b)) return mul_special(a, b, flags);
  return mul_finite(((a.sign_exp ^ b.sign_exp) >> 15) != 0, a.sign_exp & 0x7fff, a.mant,
                    b.sign_exp & 0x7fff, b.mant, flags);
}

Extended div_general(Extended a, Extended b, unsigned& flags) {
  if (!is_normal(a) || !is_normal(b)) return div_special(a, b, flags);
  return div_finite(((a.sign_exp ^ b.sign_exp) >> 15) != 0, a.sign_exp & 0x7fff, a.mant,
                    b.sign_exp & 0x7fff, b.mant, flags);
}

std::uint64_t to_double_bits(Extended x, unsigned& flags) {
  const std::uint64_t sign = static_cast<std::uint64_t>(negative_of(x)) << 63;
  switch (kind_of(x)) {
    case Kind::kZero:
      return sign;
    case Kind::kInfinity:
      return sign | 0x7ff0000000000000ull;
    case Kind::kUnsupported:
      flags |= kInvalidFlag;
      return 0xfff8000000000000ull;
    case Kind::kSignalingNaN:
      flags |= kInvalidFlag;
      [[fallthrough]];
    case Kind::kQuietNaN:  // quiet, with the top 52 bits of the fraction
      return sign | 0x7ff0000000000000ull | ((x.mant | kQuietBit) >> 11 & ((1ull << 52) - 1));
    case Kind::kFinite:
      break;
  }
  const Unpacked u = normalized(x);
  const int Ed = u.E - kBias + 1023;  // the double's biased exponent
  if (Ed >= 0x7ff) {
    flags |= kOverflowFlag;
    return sign | 0x7ff0000000000000ull;
  }
  std::uint64_t sig, rest;  // 53 bits (fewer for a subnormal double) and what follows
  std::uint64_t bits;       // the exponent field less one, in place
  if (Ed >= 1) {
    sig = u.m >> 11;
    rest = u.m << 53;
    bits = static_cast<std::uint64_t>(Ed - 1) << 52;
  } else {
    // Subnormal double: the exponent field is 0 and the significand has 52 + Ed bits. The
    // integer bit then carries into the field by itself when the rounding reaches 2^52.
    const int shift = 12 - Ed;
    if (shift < 64) {
      sig = u.m >> shift;
      rest = u.m << (64 - shift);
    } else {  // at most half the least subnormal double; below it, only not zero
      sig = 0;
      rest = shift == 64 ? u.m : 1;
    }
    bits = 0;
  }
  sig += rounds_up(sig, rest);
  bits += sig;
  if ((bits >> 52) >= 0x7ff) {
    flags |= kOverflowFlag;
    return sign | 0x7ff0000000000000ull;
  }
  return sign | bits;
}

Extended from_double_bits(std::uint64_t d, unsigned& flags) {
  const Extended x = widen_double_bits(d);
  if ((x.sign_exp & 0x7fffu) == 0x7fff && (x.mant & kQuietBit) == 0 && x.mant << 1 != 0) {
    flags |= kInvalidFlag;
    return quieted(x);
  }
  return x;
}

Extended sqrt(Extended x, unsigned& flags) {
  Extended r;
  if (unary_special(x, r, flags))
    return kind_of(x) == Kind::kInfinity && negative_of(x) ? invalid(flags) : r;
  if (negative_of(x)) return invalid(flags);
  const Unpacked u = normalized(x);
  // x = m * 2^(2k + odd - 63) with odd 0 or 1: its root is sqrt(R) * 2^(k - 63) with
  // R = m * 2^(63 + odd) in [2^126, 2^128), so that sqrt(R) has exactly 64 bits.
  const int unbiased = u.E - kBias;
  const int odd = unbiased & 1;
  const U128 R = static_cast<U128>(u.m) << (63 + odd);
  // A first root from the double one, within a few thousand units of sqrt(R); then one
  // Newton correction from the exact residual R - s^2, and a last check of both neighbours.
  const double y = std::sqrt(static_cast<double>(u.m) * (odd ? 0x1p64 : 0x1p63));
  std::uint64_t s = y >= 0x1p64 ? ~0ull : static_cast<std::uint64_t>(y);
  const auto residual = static_cast<I128>(R - static_cast<U128>(s) * s);  // below 2^77
  const double step = static_cast<double>(static_cast<std::int64_t>(residual >> 32)) * 0x1p32 /
                      (2.0 * static_cast<double>(s));
  const I128 t = static_cast<I128>(s) + static_cast<std::int64_t>(step);
  s = t > static_cast<I128>(~0ull) ? ~0ull : static_cast<std::uint64_t>(t);
  while (static_cast<U128>(s) * s > R) --s;
  U128 rem = R - static_cast<U128>(s) * s;
  while (rem > 2 * static_cast<U128>(s)) {  // (s + 1)^2 <= R
    rem -= 2 * static_cast<U128>(s) + 1;
    ++s;
  }
  // The root is s + f with 0 <= f < 1, and f is never one half: f > 1/2 when R exceeds
  // (s + 1/2)^2 = s^2 + s + 1/4, that is when rem > s.
  const std::uint64_t rest = rem == 0 ? 0 : rem > s ? kIntegerBit + 1 : 1;
  return round_pack(false, (unbiased >> 1) + kBias, s, rest, flags);
}

Extended dsqrt_general(Extended x, unsigned& flags) {
  return sqrt(from_double_bits(to_double_bits(x, flags), flags), flags);
}

Extended round_even(Extended x, unsigned& flags) {
  Extended r;
  if (unary_special(x, r, flags)) return r;
  const bool negative = negative_of(x);
  const unsigned e = x.sign_exp & 0x7fffu;
  if (e == 0) return from_parts(negative, 0, 0);  // subnormal: far below one half
  const int unbiased = static_cast<int>(e) - kBias;
  if (unbiased >= 63) return x;  // no fraction bits
  if (unbiased < -1) return from_parts(negative, 0, 0);
  if (unbiased == -1)  // [1/2, 1): one half goes to the even 0
    return x.mant == kIntegerBit ? from_parts(negative, 0, 0) : from_uint64(1, negative);
  const int fraction_bits = 63 - unbiased;  // 1 to 63
  std::uint64_t n = x.mant >> fraction_bits;
  const std::uint64_t rest = x.mant << (64 - fraction_bits);
  n += rounds_up(n, rest);
  return from_uint64(n, negative);
}

std::int64_t to_int64(Extended x, unsigned& flags) {
  constexpr std::int64_t kIntegerIndefinite = INT64_MIN;
  const Kind k = kind_of(x);
  if (k == Kind::kZero) return 0;
  if (k != Kind::kFinite) {
    flags |= kInvalidFlag;
    return kIntegerIndefinite;
  }
  const bool negative = negative_of(x);
  const unsigned e = x.sign_exp & 0x7fffu;
  const int unbiased = e == 0 ? -kBias : static_cast<int>(e) - kBias;
  if (unbiased < 0) return 0;
  if (unbiased >= 63) {
    // Only -2^63 fits.
    if (negative && unbiased == 63 && x.mant == kIntegerBit) return INT64_MIN;
    flags |= kInvalidFlag;
    return kIntegerIndefinite;
  }
  const std::uint64_t n = x.mant >> (63 - unbiased);
  return negative ? static_cast<std::int64_t>(0 - n) : static_cast<std::int64_t>(n);
}

namespace {

// The order of two ordered operands: -1, 0 or 1.
int compare_ordered(Extended a, Extended b) {
  a = canonical(a);
  b = canonical(b);
  const bool za = (a.sign_exp & 0x7fffu) == 0 && a.mant == 0;
  const bool zb = (b.sign_exp & 0x7fffu) == 0 && b.mant == 0;
  if (za && zb) return 0;
  const bool na = negative_of(a), nb = negative_of(b);
  if (na != nb) return na ? -1 : 1;
  // Same sign: the magnitudes are ordered as (exponent, significand).
  const unsigned ea = a.sign_exp & 0x7fffu, eb = b.sign_exp & 0x7fffu;
  int order = ea != eb ? (ea < eb ? -1 : 1) : a.mant != b.mant ? (a.mant < b.mant ? -1 : 1) : 0;
  return na ? -order : order;
}

}  // namespace

bool less(Extended a, Extended b, unsigned& flags) {
  const Kind ka = kind_of(a), kb = kind_of(b);
  if (is_nan(ka) || is_nan(kb) || ka == Kind::kUnsupported || kb == Kind::kUnsupported) {
    flags |= kInvalidFlag;
    return false;
  }
  return compare_ordered(a, b) < 0;
}

bool equal(Extended a, Extended b, unsigned& flags) {
  const Kind ka = kind_of(a), kb = kind_of(b);
  if (ka == Kind::kSignalingNaN || kb == Kind::kSignalingNaN || ka == Kind::kUnsupported ||
      kb == Kind::kUnsupported) {
    flags |= kInvalidFlag;
    return false;
  }
  if (is_nan(ka) || is_nan(kb)) return false;
  return compare_ordered(a, b) == 0;
}

}  // namespace masked

namespace {

// op with its fault, if it raises one, to the handler.
template <Extended (*op)(Extended, Extended, unsigned&)>
Extended trapping(Extended a, Extended b) {
  unsigned flags = 0;
  const Extended r = op(a, b, flags);
  check(flags);
  return r;
}

Extended words(std::uint64_t mant, unsigned sign_exp) {
  return {mant, static_cast<std::uint16_t>(sign_exp)};
}

Extended masked_dsqrt(Extended x, Extended, unsigned& flags) {
  return masked::dsqrt(x, flags);
}

}  // namespace

Extended trapping_add(std::uint64_t am, unsigned ae, std::uint64_t bm, unsigned be) {
  return trapping<masked::add>(words(am, ae), words(bm, be));
}
Extended trapping_sub(std::uint64_t am, unsigned ae, std::uint64_t bm, unsigned be) {
  return trapping<masked::sub>(words(am, ae), words(bm, be));
}
Extended trapping_mul(std::uint64_t am, unsigned ae, std::uint64_t bm, unsigned be) {
  return trapping<masked::mul>(words(am, ae), words(bm, be));
}
Extended trapping_div(std::uint64_t am, unsigned ae, std::uint64_t bm, unsigned be) {
  return trapping<masked::div>(words(am, ae), words(bm, be));
}
Extended trapping_dsqrt(std::uint64_t m, unsigned se) {
  return trapping<masked_dsqrt>(words(m, se), words(m, se));
}

}  // namespace soft
