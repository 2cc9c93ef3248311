#include "core/table_row.h"

#include <array>
#include <cerrno>
#include <cstdlib>

#include "core/decimal.h"

namespace orbit_files {
namespace {

// A blank: ' ' or one of \t \n \v \f \r, which are 9 to 13.
bool is_blank(char c) {
  return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The fields of a line, up to kColumns of them, and where the one before the last ends;
// returns how many fields there are (which may be more than kColumns).
std::size_t split_fields(std::string_view line, std::array<std::string_view, kColumns>& fields,
                         std::size_t& before_last_end) {
  std::size_t count = 0, pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos])) ++pos;
    if (pos == start) break;
    if (count < kColumns) fields[count] = line.substr(start, pos - start);
    if (count == kColumns - 2) before_last_end = pos;
    ++count;
  }
  return count;
}

// Whether the last field is whole: as wide as its column, with its three decimals (or the
// fewer of a value from 10^37, whose digits are 40 in all, or the exponential form's 39 and
// an exponent of two digits at least). text is the field with the blanks before it.
bool last_field_whole(std::string_view text) {
  if (text.size() < static_cast<std::size_t>(kWideWidth)) return false;
  std::size_t k = 0;
  while (k < text.size() && text[k] == ' ') ++k;
  if (k < text.size() && (text[k] == '-' || text[k] == '+')) ++k;
  const std::string_view body = text.substr(k);
  if (body == "INF" || body == "NAN") return true;
  const std::size_t point = body.find('.');
  const std::size_t e = body.find('e');
  if (e != std::string_view::npos) {
    // d.<39 digits>e<sign><2 to 4 digits>
    return point == 1 && e == 41 && body.size() >= e + 4;
  }
  const std::size_t whole = point == std::string_view::npos ? body.size() : point;
  const std::size_t decimals = point == std::string_view::npos ? 0 : body.size() - point - 1;
  return decimals == static_cast<std::size_t>(kDecimals) || (whole >= 38 && whole + decimals == 40);
}

// A number of the usual form, an optional sign and at most 18 digits with at most one point
// among them: its integer of digits and its decimals. Divided by a power of ten, both exact,
// it rounds correctly in the one division, to the value strtold gives.
struct UsualNumber {
  bool negative = false;
  std::uint64_t digits = 0;
  int count = 0, decimals = -1;  // -1: no point
  const char* stop = nullptr;    // the first character that is none of these

  bool usual() const { return count > 0 && count <= 18; }
  long double value() const {
    static constexpr long double kTens[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                            1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                            1e14L, 1e15L, 1e16L, 1e17L, 1e18L};
    const long double magnitude =
        static_cast<long double>(digits) / kTens[decimals < 0 ? 0 : decimals];
    return negative ? -magnitude : magnitude;
  }
};

// Reads the usual form from p on, a point only if point is true, up to end or the first other
// character.
[[gnu::always_inline]] inline UsualNumber scan_usual(const char* p, const char* end, bool point) {
  UsualNumber number;
  number.negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  const char* const first = p;
  const char* dot = nullptr;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit < 10) {
      number.digits = number.digits * 10 + digit;
    } else if (*p == '.' && point && dot == nullptr) {
      dot = p;
    } else {
      break;
    }
  }
  number.count = static_cast<int>(p - first) - (dot != nullptr ? 1 : 0);
  number.decimals = dot != nullptr ? static_cast<int>(p - dot - 1) : -1;
  number.stop = p;
  return number;
}

// A line of eight fields of the usual form read in one pass, as the general reading below
// would read it; false for any other line, which that reading then reads. Sets row and
// problem only for a row.
bool parse_usual_row(std::string_view line, TableRow& row, RowProblem& problem) {
  const char* p = line.data();
  const char* const end = p + line.size();
  TableRow read;
  long double* const values[kColumns - 1] = {&read.t,  &read.r,  &read.z, &read.vr,
                                             &read.vz, &read.ar, &read.az};
  std::size_t before_last_end = 0;
  std::string_view last;
  for (int column = 0; column < kColumns; ++column) {
    while (p != end && is_blank(*p)) ++p;
    const char* const start = p;
    const UsualNumber number = scan_usual(p, end, column > 0);
    p = number.stop;
    if (!number.usual() || (p != end && !is_blank(*p))) return false;
    if (column == 0) {
      const auto digits = static_cast<std::int64_t>(number.digits);
      read.index = number.negative ? -digits : digits;
    } else {
      *values[column - 1] = number.value();
    }
    if (column == kColumns - 2) before_last_end = static_cast<std::size_t>(p - line.data());
    last = std::string_view(start, static_cast<std::size_t>(p - start));
  }
  while (p != end && is_blank(*p)) ++p;
  if (p != end || !last_field_whole(line.substr(before_last_end + 1))) return false;
  row = read;
  problem.fields = kColumns;
  problem.column = kColumns - 1;
  problem.field = last;
  return true;
}

}  // namespace

