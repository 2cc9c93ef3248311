// Decimal conversions of the program's text: scanning "%Lf" and "%li" fields from a text
// source, and printing "%<w>.3Lf" and "%<w>li" fields, with the program's own rounding
// rules rather than the C library's. Scanning may fault (overflow); printing never does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/text_io.h"
#include "platform/x87.h"

namespace decimal {

// 10^n in extended precision: 10^(n mod 8), exact, times the factors 10^8, 10^16, ...,
// 10^4096 that belong to the set bits 3..12 of n, in increasing order. n above 8191
// overflows (and so faults).
long double power_of_ten(std::uint64_t n);

// One "%Lf" conversion: skips white space, then reads a real. On success stores it in *out
// and returns true. On failure *out is untouched, the character that failed stays unread,
// and a sign or point already consumed is lost. The scaling by a power of ten can overflow,
// which raises the overflow fault.
bool scan_real(textio::TextSource& in, long double* out);

// How a "%li" field was written: its base (8 after a leading 0, 16 after 0x), and its
// characters as far as they were read (sign, prefix and digits), at most kMaxText of them.
struct LongSpelling {
  static constexpr std::size_t kMaxText = 24;
  unsigned base = 10;
  char text[kMaxText + 1] = {};
  std::size_t length = 0;
  int significant = 0;  // digits after the leading zeros
};

// One "%li" conversion into a 32-bit long (decimal, 0 octal or 0x hexadecimal). When
// spelling is given, it receives how the field was written.
bool scan_long(textio::TextSource& in, std::int32_t* out, LongSpelling* spelling = nullptr);

// Skips white space: space, tab, LF, VT, FF and CR.
void skip_space(textio::TextSource& in);

// Longest text one format_fixed3 call writes: sign, 1 + 39 digits, point, "e+4932".
inline constexpr std::size_t kMaxFixedChars = 48;

// Writes x as "%<width>.3Lf" does on the program's platform; returns the length, at most
// max(width, kMaxFixedChars). Never raises an arithmetic fault, whatever the 80 bits are.
std::size_t format_fixed3(char* out, long double x, int width);

// Writes v as "%<width>li"; returns the length, at most max(width, 11).
std::size_t format_long(char* out, std::int32_t v, int width);

// ---- the table's usual fields ----
//
// Nearly every field of the table holds a small value that fits its width. usual_field()
// makes such a field in registers, with no loop and no call, so that the fields of a row
// can all be made side by side; any other value is left to format_fixed3, which prints the
// same bytes for every value usual_field() takes.

namespace detail {

__extension__ typedef unsigned __int128 Uint128;

// v * 1000 rounded to extended precision (64 significant bits), then to the nearest
// integer, both ties to even, for v = m * 2^(exp - 16383 - 63) below 10^15, exp != 0 and m
// with its integer bit set: the x87 operations the fixed-point field is defined by, in exact
// integer arithmetic rather than through memory and the x87 stack.
inline std::uint64_t thousandths(unsigned exp, std::uint64_t m) {
  constexpr std::uint64_t kHalf = 1ull << 63;
  // The exact product has 73 or 74 bits; keep 64 of them, ties to even. The dropped bits
  // are compared aligned at the top of a word, where one half is 2^63.
  const Uint128 product = static_cast<Uint128>(m) * 1000u;
  const auto high = static_cast<std::uint64_t>(product >> 64);  // below 2^10
  const auto low = static_cast<std::uint64_t>(product);
  int drop = 9 + static_cast<int>(high >> 9);
  std::uint64_t q = high << (64 - drop) | low >> drop;
  const std::uint64_t rest = low << (64 - drop);
  // Rounding up depends on the digits, so it is computed, not branched on.
  q += static_cast<std::uint64_t>((rest > kHalf) | ((rest == kHalf) & (q & 1)));
  if (q == 0) {  // carried out: 2^64 is 2^63 one place up
    q = kHalf;
    ++drop;
  }
  // The extended product is q * 2^-s; below 10^18 < 2^60 while q >= 2^63, so s >= 3.
  const int s = 16383 + 63 - static_cast<int>(exp) - drop;
  if (s >= 64) {
    // Below 1: 1 only above one half (q * 2^-64 is one half exactly when q = 2^63).
    return s == 64 && q > kHalf ? 1 : 0;
  }
  std::uint64_t n = q >> s;
  const std::uint64_t frac = q << (64 - s);
  n += static_cast<std::uint64_t>((frac > kHalf) | ((frac == kHalf) & (n & 1)));
  return n;
}

// "000" to "999", four bytes apart: the three decimals of a field in one load.
struct ThreeDigits {
  char text[1000][4];
  constexpr ThreeDigits() : text() {
    for (int k = 0; k < 1000; ++k) {
      text[k][0] = static_cast<char>('0' + k / 100);
      text[k][1] = static_cast<char>('0' + k / 10 % 10);
      text[k][2] = static_cast<char>('0' + k % 10);
      text[k][3] = 0;
    }
  }
};
inline constexpr ThreeDigits kThreeDigits;

// "   0" to "9999": the integer part of a usual field, right-aligned in four places.
struct FourPlaces {
  char text[10000][4];
  constexpr FourPlaces() : text() {
    for (int k = 0; k < 10000; ++k) {
      int v = k;
      for (int at = 3; at >= 0; --at, v /= 10) {
        text[k][at] = at == 3 || v != 0 ? static_cast<char>('0' + v % 10) : ' ';
      }
    }
  }
};
inline constexpr FourPlaces kFourPlaces;

}  // namespace detail

// A field of the table with the blank before it, as two pieces: head, the blank and the
// places before the point (sign and digits, blank-filled), first byte lowest; and tail,
// the point and the three decimals. places is 0 for a value that is not usual.
struct UsualField {
  std::uint64_t head;
  std::uint32_t tail;
  unsigned places;  // before the point: width - 4, or more when the text needs them
  std::size_t length() const { return places + 5; }
};

// x as "%<width>.3Lf" prints it, when x is zero, subnormal, or normal below 2^49 with an
// integer part below 10^4.
template <int width>
inline UsualField usual_field(long double x) {
  static_assert(width >= 4 && width <= 11, "a usual field is 4 to 11 wide");
  const x87::Bits b = x87::bits_of(x);
  const unsigned negative = b.sign_exp >> 15;
  const unsigned exp = b.sign_exp & 0x7fffu;
  std::uint64_t n = 0;  // zero and the subnormals print as 0.000
  if (exp != 0) {
    if (exp >= 0x4030 || (b.mant >> 63) == 0) return {0, 0, 0};
    // The four lowest significand bits are cleared before the scaling.
    n = detail::thousandths(exp, b.mant & ~std::uint64_t{0xf});
  }
  const std::uint64_t int_part = n / 1000;
  const auto frac = static_cast<unsigned>(n - int_part * 1000);
  if (int_part >= 10000) return {0, 0, 0};
  std::uint32_t four;
  std::memcpy(&four, detail::kFourPlaces.text[int_part], 4);
  // Four blanks, then the four places: the digits are the bytes that are not blank.
  std::uint64_t text = 0x20202020u | static_cast<std::uint64_t>(four) << 32;
  const unsigned digits = 4 - (static_cast<unsigned>(__builtin_ctz(four ^ 0x20202020u)) >> 3);
  // The sign takes the blank before the first digit (' ' + 0x0d is '-').
  text += static_cast<std::uint64_t>(negative) * (0x0dull << (8 * (7 - digits)));
  const unsigned shown = digits + negative;
  const unsigned places = shown > width - 4 ? shown : width - 4;
  std::uint32_t decimals;
  std::memcpy(&decimals, detail::kThreeDigits.text[frac], 4);
  return {text >> (8 * (7 - places)), '.' | decimals << 8, places};
}

// Stores field at out: its length() bytes, and scratch up to 12 bytes from out.
inline void store_field(char* out, const UsualField& field) {
  std::memcpy(out, &field.head, 8);
  std::memcpy(out + 1 + field.places, &field.tail, 4);
}

// v as "%<width>li" prints it, width 1 to 8, when 0 <= v < 10^8: stores 8 bytes from out
// and returns the length. Returns 0 for any other v.
template <int width>
inline std::size_t put_usual_long(char* out, std::int32_t v) {
  static_assert(width >= 1 && width <= 8, "a usual integer field is at most 8 wide");
  if (v < 0 || v >= 100000000) return 0;
  // Two halves of four places: the high one all blanks when it is 0, the low one with its
  // blanks made zeros (' ' | 0x10 is '0') when it is not.
  const auto high = static_cast<std::uint32_t>(v / 10000);
  const auto low = static_cast<std::uint32_t>(v) - high * 10000;
  std::uint32_t high_text = 0x20202020u, low_text;
  if (high != 0) std::memcpy(&high_text, detail::kFourPlaces.text[high], 4);
  std::memcpy(&low_text, detail::kFourPlaces.text[low], 4);
  if (high != 0) low_text |= 0x10101010u;
  const std::uint64_t text = high_text | static_cast<std::uint64_t>(low_text) << 32;
  const unsigned blanks = static_cast<unsigned>(__builtin_ctzll(text ^ 0x2020202020202020ull)) >> 3;
  const unsigned digits = 8 - blanks;
  const unsigned len = digits > width ? digits : width;
  const std::uint64_t shifted = text >> (8 * (8 - len));
  std::memcpy(out, &shifted, 8);
  return len;
}

}  // namespace decimal
