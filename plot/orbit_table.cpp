#include "orbit_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text_io.h"
#include "run_faults.h"
#include "table_layout.h"

namespace tarnwel_plot {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Up to kMost fields of a line; returns how many there are (which may be more than kMost).
template <std::size_t kMost>
std::size_t split_fields(std::string_view line, std::array<std::string_view, kMost>& fields) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos])) ++pos;
    if (pos > start) {
      if (count < kMost) fields[count] = line.substr(start, pos - start);
      ++count;
    }
  }
  return count;
}

// The table's value and index fields, read as the core reads them (orbit_table.h).
using orbit_files::parse_index;
bool parse_real(std::string_view field, long double& value) {
  return orbit_files::parse_value(field, value);
}

bool usable(long double value) {
  return std::isfinite(value) && std::fabs(value) <= kLargestUsableValue;
}

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string quote_line(std::string_view line) {
  constexpr std::size_t kLongest = 80;
  std::string quoted = "\"";
  for (std::size_t k = 0; k < line.size() && k < kLongest; ++k) {
    const auto byte = static_cast<unsigned char>(line[k]);
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7f) {
      quoted += static_cast<char>(byte);
    } else {
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\x%02x", byte);
      quoted += escaped.data();
    }
  }
  quoted += '"';
  if (line.size() > kLongest) quoted += "...";
  return quoted;
}

LineReader::LineReader(const std::string& path) : name_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw InputError("cannot read " + path + ": " + std::strerror(errno));
  struct stat info;
  if (::fstat(fd_, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      throw InputError("cannot read " + path + ": " + std::strerror(EISDIR));
    }
    regular_ = S_ISREG(info.st_mode);
  }
  buffer_.resize(kBufferSize);
}

LineReader::LineReader(std::string_view text, std::string name)
    : name_(std::move(name)), regular_(true), text_(text), eof_(true) {}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Moves the unread rest to the front of the buffer and reads more after it.
bool LineReader::fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    text_ = std::string_view(buffer_.data(), end_);
  }
  if (end_ == buffer_.size()) return false;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      text_ = std::string_view(buffer_.data() + begin_, end_ - begin_);
      return true;
    }
    if (got == 0) {
      eof_ = true;
      return false;
    }
    if (errno != EINTR) throw InputError("cannot read " + name_ + ": " + std::strerror(errno));
  }
}

void LineReader::check(std::string_view line, bool complete) const {
  const std::string_view head = line.substr(0, kLongestLine);
  if (head.find('\0') != std::string_view::npos) {
    throw InputError(name_ + ":" + std::to_string(line_) +
                     ": NUL bytes, not a table (tarnwel writes text rows)");
  }
  if (!complete || line.size() > kLongestLine) {
    throw InputError(name_ + ":" + std::to_string(line_) + ": no line end within " +
                     std::to_string(kLongestLine) + " bytes, not a table");
  }
}

bool LineReader::next(std::string_view& line) {
  for (;;) {
    const std::size_t lf = text_.find('\n');
    if (lf != std::string_view::npos) {
      ++line_;
      line = text_.substr(0, lf);
      check(line, true);
      text_.remove_prefix(lf + 1);
      begin_ += lf + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      unterminated_ = false;
      return true;
    }
    if (text_.size() > kLongestLine) {
      ++line_;
      check(text_, false);
    }
    if (fd_ >= 0 && fill()) continue;
    if (text_.empty()) return false;
    ++line_;
    line = text_;
    check(line, true);
    text_ = {};
    begin_ = end_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    unterminated_ = true;
    return true;
  }
}

