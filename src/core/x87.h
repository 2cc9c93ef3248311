// The extended-precision arithmetic the program is written for: the x87 80-bit format, the
// double-rounded square root, round-to-integer, and raw access to the bits of a long double.
// Everything here compiles to the x87 instruction it names; nothing is left to libm.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "core/bits80.h"

#if !defined(__x86_64__)
#error "tarnwel needs an x86-64 processor: its arithmetic is the x87 80-bit extended format"
#endif

static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "tarnwel needs long double to be the x87 80-bit extended format "
              "(64-bit significand, 15-bit exponent)");

namespace x87 {

// Square root as the program's model takes it: the argument is rounded to double (which can
// overflow, and then faults), and the root of that double is formed correctly rounded in
// extended precision by fsqrt. An SSE double root would round the result to double as well.
inline long double dsqrt(long double x) {
  double d;
  asm("fstpl %1\n\t"
      "fldl %1\n\t"
      "fsqrt"
      : "+t"(x), "=m"(d));
  return x;
}

// Round to the nearest integer, ties to even (the x87 default rounding mode).
inline long double round_even(long double x) {
  asm("frndint" : "+t"(x));
  return x;
}

// Change of sign as the x87 does it (fchs), also for a NaN: the compiler may not fold it
// into a following addition, which would leave a NaN's sign bit as it was.
inline long double negate(long double x) {
  asm("fchs" : "+t"(x));
  return x;
}

// Delivers a pending unmasked x87 exception here rather than at some later x87 instruction.
// The values named must be computed before this point; memory is ordered around it.
inline void settle() {
  asm volatile("fwait" : : : "memory");
}
inline void settle(long double u) {
  asm volatile("fwait" : : "f"(u) : "memory");
}
inline void settle(long double u, long double v) {
  asm volatile("fwait" : : "f"(u), "f"(v) : "memory");
}

// then, held back until first is computed: whatever is computed from the value returned
// comes after every operation first needs, so that a fault among those is raised first.
// Keeps the order of operations that may fault as written, which the compiler may change.
inline long double after(long double first, long double then) {
  asm("" : "+t"(then) : "u"(first));
  return then;
}

// The bits of a long double, and a long double made from them (see bits80.h).
using Bits = ext::Bits;

inline ext::Bits bits_of(long double x) {
  ext::Bits b;
  std::memcpy(&b.mant, &x, 8);
  std::memcpy(&b.sign_exp, reinterpret_cast<const char*>(&x) + 8, 2);
  return b;
}

inline long double from_bits(ext::Bits b) {
  long double x = 0;
  std::memcpy(&x, &b.mant, 8);
  std::memcpy(reinterpret_cast<char*>(&x) + 8, &b.sign_exp, 2);
  return x;
}

inline long double from_parts(bool negative, unsigned biased_exp, std::uint64_t mant) {
  return x87::from_bits(ext::bits_from_parts(negative, biased_exp, mant));
}

// The control word a thread computes with when no fault may stop it: extended precision,
// rounding to nearest, every exception masked (the x87's own after finit).
inline constexpr std::uint16_t kMaskedControl = 0x037f;

// Masks every exception of the x87 and of SSE and clears those pending, leaving precision
// and rounding as kMaskedControl has them: nothing computed afterwards traps.
inline void mask_all_faults() {
  asm volatile("fnclex\n\tfldcw %0" : : "m"(kMaskedControl));
  std::uint32_t mxcsr;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  mxcsr |= 0x1f80u;
  asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

}  // namespace x87
