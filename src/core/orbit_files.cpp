#include "core/orbit_files.h"

#include <cstring>

#include "core/decimal.h"
#include "core/orbit_run.h"
#include "core/table_layout.h"

namespace orbit_files {

namespace {

// N or S as written, when its spelling asks for a warning: octal, or beyond 32 bits.
void note_spelling(textio::TextSource& in, const decimal::LongSpelling& spelling, int k,
                   ReadOutcome& outcome) {
  std::string text(spelling.text, spelling.length);
  if (spelling.length == decimal::LongSpelling::kMaxText) text += "...";
  if (k == 1) outcome.S_text = text;
  if (spelling.overflowed) {
    const int next = in.peek();
    outcome.overflow[k] = OverflowField{std::move(text), next >= '0' && next <= '9'};
  } else if (spelling.base == 8) {
    outcome.octal[k] = OctalField{std::move(text), spelling.significant, in.peek()};
  }
}

// What follows S is never part of the record; its first characters only show whether S was
// written as a real (1.5, 1e3).
void note_after_S(textio::TextSource& in, ReadOutcome& outcome) {
  bool point = false, exponent = false;
  for (int c = in.peek(); outcome.after_S.size() < decimal::LongSpelling::kMaxText; c = in.peek()) {
    const char prev = outcome.after_S.empty() ? '\0' : outcome.after_S.back();
    const bool takes = (c >= '0' && c <= '9') || (c == '.' && !point && !exponent) ||
                       ((c == 'e' || c == 'E') && !exponent) ||
                       ((c == '+' || c == '-') && (prev == 'e' || prev == 'E'));
    if (!takes) break;
    point |= c == '.';
    exponent |= c == 'e' || c == 'E';
    outcome.after_S += static_cast<char>(c);
    in.advance();
  }
}

// Where a short read stopped, the last value having ended at end_line, end_column. Nothing
// more is read from the record: what follows only helps to say what went wrong.
void note_stop(textio::TextSource& in, long end_line, long end_column, ReadOutcome& outcome) {
  outcome.line = in.line();
  outcome.column = in.column();
  outcome.found = in.peek();
  outcome.right_after_value =
      outcome.assigned > 0 && outcome.line == end_line && outcome.column == end_column;
  for (int& c : outcome.following) {
    if (in.peek() == textio::TextSource::kEnd) break;
    in.advance();
    c = in.peek();
  }
}

}  // namespace

ReadOutcome read_record(textio::TextSource& in, Record* rec) {
  ext::Real* reals[] = {&rec->r, &rec->z, &rec->vr, &rec->vz, &rec->eps};
  std::int32_t* longs[] = {&rec->N, &rec->S};
  ReadOutcome outcome;
  // Where the last value read ended.
  long end_line = 0, end_column = 0;
  auto note_end = [&] {
    ++outcome.assigned;
    end_line = in.line();
    end_column = in.column();
  };
  bool ok = true;
  for (ext::Real* field : reals) {
    if (!(ok = decimal::scan_real(in, field))) break;
    note_end();
  }
  for (int k = 0; k < 2 && ok; ++k) {
    decimal::LongSpelling spelling;
    if (!(ok = decimal::scan_long(in, longs[k], &spelling))) break;
    note_end();
    note_spelling(in, spelling, k, outcome);
  }
  if (!ok) {
    note_stop(in, end_line, end_column, outcome);
    return outcome;
  }
  note_after_S(in, outcome);
  decimal::skip_space(in);  // the format's closing "\n"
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

const char* short_read_hint(const ReadOutcome& outcome) {
  const int c = outcome.found;
  const int next = outcome.following[0];
  const bool at_start = outcome.assigned == 0 && outcome.line == 1 && outcome.column == 1;
  if (at_start && c == 0xef && next == 0xbb && outcome.following[1] == 0xbf)
    return "the file begins with a UTF-8 byte-order mark; save it as plain ASCII text";
  if (at_start && ((c == 0xff && next == 0xfe) || (c == 0xfe && next == 0xff)))
    return "the file is UTF-16 text; save it as plain ASCII text";
  if (c == 0) return "the file holds NUL bytes, as UTF-16 text does; save it as plain ASCII text";
  if ((c == 'D' || c == 'd') && outcome.right_after_value &&
      (next == '+' || next == '-' || (next >= '0' && next <= '9')))
    return "a Fortran D exponent is not read; write the exponent with e (1.0e-3, not 1.0D-3)";
  if (c == ',')
    return "separate the values with blanks, not commas, and write decimals with a point";
  if (c == '#' && outcome.assigned == 0)
    return "the file holds the seven values alone (r z vr vz eps N S), without comments; take "
           "out the lines that begin with #";
  // N = 5000.0 or 1e3 reads as 5000 or 1, and S then starts at the point or the e.
  if (outcome.assigned == 6 && outcome.right_after_value && (c == '.' || c == 'e' || c == 'E'))
    return "N and S are whole numbers: write them without a point or an exponent (5000, not "
           "5000.0 or 5e3)";
  return nullptr;
}

namespace {

// What N became, in steps.
std::string steps_of(std::int32_t N) {
  if (N < 0) return std::to_string(N);
  return std::to_string(N) + (N == 1 ? " step" : " steps");
}

// "a row every step", "a row every 10 steps".
std::string rows_every(std::uint32_t every) {
  return every == 1 ? "a row every step" : "a row every " + std::to_string(every) + " steps";
}

// What S became, in rows; a negative S writes the rows of its absolute value.
std::string rows_of(std::int32_t S) {
  if (S == 0) return "S = 0";
  const std::string rows = rows_every(tarnwel::RowSchedule::interval(S));
  return S < 0 ? std::to_string(S) + ", " + rows : rows;
}

// The warning on an octal field, or nothing when it reads as it would in decimal (0, 07).
// became is what the field's value means; rest says what happens to the digit that cut it
// short, if one did.
std::optional<std::string> octal_warning(char name, const OctalField& field,
                                         const std::string& became, const std::string& rest) {
  const bool cut = field.next == '8' || field.next == '9';
  // A leading 0 and one more digit mean the same in both bases.
  if (!cut && field.significant < 2) return std::nullopt;
  std::string text = std::string(1, name) + " = " + field.text;
  if (!cut) return text + " is octal: " + became;
  const char digit = static_cast<char>(field.next);
  return text + digit + " is octal and ends before the " + digit + ": " + became + ", and " + rest;
}

// The warning on a field beyond 32 bits. rest says what happens to the digits it leaves.
std::string overflow_warning(char name, const std::string& written, const OverflowField& field,
                             std::int32_t value, const std::string& rest) {
  std::string text = std::string(1, name) + " = " + written + " does not fit in 32 bits: read as " +
                     std::to_string(value);
  return field.digits_left ? text + ", and " + rest : text;
}

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

}  // namespace

namespace {

// The warnings on N: written beyond 32 bits or in octal, or no step run.
void warn_on_N(const Record& rec, const ReadOutcome& outcome, std::vector<std::string>& warnings) {
  if (const auto& N = outcome.overflow[0]) {
    // The digits it leaves are S's: N as written is its text and then S's, up to where S ends.
    std::string written = N->text;
    if (N->digits_left) {
      written += outcome.S_text;
      if (outcome.overflow[1] || (!outcome.after_S.empty() && is_digit(outcome.after_S[0])))
        written += "...";
    }
    warnings.push_back(overflow_warning(
        'N', written, *N, rec.N,
        "S is read from its digits after " + N->text + " (S = " + std::to_string(rec.S) + ")"));
  }
  if (const auto& N = outcome.octal[0]) {
    const std::string rest =
        std::string("S is read from the ") + static_cast<char>(N->next) + " on";
    if (auto w = octal_warning('N', *N, steps_of(rec.N), rest)) warnings.push_back(*w);
  }
  if (rec.N <= 0) warnings.push_back("N = " + std::to_string(rec.N) + ": no step is run");
}

// The warnings on S: written in octal, beyond 32 bits, with a fraction or an exponent, or
// negative; larger than N.
void warn_on_S(const Record& rec, const ReadOutcome& outcome, std::vector<std::string>& warnings) {
  if (const auto& S = outcome.octal[1]) {
    const std::string rest = std::string("the ") + static_cast<char>(S->next) + " is not read";
    if (auto w = octal_warning('S', *S, rows_of(rec.S), rest)) warnings.push_back(*w);
  }
  if (const auto& S = outcome.overflow[1]) {
    warnings.push_back(overflow_warning('S', S->text + (S->digits_left ? "..." : ""), *S, rec.S,
                                        "the digits after " + S->text + " are not read"));
  }
  const std::string& tail = outcome.after_S;
  auto digit_at = [&](std::size_t k) { return k < tail.size() && is_digit(tail[k]); };
  const bool fraction = tail.starts_with('.') && digit_at(1);
  const bool exponent =
      (tail.starts_with('e') || tail.starts_with('E')) &&
      (digit_at(1) || (tail.size() > 1 && (tail[1] == '+' || tail[1] == '-') && digit_at(2)));
  if (fraction || exponent) {
    warnings.push_back("S = " + outcome.S_text + tail + " is read as " + std::to_string(rec.S) +
                       ": S is a whole number, and the " + tail + " after it is not read");
  } else if (rec.S < 0 && !outcome.octal[1] && !outcome.overflow[1]) {
    warnings.push_back("S = " + std::to_string(rec.S) +
                       " is negative: " + rows_every(tarnwel::RowSchedule::interval(rec.S)) +
                       ", as for S = " + std::to_string(tarnwel::RowSchedule::interval(rec.S)));
  }
  if (rec.N >= 1 && rec.S > rec.N) {
    warnings.push_back("S = " + std::to_string(rec.S) + " is larger than N = " +
                       std::to_string(rec.N) + ": only the first row is written");
  }
}

}  // namespace

std::vector<std::string> record_warnings(const Record& rec, const ReadOutcome& outcome) {
  std::vector<std::string> warnings;
  if (outcome.assigned < kRecordFields) return warnings;
  if (rec.eps == ext::Real{}) warnings.push_back("eps = 0: the star does not move");
  warn_on_N(rec, outcome, warnings);
  warn_on_S(rec, outcome, warnings);
  return warnings;
}

namespace {

// The row's widths (table_layout.h): the index's, and those of t r z and of vr vz ar az.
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