RowParse parse_row(std::string_view line, int line_number, const std::string& file_name,
                   TableRow* row) {
  static constexpr std::array<const char*, 8> kColumns = {"i",  "t",  "r",  "z",
                                                          "vr", "vz", "ar", "az"};
  std::array<std::string_view, 8> fields;
  const std::size_t count = split_fields(line, fields);
  if (count == 0) return RowParse::blank;
  auto where = [&] { return file_name + ":" + std::to_string(line_number) + ": malformed row: "; };
  if (count != kColumns.size()) {
    throw InputError(where() + "expected 8 numbers (i t r z vr vz ar az), found " +
                     std::to_string(count) + " fields in " + quote_line(line));
  }
  row->line = line_number;
  if (!parse_index(fields[0], row->step)) {
    throw InputError(where() + "column i is not an integer: " + quote_line(fields[0]) + " in " +
                     quote_line(line));
  }
  std::array<long double*, 7> reals = {&row->t,  &row->r,  &row->z, &row->vr,
                                       &row->vz, &row->ar, &row->az};
  bool all_usable = true;
  for (std::size_t k = 0; k < reals.size(); ++k) {
    if (!parse_real(fields[k + 1], *reals[k])) {
      throw InputError(where() + "column " + kColumns[k + 1] + " is not a number: " +
                       quote_line(fields[k + 1]) + " in " + quote_line(line));
    }
    all_usable = all_usable && usable(*reals[k]);
  }
  return all_usable ? RowParse::row : RowParse::unusable;
}

void parse_time_and_position(std::string_view line, TableRow* row) {
  std::array<std::string_view, 4> fields;
  std::size_t count = 0, pos = 0;
  while (pos < line.size() && count < fields.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    if (pos > start) fields[count++] = line.substr(start, pos - start);
  }
  if (count < 4 || !parse_real(fields[1], row->t) || !parse_real(fields[2], row->r) ||
      !parse_real(fields[3], row->z)) {
    throw InputError("not a row: " + quote_line(line));
  }
}

OrbitTable parse_table(std::string_view text, const std::string& file_name) {
  OrbitTable table;
  LineReader lines(text, file_name);
  std::string_view line;
  while (lines.next(line)) {
    TableRow row;
    switch (parse_row(line, lines.line_number(), file_name, &row)) {
      case RowParse::row:
        table.rows.push_back(row);
        break;
      case RowParse::blank:
        break;
      case RowParse::unusable:
        if (table.left_out_rows == 0) table.first_left_out_line = lines.line_number();
        ++table.left_out_rows;
        break;
    }
  }
  return table;
}

std::optional<std::string> input_beside(const std::string& table_path) {
  const std::size_t slash = table_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : table_path.substr(0, slash + 1);
  const std::string name = table_path.substr(folder.size());
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".out") == 0) {
    const std::string own = folder + name.substr(0, name.size() - 4) + ".in";
    if (exists(own)) return own;
  }
  const std::string shared = folder + orbit_files::kInputName;
  if (exists(shared)) return shared;
  return std::nullopt;
}

std::optional<orbit_files::Record> read_record_file(const std::string& path, std::string* problem) {
  std::string why;
  std::optional<orbit_files::Record> found;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = "cannot open " + path + ": " + std::strerror(errno);
  } else {
    orbit_files::Record record;
    orbit_files::ReadOutcome got;
    int read_error = 0;
    const std::optional<RunFault> fault = watch_faults([&] {
      textio::TextSource in(fd);
      got = orbit_files::read_record(in, &record);
      read_error = in.error();
    });
    ::close(fd);
    if (fault) {
      why = "tarnwel stops while reading it: " + fault_message(*fault);
    } else if (read_error != 0) {
      why = "cannot read " + path + ": " + std::strerror(read_error);
    } else if (got.assigned < orbit_files::kRecordFields) {
      why = path + ": " + orbit_files::describe_short_read(got);
    } else {
      found = record;
    }
  }
  if (problem != nullptr) *problem = why;
  return found;
}

std::optional<long double> read_step_from_input(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The five values are at the start; a few kilobytes hold them in any sensible file.
  std::string content(16384, '\0');
  std::size_t have = 0;
  while (have < content.size()) {
    const ssize_t got = ::read(fd, content.data() + have, content.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  content.resize(have);
  // The data of the input file end at the first Ctrl-Z, as tarnwel reads it.
  const std::size_t ctrl_z = content.find('\x1a');
  if (ctrl_z != std::string::npos) content.resize(ctrl_z);
  std::array<std::string_view, 5> values;
  if (split_fields(content, values) < 5) return std::nullopt;
  long double value = 0;
  for (std::size_t k = 0; k < 5; ++k) {
    if (!parse_real(values[k], value) || !std::isfinite(value)) return std::nullopt;
  }
  return value;
}

}  // namespace tarnwel_plot
