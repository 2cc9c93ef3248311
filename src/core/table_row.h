// A row of the orbit table, written and read back side by side: the columns and their
// widths, format_row, which writes a row as tarnwel does, and parse_row, which reads one back
// from its text, with a row cut short refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/extended.h"

namespace orbit_files {

// The row "%4li %7.3Lf %7.3Lf %7.3Lf %10.3Lf %10.3Lf %10.3Lf %10.3Lf\n": the index and seven
// values, each right-aligned in its width at least, a blank between, CR LF at the end.
inline constexpr int kColumns = 8;
inline constexpr const char* kColumnNames[kColumns] = {"i", "t", "r", "z", "vr", "vz", "ar", "az"};
inline constexpr int kIndexWidth = 4;   // i
inline constexpr int kNarrowWidth = 7;  // t r z
inline constexpr int kWideWidth = 10;   // vr vz ar az
inline constexpr int kDecimals = 3;

// Longest row: an index of 11 characters and seven values of kMaxFixedChars, separators, CR LF.
inline constexpr std::size_t kMaxRowChars = 11 + 7 * (1 + 48) + 2;

// One row of the table: the index i - 1 and the state before step i.
struct Row {
  std::int32_t index;
  ext::Real t, r, z, vr, vz, ar, az;
};

// Formats the row "%4li %7.3Lf %7.3Lf %7.3Lf %10.3Lf %10.3Lf %10.3Lf %10.3Lf\n" with a CR LF
// line end into out (room for kMaxRowChars); returns its length.
std::size_t format_row(char* out, const Row& row);

// A row read back: the index and the state, as printed (three decimals).
struct TableRow {
  std::int64_t index = 0;
  long double t = 0, r = 0, z = 0, vr = 0, vz = 0, ar = 0, az = 0;
};

// One value field as the table prints it: fixed point, the exponential form, or a signed
// INF or NAN; no hexadecimal. Read correctly rounded; false when the field is none of these.
bool parse_value(std::string_view field, long double& value);
// The index field: an optional sign and at most 18 decimal digits.
bool parse_index(std::string_view field, std::int64_t& value);

enum class RowRead {
  kRow,         // a row; *row is set
  kBlank,       // only blanks
  kFieldCount,  // not 8 fields
  kBadIndex,    // the first field is no integer
  kBadValue,    // a value field is no number (fixed, exponential, +INF, -NAN...)
  kCut,         // the last field is short of its width or of its decimals: the line was cut
};

// Where a line that is no row goes wrong: the field (0 for i, 1..7 for t..az) and its text, and
// the number of fields found.
struct RowProblem {
  int column = 0;
  std::string_view field;
  std::size_t fields = 0;
};

// Reads one line of the table (without its LF; a CR at its end is dropped) into
// *row. Values read as long double, correctly rounded. A row whose last field is short of its
// width, or of its three decimals, was cut short (the end of a table whose write stopped):
// kCut, and *row is not to be used.
RowRead parse_row(std::string_view line, TableRow* row, RowProblem* problem = nullptr);

}  // namespace orbit_files
