// The software extended real against the x87, operation by operation: each x87 operation
// runs from memory to memory with every exception masked and its status word read back, so
// that the soft result and its flags (invalid, divide by zero, overflow) can be compared bit
// for bit. Shared by the differential fuzz target and the unit test's sweep; x86-64 only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/soft_extended.h"
#include "soft_operands.h"

#if !defined(__x86_64__)
#error "the differential check compares against the x87"
#endif

namespace soft_check {

using soft::Extended;

// The flags compared: IE, ZE, OE of the status word.
inline constexpr unsigned kCompared =
    soft::kInvalidFlag | soft::kDivideByZeroFlag | soft::kOverflowFlag;

// An 80-bit value in memory as the x87 loads and stores it.
struct alignas(16) Raw {
  unsigned char bytes[16] = {};
};
inline Raw raw_of(Extended x) {
  Raw r;
  std::memcpy(r.bytes, &x.mant, 8);
  std::memcpy(r.bytes + 8, &x.sign_exp, 2);
  return r;
}
inline Extended extended_of(const Raw& r) {
  Extended x;
  std::memcpy(&x.mant, r.bytes, 8);
  std::memcpy(&x.sign_exp, r.bytes + 8, 2);
  return x;
}

struct HwResult {
  Extended value;
  unsigned flags;
};

enum class BinaryOp { kAdd, kSub, kMul, kDiv };

// a op b on the x87: st(0) = a, st(1) = b, then st(0) = st(0) op st(1).
inline HwResult hw_binary(BinaryOp op, Extended a, Extended b) {
  const Raw ra = raw_of(a), rb = raw_of(b);
  Raw out;
  std::uint16_t sw = 0;
#define TARNWEL_HW_BINARY(insn)                        \
  asm volatile("fnclex\n\tfldt %3\n\tfldt %2\n\t" insn \
               " %%st(1), %%st\n\tfstpt %0\n\t"        \
               "fstp %%st(0)\n\tfnstsw %%ax"           \
               : "=m"(out), "=a"(sw)                   \
               : "m"(ra), "m"(rb))
  switch (op) {
    case BinaryOp::kAdd:
      TARNWEL_HW_BINARY("fadd");
      break;
    case BinaryOp::kSub:
      TARNWEL_HW_BINARY("fsub");
      break;
    case BinaryOp::kMul:
      TARNWEL_HW_BINARY("fmul");
      break;
    case BinaryOp::kDiv:
      TARNWEL_HW_BINARY("fdiv");
      break;
  }
#undef TARNWEL_HW_BINARY
  return {extended_of(out), sw & kCompared};
}

inline Extended soft_binary(BinaryOp op, Extended a, Extended b, unsigned& flags) {
  switch (op) {
    case BinaryOp::kAdd:
      return soft::masked::add(a, b, flags);
    case BinaryOp::kSub:
      return soft::masked::sub(a, b, flags);
    case BinaryOp::kMul:
      return soft::masked::mul(a, b, flags);
    case BinaryOp::kDiv:
      break;
  }
  return soft::masked::div(a, b, flags);
}

// fstpl: the double's bits.
inline std::uint64_t hw_to_double(Extended x, unsigned& flags) {
  const Raw rx = raw_of(x);
  std::uint64_t d;
  std::uint16_t sw;
  asm volatile("fnclex\n\tfldt %2\n\tfstpl %0\n\tfnstsw %%ax" : "=m"(d), "=a"(sw) : "m"(rx));
  flags = sw & kCompared;
  return d;
}

// fstpl, fldl, fsqrt: the program's square root, flags of all three.
inline HwResult hw_dsqrt(Extended x) {
  const Raw rx = raw_of(x);
  Raw out;
  std::uint64_t d;
  std::uint16_t sw;
  asm volatile("fnclex\n\tfldt %3\n\tfstpl %1\n\tfldl %1\n\tfsqrt\n\tfstpt %0\n\tfnstsw %%ax"
               : "=m"(out), "=m"(d), "=a"(sw)
               : "m"(rx));
  return {extended_of(out), sw & kCompared};
}

#define TARNWEL_HW_UNARY(name, insn)                                        \
  inline HwResult name(Extended x) {                                        \
    const Raw rx = raw_of(x);                                               \
    Raw out;                                                                \
    std::uint16_t sw;                                                       \
    asm volatile("fnclex\n\tfldt %2\n\t" insn "\n\tfstpt %0\n\tfnstsw %%ax" \
                 : "=m"(out), "=a"(sw)                                      \
                 : "m"(rx));                                                \
    return {extended_of(out), sw & kCompared};                              \
  }
TARNWEL_HW_UNARY(hw_sqrt, "fsqrt")
TARNWEL_HW_UNARY(hw_round_even, "frndint")
TARNWEL_HW_UNARY(hw_negate, "fchs")
#undef TARNWEL_HW_UNARY

// The truncating conversion C's cast compiles to: fistp under a control word that chops.
inline std::int64_t hw_to_int64(Extended x, unsigned& flags) {
  const Raw rx = raw_of(x);
  std::uint16_t cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  const std::uint16_t chop = static_cast<std::uint16_t>(cw | 0x0c00);
  std::int64_t n;
  std::uint16_t sw;
  asm volatile("fnclex\n\tfldt %2\n\tfldcw %3\n\tfistpll %0\n\tfldcw %4\n\tfnstsw %%ax"
               : "=m"(n), "=a"(sw)
               : "m"(rx), "m"(chop), "m"(cw));
  flags = sw & kCompared;
  return n;
}

// a < b by fcomi (invalid when unordered) and a == b by fucomi (invalid for a signaling
// NaN), as the compilers emit them for long double: whether the condition (setb, sete) held
// with the operands ordered.
enum class Comparison { kLess, kEqual };
inline bool hw_compare(Comparison c, Extended a, Extended b, unsigned& flags) {
  const Raw ra = raw_of(a), rb = raw_of(b);
  unsigned char held, unordered;
  std::uint16_t sw;
#define TARNWEL_HW_COMPARE(insn, set)                                           \
  asm volatile("fnclex\n\tfldt %4\n\tfldt %3\n\t" insn " %%st(1), %%st\n\t" set \
               " %0\n\tsetp %1\n\tfstp %%st(0)\n\tfnstsw %%ax"                  \
               : "=&q"(held), "=&q"(unordered), "=&a"(sw)                       \
               : "m"(ra), "m"(rb)                                               \
               : "cc")
  if (c == Comparison::kLess)
    TARNWEL_HW_COMPARE("fcomip", "setb");
  else
    TARNWEL_HW_COMPARE("fucomip", "sete");
#undef TARNWEL_HW_COMPARE
  flags = sw & kCompared;
  return held != 0 && unordered == 0;
}
inline bool hw_less(Extended a, Extended b, unsigned& flags) {
  return hw_compare(Comparison::kLess, a, b, flags);
}
inline bool hw_equal(Extended a, Extended b, unsigned& flags) {
  return hw_compare(Comparison::kEqual, a, b, flags);
}

// fildll and fldl: exact loads.
inline Extended hw_from_int64(std::int64_t n) {
  Raw out;
  asm volatile("fildll %1\n\tfstpt %0" : "=m"(out) : "m"(n));
  return extended_of(out);
}
inline HwResult hw_from_double(std::uint64_t d) {
  Raw out;
  std::uint16_t sw;
  asm volatile("fnclex\n\tfldl %2\n\tfstpt %0\n\tfnstsw %%ax" : "=m"(out), "=a"(sw) : "m"(d));
  return {extended_of(out), sw & kCompared};
}

inline std::string hex(Extended x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%016llx", x.sign_exp,
                static_cast<unsigned long long>(x.mant));
  return text;
}

