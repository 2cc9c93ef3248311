// Fuzz target: decimal::format_fixed3 on arbitrary 80-bit patterns. The input is the 10
// bytes of the long double (significand, then sign and exponent; missing bytes are 0) and
// a width of 0..12. The x87 faults are unmasked around the call, as in a run, so a fault is
// a crash. Invariants: the text is right-aligned in the width with blanks; infinities and
// NaNs (and the encodings the hardware rejects) are "+INF" "-INF" "+NAN" "-NAN"; the sign is
// '-' exactly when the sign bit is set; fixed point with exactly 3 decimals below 10^37,
// fewer decimals from there up to 40 digits, the exponential form d.<39 digits>e+E from
// 10^40; no significant digit after the 18th; and the text scans back to the value with its
// four lowest significand bits cleared, within half a unit of the last decimal below 10^15
// and 10^-17 relative above. Below 10^15 the digits must also be exactly those worked out
// in integer arithmetic from the rounding rule. And a table row of seven x (its index from
// the same bytes) must be the fields format_long and format_fixed3 print, whether the row's
// one-pass path takes it or not.

#include <fenv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "core/table_row.h"
#include "core/x87.h"
#include "fuzz_check.h"
#include "platform/text_io.h"

namespace {

using fuzz::require;

__extension__ typedef unsigned __int128 U128;

// Rounds p * 2^-shift to an integer, an exact half to even.
U128 shift_round_even(U128 p, int shift) {
  if (shift <= 0) return p << -shift;
  if (shift >= 127) return 0;
  const U128 q = p >> shift, rest = p - (q << shift), half = U128{1} << (shift - 1);
  return rest > half || (rest == half && (q & 1) != 0) ? q + 1 : q;
}

// The fixed-point digits of a magnitude below 10^15 with cleared significand mant, worked
// out in integers: mant * 2^e2 * 1000 rounded to a 64-bit significand, then to an integer.
std::string exact_fixed3(std::uint64_t mant, int e2) {
  U128 p = U128{mant} * 1000;
  int bits = 0;
  while (bits < 128 && (p >> bits) != 0) ++bits;
  if (bits > 64) {
    p = shift_round_even(p, bits - 64);
    e2 += bits - 64;
  }
  auto n = static_cast<std::uint64_t>(shift_round_even(p, -e2));
  char text[32];
  const int len = std::snprintf(text, sizeof text, "%04llu", static_cast<unsigned long long>(n));
  const std::string_view digits(text, static_cast<std::size_t>(len));
  return std::string(digits.substr(0, digits.size() - 3)) + "." +
         std::string(digits.substr(digits.size() - 3));
}

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks the unsigned text of a finite value of magnitude v (cleared bits), whose
// significand is mant and exponent e2 (v = mant * 2^e2).
void check_finite(std::string_view text, long double v, std::uint64_t mant, int e2) {
  require(!text.empty() && text[0] >= '0' && text[0] <= '9', "no digit after the sign");
  std::string digits;  // the significand's digits, without point and exponent
  const std::size_t e = text.find('e');
  if (e != std::string_view::npos) {
    const std::string_view exp = text.substr(e);
    require(e == 41 && text[1] == '.' && all_digits(text.substr(2, 39)),
            "exponential form is not d.<39 digits>");
    require(text[0] != '0', "exponential form starts with 0");
    require(exp.size() >= 4 && exp.size() <= 6 && exp[1] == '+' && all_digits(exp.substr(2)),
            "exponent is not e+<2 to 4 digits>");
    require(v >= 0.999e40L, "exponential form below 10^40");
    digits = std::string(1, text[0]) + std::string(text.substr(2, 39));
  } else {
    const std::size_t point = text.find('.');
    const std::string_view int_part = text.substr(0, point);
    const std::string_view decimals =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    require(!int_part.empty() && all_digits(int_part) && all_digits(decimals),
            "fixed form is not digits, point, digits");
    require(int_part.size() == 1 || int_part[0] != '0', "leading zero");
    require(int_part.size() <= 40, "more than 40 integer digits");
    const std::size_t want = std::min<std::size_t>(3, 40 - int_part.size());
    require(decimals.size() == want && (want > 0) == (point != std::string_view::npos),
            "decimals are not min(3, 40 - integer digits)");
    require(v < 1.001e40L, "fixed form from 10^40 on");
    require(v >= 0.999e37L || int_part.size() <= 37, "fewer than 3 decimals below 10^37");
    digits = std::string(int_part) + std::string(decimals);
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first != std::string::npos && digits.size() > first + 18) {
    require(digits.find_first_not_of('0', first + 18) == std::string::npos,
            "a significant digit after the 18th");
  }

  if (v < 1e15L) require(text == exact_fixed3(mant, e2), "not the exact fixed-point digits");

  // Round trip through the scanner (faults masked: this checks the text, not the scanner).
  ext::Real w = -1.0L;
  textio::TextSource in(text);
  require(decimal::scan_real(in, &w) && in.peek() == textio::TextSource::kEnd,
          "the text does not scan as one number");
  const long double error = w > v ? w - v : v - w;  // in long double, whatever the core's type
  const long double bound = v < 1e15L ? 0.0005L + (v + 1) * 0x1p-58L : v * 1e-17L;
  require(error <= bound, "the text is not the value");
}

// The text of a table row of seven x, written field by field.
std::string row_by_fields(std::int32_t index, long double x) {
  char field[decimal::kMaxFixedChars];
  std::string row(field, decimal::format_long(field, index, 4));
  for (int width : {7, 7, 7, 10, 10, 10, 10}) {
    row += ' ';
    row.append(field, decimal::format_fixed3(field, x, width));
  }
  return row + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  unsigned char raw[11] = {};
  std::memcpy(raw, data, std::min(size, sizeof raw));
  x87::Bits b;
  std::memcpy(&b.mant, raw, 8);
  std::memcpy(&b.sign_exp, raw + 8, 2);
  const int width = raw[10] % 13;
  const long double x = x87::from_bits(b);

  // A row of seven x, with an index of 1 to 8 digits: the table's one-pass row where it
  // takes the values, field by field where it does not.
  const auto index = static_cast<std::int32_t>(b.mant % 100000000 >> raw[10] / 13);
  const orbit_files::Row values{index, x, x, x, x, x, x, x};

  char buf[decimal::kMaxFixedChars + 16];
  char row[orbit_files::kMaxRowChars];
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
  const std::size_t n = decimal::format_fixed3(buf, x, width);
  const std::size_t row_length = orbit_files::format_row(row, values);
  x87::settle();  // a pending x87 fault is raised here, not later
  fedisableexcept(FE_ALL_EXCEPT);

  require(std::string_view(row, row_length) == row_by_fields(index, x),
          "a row differs from its fields written one by one");

  require(n >= static_cast<std::size_t>(width) &&
              n <= std::max<std::size_t>(static_cast<std::size_t>(width), decimal::kMaxFixedChars),
          "length outside width..max(width, kMaxFixedChars)");
  const std::string_view text(buf, n);
  const std::size_t lead = text.find_first_not_of(' ');
  require(lead != std::string_view::npos, "only blanks");
  require(lead == 0 || n == static_cast<std::size_t>(width), "blanks beyond the width");
  const std::string_view core = text.substr(lead);
  require(core.find(' ') == std::string_view::npos, "a blank inside the number");

  const bool negative = (b.sign_exp & 0x8000) != 0;
  const unsigned exp = b.sign_exp & 0x7fffu;
  if (exp == 0x7fff || (exp != 0 && (b.mant >> 63) == 0)) {
    const bool inf = exp == 0x7fff && b.mant == (1ull << 63);
    require(core == std::string(negative ? "-" : "+") + (inf ? "INF" : "NAN"),
            "not the text of an infinity or NaN");
    return 0;
  }
  require((core[0] == '-') == negative, "sign is not the sign bit");
  const std::uint64_t mant = b.mant & ~std::uint64_t{0xf};
  const long double v = x87::from_parts(false, exp, mant);
  check_finite(core.substr(negative ? 1 : 0), v, mant,
               (exp == 0 ? 1 : static_cast<int>(exp)) - 16383 - 63);
  return 0;
}
