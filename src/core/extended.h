// The extended real the program computes with, ext::Real, and the few operations on it
// beyond + - * / and comparison: on x86-64 the x87's long double with the inline
// instructions of x87.h; elsewhere, and with TARNWEL_SOFT_EXTENDED, soft::Extended, which
// gives the same bits and stops at the same operations.
#pragma once

#include <cstdint>

#include "core/bits80.h"

#if defined(__x86_64__) && !defined(TARNWEL_SOFT_EXTENDED)
#define TARNWEL_X87_EXTENDED 1
#include "core/x87.h"
#else
#define TARNWEL_X87_EXTENDED 0
#include "core/soft_extended.h"
#endif

// The functions of the run's step (the field, the drift and the kick) are inlined into it
// in wasm, where clang otherwise leaves them as calls with their values through memory;
// elsewhere the step's gnu::flatten does it.
#if defined(__wasm__)
#define TARNWEL_STEP_INLINE [[gnu::always_inline]] inline
#else
#define TARNWEL_STEP_INLINE inline
#endif

namespace ext {

#if TARNWEL_X87_EXTENDED

using Real = long double;

// dsqrt: the square root as the model takes it, the argument rounded to double and its root
// rounded to 64 bits. settle: a pending fault is raised here, not at some later operation.
// after(first, then): then, once first is computed, so that the faults of first's operations
// come before any of what is computed from the value returned.
using x87::after;
using x87::bits_of;
using x87::dsqrt;
using x87::from_bits;
using x87::from_parts;
using x87::negate;
using x87::round_even;
using x87::settle;

constexpr Real from_double(double d) {
  return d;
}
constexpr Real from_uint64(std::uint64_t n) {
  return static_cast<Real>(n);
}  // exact
inline std::int64_t to_int64(Real x) {
  return static_cast<std::int64_t>(x);
}  // truncating
// x rounded to double; x within the double's range (else it faults).
inline double to_double(Real x) {
  return static_cast<double>(x);
}

#else

using Real = soft::Extended;

using soft::dsqrt;
using soft::from_double;
using soft::from_parts;
using soft::negate;
using soft::round_even;
using soft::to_int64;

// Each soft operation faults as it happens: nothing is pending.
inline void settle(Real) {}
inline void settle(Real, Real) {}
// The faults come in the order of the operations: each is a call that nothing moves past
// another.
constexpr Real after(Real, Real then) {
  return then;
}

constexpr Real from_uint64(std::uint64_t n) {
  return soft::from_uint64(n);
}
// x rounded to double; x within the double's range (beyond it, no fault: an infinity).
inline double to_double(Real x) {
  unsigned flags = 0;
  return soft::bit_cast<double>(soft::masked::to_double_bits(x, flags));
}

constexpr Bits bits_of(Real x) {
  return {x.mant, x.sign_exp};
}
constexpr Real from_bits(Bits b) {
  return {b.mant, b.sign_exp};
}

#endif

// Whether x and y are the same 80 bits (a NaN is then itself, +0 and -0 are two).
inline bool same_bits(Real x, Real y) {
  return bits_of(x) == bits_of(y);
}

}  // namespace ext