// Every operation on a and b (and b and a), soft against x87. Returns "" when all agree,
// else a line naming the first that differs, its operands and both results.
// The narrow ways of the wide multiply and divide (what wasm takes) against unsigned
// __int128 on two words, in both orders: the product, the signed high word of the product
// of a word and half the other, and the quotient and remainder by the other with its top
// bit set. The name of the first that differs, or "".
inline std::string compare_narrow(std::uint64_t a, std::uint64_t b) {
  __extension__ typedef unsigned __int128 U128;
  __extension__ typedef __int128 I128;
  for (int order = 0; order < 2; ++order) {
    const std::uint64_t x = order == 0 ? a : b, y = order == 0 ? b : a;
    std::uint64_t high;
    const std::uint64_t low = soft::masked::narrow::mul(x, y, high);
    if ((static_cast<U128>(high) << 64 | low) != static_cast<U128>(x) * y) return "narrow mul";
    const auto sx = static_cast<std::int64_t>(x);
    if (soft::masked::narrow::signed_high(sx, y >> 1) !=
        static_cast<std::int64_t>((static_cast<I128>(sx) * static_cast<I128>(y >> 1)) >> 64))
      return "narrow signed_high";
    const std::uint64_t d = y | 1ull << 63;
    const std::uint64_t n_high = x < d ? x : x - d, n_low = x ^ (y << 32 | y >> 32);
    const U128 n = static_cast<U128>(n_high) << 64 | n_low;
    std::uint64_t rem;
    const std::uint64_t q = soft::masked::narrow::divide(n_high, n_low, d, rem);
    if (q != static_cast<std::uint64_t>(n / d) || rem != static_cast<std::uint64_t>(n % d))
      return "narrow divide";
  }
  return "";
}

