#include "orbit_files.h"

#include <cstring>

#include "platform/decimal.h"

namespace orbit_files {

ReadOutcome read_record(textio::TextSource& in, Record* rec) {
  long double* reals[] = {&rec->r, &rec->z, &rec->vr, &rec->vz, &rec->eps};
  std::int32_t* longs[] = {&rec->N, &rec->S};
  ReadOutcome outcome;
  bool ok = true;
  for (long double* field : reals) {
    if (!(ok = decimal::scan_real(in, field))) break;
    ++outcome.assigned;
  }
  for (std::int32_t* field : longs) {
    if (!ok || !(ok = decimal::scan_long(in, field))) break;
    ++outcome.assigned;
  }
  if (ok) {
    decimal::skip_space(in);  // the format's closing "\n"
  } else {
    outcome.line = in.line();
    outcome.column = in.column();
    outcome.found = in.peek();
  }
  return outcome;
}

std::string describe_short_read(const ReadOutcome& outcome) {
  std::string text = "read " + std::to_string(outcome.assigned) + " of " +
                     std::to_string(kRecordFields) +
                     " values (r z vr vz eps N S); reading stopped at line " +
                     std::to_string(outcome.line) + ", column " + std::to_string(outcome.column);
  const int c = outcome.found;
  if (c == textio::TextSource::kEnd) {
    text += ", at the end of the data";
  } else if (c > ' ' && c < 0x7f) {
    text += ", at '";
    text += static_cast<char>(c);
    text += "'";
  } else {
    static const char hex[] = "0123456789abcdef";
    text += ", at byte 0x";
    text += hex[c >> 4];
    text += hex[c & 15];
  }
  return text;
}

namespace {

// The row "%4li %7.3Lf %7.3Lf %7.3Lf %10.3Lf %10.3Lf %10.3Lf %10.3Lf\n": the index's width,
// and the widths of t r z and of vr vz ar az.
constexpr int kIndexWidth = 4;
constexpr int kNarrow = 7;
constexpr int kWide = 10;
static_assert(kIndexWidth <= static_cast<int>(decimal::kMaxLongChars) &&
                  kNarrow <= static_cast<int>(decimal::kMaxFixedChars) &&
                  kWide <= static_cast<int>(decimal::kMaxFixedChars),
              "every field at its longest is the printer's longest text");
static_assert(kMaxRowChars == decimal::kMaxLongChars + 7 * (1 + decimal::kMaxFixedChars) + 2,
              "kMaxRowChars is the index and seven values at their longest, with the blanks "
              "between them and CR LF");

// ---- the usual row ----
//
// Nearly every field of the table holds a small value that fits its width. usual_field()
// makes such a field in registers, with no loop and no call, so that the fields of a row
// can all be made side by side; any other value is left to decimal::format_fixed3, which
// prints the same bytes for every value usual_field() takes.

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
constexpr FourPlaces kFourPlaces;

// A field of the table with the blank before it, as two pieces: head, the blank and the
// places before the point (sign and digits, blank-filled), first byte lowest; and tail,
// the point and the three decimals. places is 0 for a value that is not usual.
struct UsualField {
  std::uint64_t head;
  std::uint32_t tail;
  unsigned places;  // before the point: width - 4, or more when the text needs them
  std::size_t length() const { return places + 5; }
};
constexpr std::size_t kUsualFieldScratch = 12;  // what store_field stores from the field

// x as "%<width>.3Lf" prints it, when it prints in fixed point (or is zero or subnormal)
// with an integer part below 10^4.
template <int width>
inline UsualField usual_field(long double x) {
  static_assert(width >= 4 && width <= 11, "a usual field is 4 to 11 wide");
  const decimal::Parts p = decimal::classify(x);
  if (p.form > decimal::Form::kFixed) return {0, 0, 0};
  const std::uint64_t n = decimal::thousandths(p);
  const std::uint64_t int_part = n / 1000;
  const auto frac = static_cast<unsigned>(n - int_part * 1000);
  if (int_part >= 10000) return {0, 0, 0};
  std::uint32_t four;
  std::memcpy(&four, kFourPlaces.text[int_part], 4);
  // Four blanks, then the four places: the digits are the bytes that are not blank.
  std::uint64_t text = 0x20202020u | static_cast<std::uint64_t>(four) << 32;
  const unsigned digits = 4 - (static_cast<unsigned>(__builtin_ctz(four ^ 0x20202020u)) >> 3);
  // The sign takes the blank before the first digit (' ' + 0x0d is '-').
  const unsigned negative = p.negative;
  text += static_cast<std::uint64_t>(negative) * (0x0dull << (8 * (7 - digits)));
  const unsigned shown = digits + negative;
  const unsigned places = shown > width - 4 ? shown : width - 4;
  std::uint32_t decimals;
  std::memcpy(&decimals, decimal::kThreeDigits.text[frac], 4);
  return {text >> (8 * (7 - places)), '.' | decimals << 8, places};
}

// Stores field at out: its length() bytes, and scratch up to kUsualFieldScratch bytes from out.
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
  if (high != 0) std::memcpy(&high_text, kFourPlaces.text[high], 4);
  std::memcpy(&low_text, kFourPlaces.text[low], 4);
  if (high != 0) low_text |= 0x10101010u;
  const std::uint64_t text = high_text | static_cast<std::uint64_t>(low_text) << 32;
  const unsigned blanks = static_cast<unsigned>(__builtin_ctzll(text ^ 0x2020202020202020ull)) >> 3;
  const unsigned digits = 8 - blanks;
  const unsigned len = digits > width ? digits : width;
  const std::uint64_t shifted = text >> (8 * (8 - len));
  std::memcpy(out, &shifted, 8);
  return len;
}

// A usual row: an index of at most 8 places (8 bytes stored), seven fields of at most
// 1 + 6 + 4 bytes, each with its scratch, and CR LF.
static_assert(8 + 6 * 11 + kUsualFieldScratch + 2 <= kMaxRowChars,
              "the usual row's stores fit in a row buffer");

// Any row, field by field.
[[gnu::noinline]] std::size_t format_any_row(char* out, const Row& row) {
  const long double values[7] = {row.t, row.r, row.z, row.vr, row.vz, row.ar, row.az};
  char* p = out + decimal::format_long(out, row.index, kIndexWidth);
  for (int k = 0; k < 7; ++k) {
    *p++ = ' ';
    p += decimal::format_fixed3(p, values[k], k < 3 ? kNarrow : kWide);
  }
  std::memcpy(p, "\r\n", 2);
  return static_cast<std::size_t>(p + 2 - out);
}

}  // namespace

std::size_t format_row(char* out, const Row& row) {
  // The usual row: all fields made first, side by side, and then stored one after another;
  // stored as they were made, each would wait for the length of the one before.
  const std::size_t index_length = put_usual_long<kIndexWidth>(out, row.index);
  const UsualField fields[7] = {usual_field<kNarrow>(row.t), usual_field<kNarrow>(row.r),
                                usual_field<kNarrow>(row.z), usual_field<kWide>(row.vr),
                                usual_field<kWide>(row.vz),  usual_field<kWide>(row.ar),
                                usual_field<kWide>(row.az)};
  bool usual = index_length != 0;
  char* p = out + index_length;
  for (const UsualField& field : fields) {
    usual &= field.places != 0;
    store_field(p, field);
    p += field.length();
  }
  if (usual) [[likely]] {
    std::memcpy(p, "\r\n", 2);
    return static_cast<std::size_t>(p + 2 - out);
  }
  return format_any_row(out, row);
}

}  // namespace orbit_files
