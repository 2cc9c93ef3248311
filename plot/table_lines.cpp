#include "table_lines.h"

#include <string_view>

namespace tarnwel_plot {

TableEnds ends_of(const TableFile& file) {
  TableEnds ends;
  LineReader lines = file.lines();
  std::string_view first_line;
  try {
    while (lines.next(first_line) && !ends.first) {
      TableRow row;
      if (parse_row(first_line, 0, file.name(), &row) == RowParse::kRow) ends.first = row;
    }
  } catch (const InputError&) {
  }
  bool whole = true;
  const std::string tail = file.tail(&whole);
  std::size_t end = tail.size();
  bool last_line = true;
  while (end > 0 && !ends.last) {
    std::size_t begin = tail.rfind('\n', end - 1);
    const bool terminated = end < tail.size() || (!tail.empty() && tail.back() == '\n');
    begin = begin == std::string::npos ? 0 : begin + 1;
    if (begin == 0 && !whole) break;  // the line may start before the tail
    std::string_view line(tail.data() + begin, end - begin);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    TableRow row;
    try {
      bool cut = false;
      const RowParse parsed = parse_row(line, 0, file.name(), &row, &cut);
      if (!(cut && last_line && !terminated) && parsed != RowParse::kBlank) {
        if (!ends.last_index) ends.last_index = row.step;
        if (parsed == RowParse::kRow) ends.last = row;
      }
    } catch (const InputError&) {
    }
    last_line = false;
    end = begin == 0 ? 0 : begin - 1;
  }
  return ends;
}

// The parsing thread: each line that is not blank, parsed, or the error that ends the
// reading (which goes with its line to the reader, who may find it is a cut last line).
void ParsedLines::parse() {
  try {
    LineReader lines = file_.lines();
    std::string_view text;
    while (!parsed_.given_up() && lines.next(text)) {
      if (text.find_first_not_of(" \t\r\v\f") == std::string_view::npos) continue;
      ParsedLine* line = parsed_.slot();
      if (line == nullptr) break;
      line->number = lines.line_number();
      line->maybe_cut = lines.unterminated();
      line->cut = false;
      line->error = nullptr;
      try {
        line->parsed = parse_row(text, line->number, name_, &line->row, &line->cut);
      } catch (const InputError&) {
        line->error = std::current_exception();
      }
      const bool failed = line->error != nullptr;
      parsed_.publish();
      if (failed) break;
    }
  } catch (const InputError&) {  // a line that is no text
    if (ParsedLine* line = parsed_.slot()) {
      line->maybe_cut = false;
      line->error = std::current_exception();
      parsed_.publish();
    }
  }
  parsed_.close();
}

}  // namespace tarnwel_plot