inline std::string compare_all(Extended a, Extended b) {
  auto differs = [&](const char* what, const std::string& hw, const std::string& sw) {
    return std::string(what) + "(" + hex(a) + ", " + hex(b) + "): x87 " + hw + ", soft " + sw;
  };
  auto show = [](Extended v, unsigned flags) {
    char f[8];
    std::snprintf(f, sizeof f, " f%02x", flags);
    return hex(v) + f;
  };
  auto show_int = [](std::uint64_t v, unsigned flags) {
    char text[40];
    std::snprintf(text, sizeof text, "%016llx f%02x", static_cast<unsigned long long>(v), flags);
    return std::string(text);
  };

  static constexpr struct {
    BinaryOp op;
    const char* name;
  } kBinary[] = {{BinaryOp::kAdd, "add"},
                 {BinaryOp::kSub, "sub"},
                 {BinaryOp::kMul, "mul"},
                 {BinaryOp::kDiv, "div"}};
  for (const auto& [op, name] : kBinary) {
    for (int order = 0; order < 2; ++order) {
      const Extended x = order == 0 ? a : b, y = order == 0 ? b : a;
      const HwResult hw = hw_binary(op, x, y);
      unsigned flags = 0;
      const Extended s = soft_binary(op, x, y, flags);
      if (!same_bits(hw.value, s) || hw.flags != flags)
        return differs(order == 0 ? name : (std::string(name) + " reversed").c_str(),
                       show(hw.value, hw.flags), show(s, flags));
    }
  }

  for (int k = 0; k < 2; ++k) {
    const Extended x = k == 0 ? a : b;
    struct Unary {
      const char* name;
      HwResult (*hw)(Extended);
      Extended (*soft)(Extended, unsigned&);
    };
    static constexpr Unary kUnary[] = {
        {"sqrt", hw_sqrt, soft::masked::sqrt},
        {"round_even", hw_round_even, soft::masked::round_even},
        {"dsqrt", hw_dsqrt, soft::masked::dsqrt},
        {"dsqrt_general", hw_dsqrt, soft::masked::dsqrt_general},
        {"negate", hw_negate, [](Extended v, unsigned&) { return soft::negate(v); }},
    };
    for (const Unary& u : kUnary) {
      const HwResult hw = u.hw(x);
      unsigned flags = 0;
      const Extended s = u.soft(x, flags);
      if (!same_bits(hw.value, s) || hw.flags != flags)
        return differs(u.name, show(hw.value, hw.flags), show(s, flags));
    }
    unsigned hw_flags = 0, flags = 0;
    const std::uint64_t hd = hw_to_double(x, hw_flags);
    const std::uint64_t sd = soft::masked::to_double_bits(x, flags);
    if (hd != sd || hw_flags != flags)
      return differs("to_double", show_int(hd, hw_flags), show_int(sd, flags));
    hw_flags = flags = 0;
    const std::int64_t hn = hw_to_int64(x, hw_flags);
    const std::int64_t sn = soft::masked::to_int64(x, flags);
    if (hn != sn || hw_flags != flags)
      return differs("to_int64", show_int(static_cast<std::uint64_t>(hn), hw_flags),
                     show_int(static_cast<std::uint64_t>(sn), flags));

    // The 64 significand bits as an integer and as a double: exact loads.
    const auto n = static_cast<std::int64_t>(x.mant);
    const Extended sw_n = soft::from_uint64(n < 0 ? 0ull - x.mant : x.mant, n < 0);
    if (!same_bits(hw_from_int64(n), sw_n))
      return differs("from_uint64", hex(hw_from_int64(n)), hex(sw_n));
    const HwResult hw_d = hw_from_double(x.mant);
    flags = 0;
    const Extended sw_d = soft::masked::from_double_bits(x.mant, flags);
    if (!same_bits(hw_d.value, sw_d) || hw_d.flags != flags)
      return differs("from_double", show(hw_d.value, hw_d.flags), show(sw_d, flags));
  }

  if (const std::string narrow = compare_narrow(a.mant, b.mant); !narrow.empty())
    return differs(narrow.c_str(), "", "");

  for (int order = 0; order < 2; ++order) {
    const Extended x = order == 0 ? a : b, y = order == 0 ? b : a;
    unsigned hw_flags = 0, flags = 0;
    const bool hl = hw_less(x, y, hw_flags);
    const bool sl = soft::masked::less(x, y, flags);
    if (hl != sl || hw_flags != flags)
      return differs("less", show_int(hl, hw_flags), show_int(sl, flags));
    hw_flags = flags = 0;
    const bool he = hw_equal(x, y, hw_flags);
    const bool se = soft::masked::equal(x, y, flags);
    if (he != se || hw_flags != flags)
      return differs("equal", show_int(he, hw_flags), show_int(se, flags));
  }
  return "";
}

}  // namespace soft_check
