#include "core/decimal.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/extended.h"

namespace decimal {
namespace {

using ext::Real;

using textio::TextSource;

constexpr int kMaxDigits = 18;  // significant digits kept by the scanner and the printer
constexpr long kMaxExponentField = 4932;

constexpr Real kSmallPowers[8] = {ext::from_uint64(1),       ext::from_uint64(10),
                                  ext::from_uint64(100),     ext::from_uint64(1000),
                                  ext::from_uint64(10000),   ext::from_uint64(100000),
                                  ext::from_uint64(1000000), ext::from_uint64(10000000)};
// 10^(2^k) for k = 3..12, each the extended value nearest to it (10^8 and 10^16 exact).
#if TARNWEL_X87_EXTENDED
constexpr Real kBigPowers[10] = {1e8L,   1e16L,  1e32L,   1e64L,   1e128L,
                                 1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};
#else
constexpr Real kBigPowers[10] = {
    ext::from_uint64(100000000),     ext::from_uint64(10000000000000000),
    {0x9dc5ada82b70b59eull, 0x4069}, {0xc2781f49ffcfa6d5ull, 0x40d3},
    {0x93ba47c980e98ce0ull, 0x41a8}, {0xaa7eebfb9df9de8eull, 0x4351},
    {0xe319a0aea60e91c7ull, 0x46a3}, {0xc976758681750c17ull, 0x4d48},
    {0x9e8b3b5dc53d5de5ull, 0x5a92}, {0xc46052028a20979bull, 0x7525}};
#endif
// The bounds of the 18 digits of a large value.
constexpr Real k1e17 = ext::from_uint64(100000000000000000);
constexpr Real k1e18 = ext::from_uint64(1000000000000000000);

bool is_space(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Value of c as a digit of base, or -1.
int digit_value(int c, unsigned base) {
  int d = -1;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  return d >= 0 && static_cast<unsigned>(d) < base ? d : -1;
}

Real infinity(bool negative) {
  return ext::from_parts(negative, 0x7fff, 1ull << 63);
}
Real quiet_nan(bool negative) {
  return ext::from_parts(negative, 0x7fff, 3ull << 62);
}
Real largest(bool negative) {
  return ext::from_parts(negative, 0x7ffe, ~0ull);
}
Real zero(bool negative) {
  return ext::from_parts(negative, 0, 0);
}

// Reads the letters of word one by one; false at the first that does not match.
bool scan_word(TextSource& in, const char* word) {
  for (; *word != '\0'; ++word) {
    if (in.peek() != *word) return false;
    in.advance();
  }
  return true;
}

// Skips white space and an optional sign: -1 for a minus, +1 for a plus, 0 for none.
int scan_sign(TextSource& in) {
  skip_space(in);
  const int c = in.peek();
  if (c != '+' && c != '-') return 0;
  in.advance();
  return c == '-' ? -1 : 1;
}

// ---- printing ----

// Writes the decimal digits of v, at least min_digits of them (zero-filled on the left),
// ending just before end; returns the first digit written.
char* put_digits(char* end, std::uint64_t v, int min_digits) {
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
    --min_digits;
  } while (v != 0 || min_digits > 0);
  return end;
}

// "00" to "99": two digits at a time for the common fields.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of v (at least one), ending just before end; returns the first.
// The same digits as put_digits(end, v, 1), two per division.
inline char* put_digits_by_pairs(char* end, std::uint64_t v) {
  while (v >= 100) {
    const std::uint64_t q = v / 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (v - q * 100), 2);
    v = q;
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * v, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// 10^0 to 10^19.
constexpr std::uint64_t kPowersOfTen[20] = {1ull,
                                            10ull,
                                            100ull,
                                            1000ull,
                                            10000ull,
                                            100000ull,
                                            1000000ull,
                                            10000000ull,
                                            100000000ull,
                                            1000000000ull,
                                            10000000000ull,
                                            100000000000ull,
                                            1000000000000ull,
                                            10000000000000ull,
                                            100000000000000ull,
                                            1000000000000000ull,
                                            10000000000000000ull,
                                            100000000000000000ull,
                                            1000000000000000000ull,
                                            10000000000000000000ull};

// The number of decimal digits of v (1 for 0).
inline int digit_count(std::uint64_t v) {
  // 1233/4096 is just below log10(2): an estimate from the bit length, then one correction.
  const int estimate = ((64 - __builtin_clzll(v | 1)) * 1233) >> 12;
  return estimate + ((v | 1) >= kPowersOfTen[estimate] ? 1 : 0);
}

// Fills out[0, n) with blanks, n <= kMaxWidth, with fixed-size stores (which may overlap)
// rather than a call. The digits are stored over the end of it afterwards: building a field
// in a scratch buffer and copying it would load bytes that are still on their way to memory.
inline void blank_fill(char* out, std::size_t n) {
  static constexpr char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (n >= 16) {
    for (std::size_t at = 0; at + 16 < n; at += 16) std::memcpy(out + at, kBlanks, 16);
    std::memcpy(out + n - 16, kBlanks, 16);
  } else if (n >= 8) {
    std::memcpy(out, kBlanks, 8);
    std::memcpy(out + n - 8, kBlanks, 8);
  } else if (n >= 4) {
    std::memcpy(out, kBlanks, 4);
    std::memcpy(out + n - 4, kBlanks, 4);
  } else {
    for (std::size_t k = 0; k < n; ++k) out[k] = ' ';
  }
}

// The length of a field of a text of n characters, right-aligned in width.
inline std::size_t field_length(std::size_t n, int width) {
  const auto w = static_cast<std::size_t>(width);
  return n < w ? w : n;
}

// The fixed-point field: n thousandths (below 10^18) with its sign, right-aligned in width.
// The text (sign, at most 15 + 1 integer digits, the point and 3 decimals) is stored from
// the field's end; a text wider than the field widens it.
inline std::size_t put_fixed(char* out, std::uint64_t n, bool negative, int width) {
  const std::uint64_t int_part = n / 1000;
  const auto frac = static_cast<unsigned>(n - int_part * 1000);
  const auto w = static_cast<std::size_t>(width);
  std::size_t len = w;
  if (w < 5u + negative || int_part >= kPowersOfTen[std::min<std::size_t>(w - 4 - negative, 19)]) {
    len = static_cast<std::size_t>(negative + digit_count(int_part) + 4);
  }
  blank_fill(out, len);
  char* const end = out + len;
  end[-4] = '.';
  std::memcpy(end - 3, kThreeDigits.text[frac], 3);
  char* first = put_digits_by_pairs(end - 4, int_part);
  if (negative) first[-1] = '-';
  return len;
}

// Copies text of length n into out, right-aligned in width; returns the field length.
std::size_t put_right_aligned(char* out, const char* text, std::size_t n, int width) {
  const std::size_t len = field_length(n, width);
  blank_fill(out, len - n);
  std::memcpy(out + len - n, text, n);
  return len;
}

// format_fixed3 for the forms other than zero and fixed point. Out of line, so that the
// fixed-point fields need none of its registers and stack.
[[gnu::noinline]] std::size_t format_other(char* out, const Parts& p, int width) {
  constexpr int kDecimals = 3;
  constexpr int kMaxString = 40;  // digits in one printed number, at most
  char text[kMaxFixedChars];
  char* t = text;
  if (p.form != Form::kLarge) {
    text[0] = p.negative ? '-' : '+';
    std::memcpy(text + 1, p.form == Form::kInfinity ? "INF" : "NAN", 3);
    return put_right_aligned(out, text, 4, width);
  }
  if (p.negative) *t++ = '-';  // positive values carry no sign
  const Real v = ext::from_parts(false, p.exp, p.mant);

  // From 10^15 on, v*1000 would need more than 18 digits. The same rule is applied with the
  // scale chosen so that the integer has exactly 18 digits: q = v * 10^(17-E), with
  // 10^E <= v < 10^(E+1), in extended precision and with the powers of ten the scanner uses
  // (for E > 17 a division by 10^(E-17)); then q is rounded to the nearest integer, ties to
  // even. Every position after those 18 digits prints as 0, decimals included. Nothing here
  // overflows: the largest divisor is 10^4915.
  const int e2 = static_cast<int>(p.exp) - 16383;
  // 1233/4096 is just below log10(2): the estimate is E or E-1, and one less is surely low.
  int E = ((e2 * 1233) >> 12) - 1;
  Real q;
  for (;;) {
    const int s = kMaxDigits - 1 - E;
    q = s >= 0 ? v * power_of_ten(static_cast<unsigned>(s))
               : v / power_of_ten(static_cast<unsigned>(-s));
    if (q < k1e18) break;
    ++E;
  }
  q = ext::round_even(q);
  if (q == k1e18) {  // rounded up to the next power of ten
    q = k1e17;
    ++E;
  }
  char digits[kMaxString];
  put_digits(digits + kMaxDigits, static_cast<std::uint64_t>(ext::to_int64(q)), kMaxDigits);
  std::memset(digits + kMaxDigits, '0', kMaxString - kMaxDigits);

  const int int_len = E + 1;
  if (int_len <= kMaxString) {
    // Up to 40 digits in all: from 10^37 on the decimals give way, then the point.
    const int decimals = int_len + kDecimals <= kMaxString ? kDecimals : kMaxString - int_len;
    std::memcpy(t, digits, static_cast<std::size_t>(int_len));
    t += int_len;
    if (decimals > 0) {
      *t++ = '.';
      std::memcpy(t, digits + int_len, static_cast<std::size_t>(decimals));
      t += decimals;
    }
  } else {
    // Exponential form: one digit, a point, 39 digits, e, sign, two to four digits.
    *t++ = digits[0];
    *t++ = '.';
    std::memcpy(t, digits + 1, kMaxString - 1);
    t += kMaxString - 1;
    *t++ = 'e';
    *t++ = '+';
    char exp_digits[8];
    char* exp_end = exp_digits + sizeof exp_digits;
    char* exp_first = put_digits(exp_end, static_cast<unsigned>(E), 2);
    std::memcpy(t, exp_first, static_cast<std::size_t>(exp_end - exp_first));
    t += exp_end - exp_first;
  }
  return put_right_aligned(out, text, static_cast<std::size_t>(t - text), width);
}

// Appends c to the spelling, if there is one and it has room.
void spell(LongSpelling* spelling, int c) {
  if (spelling != nullptr && spelling->length < LongSpelling::kMaxText)
    spelling->text[spelling->length++] = static_cast<char>(c);
}

}  // namespace

std::uint64_t thousandths_exact(Parts p) {
  __extension__ typedef unsigned __int128 Uint128;
  constexpr std::uint64_t kHalf = 1ull << 63;
  if (p.form == Form::kZero) return 0;
  // The value is m * 2^(exp - 16383 - 63), with the integer bit of m set.
  const std::uint64_t m = p.mant;
  // The exact product has 73 or 74 bits; keep 64 of them, ties to even. The dropped bits
  // are compared aligned at the top of a word, where one half is 2^63.
  const Uint128 product = static_cast<Uint128>(m) * 1000u;
  const auto high = static_cast<std::uint64_t>(product >> 64);  // below 2^10
  const auto low = static_cast<std::uint64_t>(product);
  int drop = 9 + static_cast<int>(high >> 9);
  std::uint64_t q = high << (64 - drop) | low >> drop;
  const std::uint64_t rest = low << (64 - drop);
  q += static_cast<std::uint64_t>((rest > kHalf) | ((rest == kHalf) & (q & 1)));
  if (q == 0) {  // carried out (or m is 0): 2^64 is 2^63 one place up
    q = kHalf;
    ++drop;
  }
  // The extended product is q * 2^-s; below 10^18 < 2^60 while q >= 2^63, so s >= 3.
  const int s = 16383 + 63 - static_cast<int>(p.exp) - drop;
  if (s >= 64) {
    // Below 1: 1 only above one half (q * 2^-64 is one half exactly when q = 2^63).
    return s == 64 && q > kHalf ? 1 : 0;
  }
  std::uint64_t n = q >> s;
  const std::uint64_t frac = q << (64 - s);
  n += static_cast<std::uint64_t>((frac > kHalf) | ((frac == kHalf) & (n & 1)));
  return n;
}

Real power_of_ten(std::uint64_t n) {
  Real p = kSmallPowers[n & 7];
  for (int bit = 3; bit <= 12; ++bit) {
    if ((n >> bit) & 1) p *= kBigPowers[bit - 3];
  }
  // Beyond 10^8191 nothing fits: squaring the largest factor overflows, as the next
  // factor of the series would.
  if ((n >> 13) != 0) p *= kBigPowers[9] * kBigPowers[9];
  ext::settle(p);
  return p;
}

void skip_space(TextSource& in) {
  while (is_space(in.peek())) in.advance();
}

bool scan_real(TextSource& in, Real* out) {
  const int sign = scan_sign(in);
  const bool negative = sign < 0;
  int c = in.peek();
  if (sign != 0) {
    // The words are accepted only right after an explicit sign, in upper case.
    if (c == 'I' || c == 'N') {
      if (!scan_word(in, c == 'I' ? "INF" : "NAN")) return false;
      *out = c == 'I' ? infinity(negative) : quiet_nan(negative);
      return true;
    }
  }

  // m holds the first 18 significant digits exactly; k is the power of ten that scales it.
  std::uint64_t m = 0;
  int kept = 0;
  std::int64_t k = 0;
  bool any_digit = false;
  bool point = false;
  for (;; in.advance()) {
    c = in.peek();
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (!is_digit(c)) break;
    any_digit = true;
    if (kept < kMaxDigits) {
      if (m != 0 || c != '0') {
        m = m * 10 + static_cast<unsigned>(c - '0');
        ++kept;
      }
      if (point) --k;
    } else if (!point) {
      ++k;  // a dropped integer digit still moves the point
    }
  }
  if (!any_digit) return false;

  if (c == 'e' || c == 'E') {
    in.advance();
    bool exp_negative = false;
    c = in.peek();
    if (c == '+' || c == '-') {
      exp_negative = c == '-';
      in.advance();
    }
    // An e without digits means exponent 0. The field saturates; only "beyond 4932" matters.
    long field = 0;
    for (c = in.peek(); is_digit(c); c = in.peek()) {
      if (field <= kMaxExponentField) field = field * 10 + (c - '0');
      in.advance();
    }
    if (field > kMaxExponentField && m != 0) {
      *out = exp_negative ? zero(negative) : largest(negative);
      return true;
    }
    k += exp_negative ? -field : field;
  }

  // A zero significand is zero, whatever the scale.
  if (m == 0) {
    *out = zero(negative);
    return true;
  }
  const Real mant = ext::from_uint64(m);  // exact: m < 10^18 < 2^64
  const Real p = power_of_ten(static_cast<std::uint64_t>(k < 0 ? -k : k));
  Real v = k < 0 ? mant / p : mant * p;
  ext::settle(v);
  *out = negative ? -v : v;
  return true;
}

bool scan_long(TextSource& in, std::int32_t* out, LongSpelling* spelling) {
  if (spelling != nullptr) *spelling = LongSpelling{};
  const int sign = scan_sign(in);
  if (sign != 0) spell(spelling, sign < 0 ? '-' : '+');
  const bool negative = sign < 0;
  int c = in.peek();
  if (!is_digit(c)) return false;
  unsigned base = 10;
  if (c == '0') {
    in.advance();
    spell(spelling, c);
    base = 8;
    c = in.peek();
    if (c == 'x' || c == 'X') {
      in.advance();
      spell(spelling, c);
      base = 16;
    }
  }
  if (spelling != nullptr) spelling->base = base;
  // Accumulate as unsigned 32 bits: 2^31..2^32-1 keep their pattern and read as negative.
  std::uint32_t acc = 0;
  for (c = in.peek(); digit_value(c, base) >= 0; c = in.peek()) {
    const int d = digit_value(c, base);
    in.advance();
    spell(spelling, c);
    if (spelling != nullptr && (acc != 0 || d != 0)) ++spelling->significant;
    std::uint64_t next = static_cast<std::uint64_t>(acc) * base + static_cast<unsigned>(d);
    if (next > 0xffffffffu) {
      // Out of range: the field ends right after this digit; the rest is left unread.
      if (spelling != nullptr) spelling->overflowed = true;
      *out = negative ? INT32_MIN : INT32_MAX;
      return true;
    }
    acc = static_cast<std::uint32_t>(next);
  }
  if (negative) acc = 0u - acc;
  *out = static_cast<std::int32_t>(acc);
  return true;
}

// ---- printing ----

std::size_t format_fixed3(char* out, Real x, int width) {
  assert(width >= 0 && width <= kMaxWidth);
  const Parts p = classify(x);
  if (p.form <= Form::kFixed) [[likely]]
    return put_fixed(out, thousandths(p), p.negative, width);
  return format_other(out, p, width);
}

std::size_t format_long(char* out, std::int32_t v, int width) {
  assert(width >= 0 && width <= kMaxWidth);
  const std::uint32_t magnitude =
      v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  const std::size_t len =
      field_length(static_cast<std::size_t>((v < 0) + digit_count(magnitude)), width);
  blank_fill(out, len);
  char* first = put_digits_by_pairs(out + len, magnitude);
  if (v < 0) first[-1] = '-';
  return len;
}

}  // namespace decimal
