// Reading the orbit tables that tarnwel writes: a line reader that streams a file of any
// length through a fixed buffer, the parse of one row, and the initial-conditions file of
// the run beside a table. Nothing here draws; the drawing lives in orbit_picture.h.
#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "core/table_row.h"

namespace tarnwel_plot {

// One row of the table: the step index and the state before that step. The velocities are
// those of half a step later (the leapfrog's), the accelerations those at time t.
struct TableRow {
  long step = 0;
  long double t = 0, r = 0, z = 0, vr = 0, vz = 0, ar = 0, az = 0;
  int line = 0;  // 1-based line of the table file
};

// Beyond this magnitude the model's square roots overflow the double they go through, and
// the drawing library (which works in double) could not place the point anyway.
inline constexpr long double kLargestUsableValue = 1e150L;

// The longest line a table can hold is far shorter than this; a longer one is not a table.
inline constexpr std::size_t kLongestLine = 4096;

// A problem with an input file. The message is one line and already names the file.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The lines of a file, read through a buffer of fixed size whatever the file's length.
// Line ends are LF or CR LF. A line holding a NUL byte, or running past kLongestLine bytes
// without a line end, is an InputError naming the line: such a file is not a table.
class LineReader {
 public:
  // Opens path; throws InputError if it cannot be read (or is a directory).
  explicit LineReader(const std::string& path);
  // Reads the open file fd from its start (a regular file) or from where it is (anything
  // else), under the name name; fd stays the caller's.
  LineReader(int fd, std::string name);
  // Reads the lines of a text held in memory.
  LineReader(std::string_view text, std::string name);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line end; false at the end of the data.
  bool next(std::string_view& line);
  int line_number() const { return line_; }
  // Whether the line next() returned last ended the data without a line end.
  bool unterminated() const { return unterminated_; }

 private:
  bool fill();
  void check(std::string_view line, bool complete) const;

  void open_checked(int fd);

  std::string name_;
  int fd_ = -1;
  bool owned_ = false;
  off_t offset_ = 0;  // of a regular file, read with pread
  bool regular_ = false;
  std::vector<char> buffer_;
  std::string_view text_;  // the data not yet handed out
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  bool unterminated_ = false;
  bool may_hold_nul_ = true;  // false while no block read from the file holds a NUL
  int line_ = 0;
};

// A table opened for reading, as often as needed: a regular file as it is, anything else
// (standard input as "-", a pipe, a device) copied first, line by line as a LineReader checks
// them, into an unlinked temporary file, so that every table is read as a file is.
class TableFile {
 public:
  // Throws InputError if path cannot be read, is a folder, or is not text.
  explicit TableFile(const std::string& path);
  // A table held in memory under the name name; text must outlive it.
  TableFile(std::string_view text, std::string name) : name_(std::move(name)), text_(text) {}
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  const std::string& name() const { return name_; }
  // Whether the table came through a copy (standard input, a pipe, a device).
  bool copied() const { return copied_; }
  // The lines from the start.
  LineReader lines() const { return fd_ >= 0 ? LineReader(fd_, name_) : LineReader(text_, name_); }
  // The last bytes (about 8 kB) of the table, and whether they are all of it.
  std::string tail(bool* whole) const;

 private:
  std::string name_;
  int fd_ = -1;
  std::string_view text_;  // of a table in memory (fd_ < 0)
  bool copied_ = false;
};

// How a line parses.
enum class RowParse {
  kRow,       // a row; *row is set
  kBlank,     // only blanks: ignored
  kUnusable,  // a row with an infinite or NaN value, or a magnitude beyond kLargestUsableValue
};

// Parses one line (no line end) with the table's row reader. Throws InputError for a
// malformed row, naming file_name, the line number and the text found there. *cut, if
// given, says whether the last field is short of its width or decimals: the line was cut,
// if it is the last and has no line end (elsewhere a row of narrower fields).
RowParse parse_row(std::string_view line, int line_number, const std::string& file_name,
                   TableRow* row, bool* cut = nullptr);

// The initial-conditions file for a table: X.in beside a table X.out (tarnwel's naming for
// an input X.in), else X, else tarnwel.in in the table's folder. Empty if none exists, and
// for standard input ("-"). One that exists but is no file to read (a folder, a link that
// leads nowhere or round in a loop, a FIFO) is still the input, whose reading then fails;
// only a folder X is passed over, the table's neighbour of the same name.
std::optional<std::string> input_beside(const std::string& table_path);

// The record of an initial-conditions file, read as tarnwel reads it. Empty if the file
// cannot be read, holds fewer than seven values, or makes tarnwel stop while it reads it
// (an overflow, as for 2e4932); problem then says which, as tarnwel would, e.g.
// "cannot read tarnwel.in: Is a directory". A FIFO or a device is not read at all (a FIFO's
// data went to the run, and nothing may be writing it: its opening does not wait).
std::optional<orbit_files::Record> read_record_file(const std::string& path,
                                                    std::string* problem = nullptr);

// The text of a line as it goes into a one-line message: quoted, control characters and
// non-ASCII bytes escaped, cut after about 80 characters.
std::string quote_line(std::string_view line);

}  // namespace tarnwel_plot
