// Decimal conversions of the program's text: scanning "%Lf" and "%li" fields from a text
// source, and printing "%<w>.3Lf" and "%<w>li" fields, with the program's own rounding
// rules rather than the C library's. Scanning may fault (overflow); printing never does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text_io.h"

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

// One "%li" conversion into a 32-bit long (decimal, 0 octal or 0x hexadecimal).
bool scan_long(textio::TextSource& in, std::int32_t* out);

// Skips white space: space, tab, LF, VT, FF and CR.
void skip_space(textio::TextSource& in);

// Longest text one format_fixed3 call writes: sign, 1 + 39 digits, point, "e+4932".
inline constexpr std::size_t kMaxFixedChars = 48;

// Writes x as "%<width>.3Lf" does on the program's platform; returns the length, at most
// max(width, kMaxFixedChars). Never raises an arithmetic fault, whatever the 80 bits are.
std::size_t format_fixed3(char* out, long double x, int width);

// Writes v as "%<width>li"; returns the length, at most max(width, 11).
std::size_t format_long(char* out, std::int32_t v, int width);

}  // namespace decimal
