// The extended real the program computes with, ext::Real, and the few operations on it
// beyond + - * / and comparison: on x86-64 the x87's long double with the inline
// instructions of x87.h; elsewhere, and with TARNWEL_SOFT_EXTENDED, soft::Extended, which
// gives the same bits and stops at the same operations.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && !defined(TARNWEL_SOFT_EXTENDED)
#define TARNWEL_X87_EXTENDED 1
#include "platform/x87.h"
#else
#define TARNWEL_X87_EXTENDED 0
#include "platform/soft_extended.h"
#endif

namespace ext {

// The 80 bits: the 64-bit significand with its explicit integer bit, then the sign and the
// 15-bit biased exponent.
struct Bits {
  std::uint64_t mant;
  std::uint16_t sign_exp;
};

#if TARNWEL_X87_EXTENDED

using Real = long double;

// The square root as the model takes it: the argument rounded to double, its root rounded
// to 64 bits.
inline Real dsqrt(Real x) {
  return x87::dsqrt(x);
}
inline Real negate(Real x) {
  return x87::negate(x);
}
inline Real round_even(Real x) {
  return x87::round_even(x);
}
// A pending fault is raised here, not at some later operation.
inline void settle(Real u) {
  x87::settle(u);
}
inline void settle(Real u, Real v) {
  x87::settle(u, v);
}
// then, once first is computed: the faults of first's operations come before any of what is
// computed from the value returned.
inline Real after(Real first, Real then) {
  return x87::after(first, then);
}

constexpr Real from_double(double d) {
  return d;
}
constexpr Real from_uint64(std::uint64_t n) {
  return static_cast<Real>(n);
}  // exact
inline std::int64_t to_int64(Real x) {
  return static_cast<std::int64_t>(x);
}  // truncating

inline Bits bits_of(Real x) {
  const x87::Bits b = x87::bits_of(x);
  return {b.mant, b.sign_exp};
}
inline Real from_bits(Bits b) {
  return x87::from_bits({b.mant, b.sign_exp});
}

#else

using Real = soft::Extended;

inline Real dsqrt(Real x) {
  return soft::dsqrt(x);
}
constexpr Real negate(Real x) {
  return soft::negate(x);
}
inline Real round_even(Real x) {
  return soft::round_even(x);
}
// Each soft operation faults as it happens: nothing is pending.
inline void settle(Real) {}
inline void settle(Real, Real) {}
// The faults come in the order of the operations: each is a call that nothing moves past
// another.
constexpr Real after(Real, Real then) {
  return then;
}

constexpr Real from_double(double d) {
  return soft::from_double(d);
}
constexpr Real from_uint64(std::uint64_t n) {
  return soft::from_uint64(n);
}
inline std::int64_t to_int64(Real x) {
  return soft::to_int64(x);
}

constexpr Bits bits_of(Real x) {
  return {x.mant, x.sign_exp};
}
constexpr Real from_bits(Bits b) {
  return {b.mant, b.sign_exp};
}

#endif

inline Real from_parts(bool negative, unsigned biased_exp, std::uint64_t mant) {
  return from_bits({mant, static_cast<std::uint16_t>((negative ? 0x8000u : 0u) | biased_exp)});
}

}  // namespace ext
