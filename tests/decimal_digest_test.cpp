// The decimal conversions on every machine: a sweep of "%Lf" and "%li" fields read by the
// record's scanner and of 80-bit values printed as the table's "%w.3Lf", folded into one
// digest, which is the one the x87 build gives. A machine whose software real or whose
// conversions differ anywhere in the sweep (aarch64, WebAssembly under node, the x86-64
// software build) fails here, without an x87 to compare with.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/decimal.h"
#include "core/extended.h"
#include "core/text_source.h"
#include "xorshift.h"

namespace {

// FNV-1a over bytes.
struct Digest {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void add(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t k = 0; k < n; ++k) h = (h ^ b[k]) * 0x100000001b3ull;
  }
  void add(std::uint64_t v) { add(&v, sizeof v); }
};

// A field as a user or a fuzzer might write it: signs, digits with leading zeros, a point,
// exponents of every size, the words, and the characters that end a field.
std::string field(support::XorShift& next) {
  static const char* const kPieces[] = {
      "0",  "1",         "9", "5", "00", "123", "4567", ".",    "e",    "E",  "e-",
      "e+", "-",         "+", "x", "0x", "INF", "NAN",  "4932", "4933", "27", "28",
      "18", "999999999", ",", " ", "\n", "8",   "7",    "3",    "6",    "2"};
  std::string s;
  const int n = 1 + static_cast<int>(next() % 8);
  for (int k = 0; k < n; ++k) s += kPieces[next() % (sizeof kPieces / sizeof *kPieces)];
  return s;
}

// An 80-bit value of the sizes a table prints, and the edges: any exponent now and then.
ext::Real value(support::XorShift& next) {
  const std::uint64_t r = next();
  std::uint16_t exponent;
  switch (r % 4) {
    case 0:
      exponent = static_cast<std::uint16_t>(0x3fff - 20 + (next() % 60));  // 1e-6 .. 1e12
      break;
    case 1:
      exponent = static_cast<std::uint16_t>(0x3fff + 100 + (next() % 60));  // near 1e40
      break;
    case 2:
      exponent = static_cast<std::uint16_t>(0x3fff - 12 + (next() % 10));  // near 0.0005
      break;
    default:
      exponent = static_cast<std::uint16_t>(next() % 0x8000);
      break;
  }
  // The formats an operation can make: the integer bit set in a normal value, clear in a
  // subnormal one (an unnormal is no operation's result, and a compiler may load and store
  // it through the x87, which makes it a NaN), and the infinities and NaNs.
  std::uint64_t mant = next();
  if (exponent != 0) mant |= 0x8000000000000000ull;
  if (exponent == 0) mant &= ~0x8000000000000000ull;
  if (r & 32) mant &= ~0xffffull;  // short significands: ties of the rounding
  const unsigned sign = r & 64 ? 0x8000u : 0u;
  return ext::from_bits({mant, static_cast<std::uint16_t>(sign | exponent)});
}

std::uint64_t sweep() {
  support::XorShift next{0x2545f4914f6cdd1dull};
  Digest d;
  for (int k = 0; k < 40000; ++k) {
    std::string text = field(next);  // one statement each: the order of the calls is fixed
    text += ' ';
    text.append(field(next));
    textio::TextSource in(text);
    ext::Real x = ext::from_bits({0x8000000000001234ull, 0x5678});  // kept by a failed read
    const bool real_read = decimal::scan_real(in, &x);
    std::int32_t n = 77;
    decimal::LongSpelling spelling;
    const bool long_read = decimal::scan_long(in, &n, &spelling);
    const ext::Bits b = ext::bits_of(x);
    d.add(b.mant);
    d.add(b.sign_exp);
    d.add(static_cast<std::uint64_t>(real_read) | static_cast<std::uint64_t>(long_read) << 1);
    d.add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)));
    d.add(static_cast<std::uint64_t>(in.column()));
    d.add(static_cast<std::uint64_t>(spelling.base) | static_cast<std::uint64_t>(spelling.length)
                                                          << 8);
  }
  for (int k = 0; k < 40000; ++k) {
    char text[decimal::kMaxWidth + decimal::kMaxFixedChars];
    const ext::Real x = value(next);
    const int width = static_cast<int>(next() % 12);
    d.add(text, decimal::format_fixed3(text, x, width));
    d.add(text, decimal::format_long(text, static_cast<std::int32_t>(next()), width));
  }
  return d.h;
}

TEST(DecimalDigest, SweepOfFieldsAndValuesIsTheX87s) {
  EXPECT_EQ(sweep(), 0xad2e4d60a68d7a4bull) << std::hex << "digest 0x" << sweep();
}

}  // namespace