bool parse_value(std::string_view field, long double& value) {
  const UsualNumber usual = scan_usual(field.data(), field.data() + field.size(), true);
  if (usual.stop == field.data() + field.size() && usual.usual()) {
    value = usual.value();
    return true;
  }
  const std::string text(field);
  if (text.find_first_of("xX") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtold(text.c_str(), &end);
  return end != text.c_str() && *end == '\0';
}

bool parse_index(std::string_view field, std::int64_t& value) {
  std::size_t k = !field.empty() && (field[0] == '-' || field[0] == '+') ? 1 : 0;
  const bool negative = !field.empty() && field[0] == '-';
  if (k == field.size() || field.size() - k > 18) return false;
  std::int64_t digits = 0;
  for (; k < field.size(); ++k) {
    if (!is_digit(field[k])) return false;
    digits = digits * 10 + (field[k] - '0');
  }
  value = negative ? -digits : digits;
  return true;
}

RowRead parse_row(std::string_view line, TableRow* row, RowProblem* problem) {
  RowProblem local;
  RowProblem& p = problem != nullptr ? *problem : local;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (parse_usual_row(line, *row, p)) return RowRead::kRow;
  std::array<std::string_view, kColumns> fields;
  std::size_t before_last_end = 0;
  p.fields = split_fields(line, fields, before_last_end);
  if (p.fields == 0) return RowRead::kBlank;
  if (p.fields != kColumns) return RowRead::kFieldCount;
  p.column = 0;
  p.field = fields[0];
  if (!parse_index(fields[0], row->index)) return RowRead::kBadIndex;
  long double* const values[kColumns - 1] = {&row->t,  &row->r,  &row->z, &row->vr,
                                             &row->vz, &row->ar, &row->az};
  for (int k = 1; k < kColumns; ++k) {
    p.column = k;
    p.field = fields[k];
    if (!parse_value(fields[k], *values[k - 1])) return RowRead::kBadValue;
  }
  // The last field with its blanks: all that follows the one blank after the field before.
  if (!last_field_whole(line.substr(before_last_end + 1))) return RowRead::kCut;
  return RowRead::kRow;
}

namespace {

// The row's widths: the index's, and those of t r z and of vr vz ar az.
constexpr int kNarrow = kNarrowWidth;
constexpr int kWide = kWideWidth;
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

// The integer part k of a usual field, 0 to 9999, as usual_field lays it out: head, four
// blanks and then k's four places (first byte lowest); minus, what makes the blank before
// k's first digit a minus sign (' ' + 0x0d is '-'); digits, how many k has.
struct FieldPlaces {
  std::uint64_t head;
  std::uint64_t minus;
  unsigned digits;
};
struct FieldPlacesTable {
  FieldPlaces at[10000];
  constexpr FieldPlacesTable() : at() {
    for (int k = 0; k < 10000; ++k) {
      std::uint64_t head = 0x20202020u;
      unsigned digits = 0;
      for (int place = 0, v = k; place < 4; ++place, v /= 10) {
        const bool shown = place == 0 || v != 0;
        digits += shown ? 1 : 0;
        head |= static_cast<std::uint64_t>(shown ? '0' + v % 10 : ' ') << (8 * (7 - place));
      }
      at[k] = {head, 0x0dull << (8 * (7 - digits)), digits};
    }
  }
};
constexpr FieldPlacesTable kFieldPlaces;

// The point and three decimals of a usual field, "000" to "999" after the point, first byte
// lowest.
struct PointDecimals {
  std::uint32_t at[1000];
  constexpr PointDecimals() : at() {
    for (unsigned k = 0; k < 1000; ++k) {
      at[k] = '.' | ('0' + k / 100) << 8 | ('0' + k / 10 % 10) << 16 | ('0' + k % 10) << 24;
    }
  }
};
constexpr PointDecimals kPointDecimals;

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
inline UsualField usual_field(ext::Real x) {
  static_assert(width >= 4 && width <= 11, "a usual field is 4 to 11 wide");
  // Made without a branch: the row's fields are made side by side, and a value that is not
  // usual is rare. Its field is made of an index in range and is then left unused.
  const decimal::SmallValue v = decimal::small_value(x);
  const std::uint32_t int_part = v.n / 1000;
  const std::uint32_t frac = v.n - int_part * 1000;
  const unsigned usual = v.ok & (int_part < 10000);
  const FieldPlaces& integer = kFieldPlaces.at[usual ? int_part : 0];
  // The sign takes the blank before the first digit.
  const unsigned negative = v.negative;
  const std::uint64_t text =
      integer.head + (integer.minus & (0 - static_cast<std::uint64_t>(negative)));
  // At most five places are shown (a sign and four digits): from width 9 on, they fit.
  const unsigned shown = integer.digits + negative;
  const unsigned places = width >= 9 || shown <= width - 4 ? width - 4 : shown;
  return {text >> (8 * (7 - places)), kPointDecimals.at[frac], usual ? places : 0};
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
  const ext::Real values[7] = {row.t, row.r, row.z, row.vr, row.vz, row.ar, row.az};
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
