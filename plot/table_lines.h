// The table's lines as an analysis reads them: its ends (the first row, the last usable one,
// the last row's index) looked at before the pass, and, for a table read from its digits
// alone, its lines parsed on a thread of their own and handed over in order.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "orbit_table.h"
#include "spsc_ring.h"

namespace tarnwel_plot {

// The table's ends: its first row, its last usable row, and the index of its last row
// (usable or not), a last line cut while written left out.
struct TableEnds {
  std::optional<TableRow> first, last;
  std::optional<long> last_index;
};
TableEnds ends_of(const TableFile& file);

// A line of a table read from its digits, parsed on a thread of its own.
struct ParsedLine {
  TableRow row;
  RowParse parsed = RowParse::kRow;
  int number = 0;            // its line number
  bool maybe_cut = false;    // the last line, without a line end
  bool cut = false;          // its last field short of its width or decimals
  std::exception_ptr error;  // why it cannot be read
};

// The lines of a table that are not blank, parsed on a thread of their own, up to the first
// that cannot be read (which comes with its error: it may be a cut last line).
class ParsedLines {
 public:
  // file must outlive the parsing; name is the table's in the rows' errors.
  ParsedLines(const TableFile& file, std::string name) : file_(file), name_(std::move(name)) {}
  ~ParsedLines() { stop(); }  // on an error too
  ParsedLines(const ParsedLines&) = delete;
  ParsedLines& operator=(const ParsedLines&) = delete;

  void start() {
    parser_ = std::thread([this] { parse(); });
  }
  // The next line, valid until pop(); nullptr after the last.
  const ParsedLine* front() { return parsed_.front(); }
  void pop() { parsed_.pop(); }
  // No more lines are wanted: the parsing thread ends.
  void stop() {
    parsed_.give_up();
    if (parser_.joinable()) parser_.join();
  }

 private:
  void parse();

  const TableFile& file_;
  std::string name_;
  SpscRing<ParsedLine> parsed_{4096};
  std::thread parser_;
};

}  // namespace tarnwel_plot
