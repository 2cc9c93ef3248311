// The orbit table's layout, once for its writer and every reader: the columns and their
// widths, the pairing of an input and its table by name (both ways), and a row read back from
// its text (parse_row), with a row cut short refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbit_files {

// The row "%4li %7.3Lf %7.3Lf %7.3Lf %10.3Lf %10.3Lf %10.3Lf %10.3Lf\n": the index and seven
// values, each right-aligned in its width at least, a blank between, CR LF at the end.
inline constexpr int kColumns = 8;
inline constexpr const char* kColumnNames[kColumns] = {"i", "t", "r", "z", "vr", "vz", "ar", "az"};
inline constexpr int kIndexWidth = 4;   // i
inline constexpr int kNarrowWidth = 7;  // t r z
inline constexpr int kWideWidth = 10;   // vr vz ar az
inline constexpr int kDecimals = 3;

// The table that goes with an input: its final ".in" replaced by ".out", or ".out"
// appended (orbit1.in -> orbit1.out, orbit1 -> orbit1.out).
std::string table_name_for(std::string_view input);

// The inputs that go with a table, most likely first: those whose table_name_for() it is
// (orbit1.out <- orbit1.in, then orbit1), then the default input tarnwel.in in the table's
// folder, which -o may have sent anywhere. Names only: a face looks for them (tarnwel-plot's
// input_beside).
std::vector<std::string> inputs_for_table(std::string_view table);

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
