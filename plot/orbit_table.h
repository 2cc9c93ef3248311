// Reading the orbit table that tarnwel writes (tarnwel.out) and the step of the run from the
// tarnwel.in beside it. Nothing here draws; the drawing lives in orbit_picture.h.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwel_plot {

// One row of the table: the step index and the state before that step. The velocities are
// those of half a step later (the leapfrog's), the accelerations those at time t.
struct TableRow {
  long step = 0;
  long double t = 0, r = 0, z = 0, vr = 0, vz = 0, ar = 0, az = 0;
  int line = 0;  // 1-based line of the table file
};

struct OrbitTable {
  std::vector<TableRow> rows;  // the usable rows, in file order
  // Rows that parsed but hold an infinite or NaN value, or a magnitude beyond
  // kLargestUsableValue; they are left out of the picture and the figures.
  int left_out_rows = 0;
  int first_left_out_line = 0;
};

// Beyond this magnitude the model's square roots overflow the double they go through, and
// the drawing library (which works in double) could not place the point anyway.
inline constexpr long double kLargestUsableValue = 1e150L;

// A problem with an input file. The message is one line and already names the file.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the text of a table. Rows are split on blanks (field widths vary); lines end in
// LF or CR LF; lines holding only blanks are ignored. Throws InputError for a malformed row,
// naming file_name, the line number and the text found there.
OrbitTable parse_table(std::string_view text, const std::string& file_name);

// Reads and parses the table file. Throws InputError if it cannot be read.
OrbitTable read_table(const std::string& path);

// The whole content of a file; throws InputError naming the file and the system's reason.
std::string read_file(const std::string& path);

// The step eps of the run: the fifth of the first five real values of the initial-conditions
// file (r z vr vz eps ...), blank or line-end separated. Empty if the file cannot be read or
// does not start with five finite reals.
std::optional<long double> read_step_from_input(const std::string& path);

// The text of a line as it goes into a one-line message: quoted, control characters and
// non-ASCII bytes escaped, cut after about 80 characters.
std::string quote_line(std::string_view line);

}  // namespace tarnwel_plot
