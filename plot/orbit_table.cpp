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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw InputError("cannot read " + path + ": " + std::strerror(errno));
  owned_ = true;
  open_checked(fd);
}

LineReader::LineReader(int fd, std::string name) : name_(std::move(name)) {
  open_checked(fd);
}

void LineReader::open_checked(int fd) {
  fd_ = fd;
  struct stat info;
  if (::fstat(fd_, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      if (owned_) ::close(fd_);
      fd_ = -1;
      throw InputError("cannot read " + name_ + ": " + std::strerror(EISDIR));
    }
    regular_ = S_ISREG(info.st_mode);
  }
  buffer_.resize(kBufferSize);
}

LineReader::LineReader(std::string_view text, std::string name)
    : name_(std::move(name)), regular_(true), text_(text), eof_(true) {}

LineReader::~LineReader() {
  if (owned_ && fd_ >= 0) ::close(fd_);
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
    const ssize_t got = regular_
                            ? ::pread(fd_, buffer_.data() + end_, buffer_.size() - end_, offset_)
                            : ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      offset_ += got;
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

bool cut_last_field(std::string_view line) {
  const std::size_t end = line.find_last_not_of(" \t\r\v\f");
  if (end == std::string_view::npos) return false;
  const std::size_t start = line.find_last_of(" \t", end);
  if (start == std::string_view::npos) return false;
  const std::string_view field = line.substr(start + 1, end - start);
  // The field and its padding, after the blank that separates it from the one before.
  std::size_t padded_from = line.find_last_not_of(' ', start);
  padded_from = padded_from == std::string_view::npos ? 0 : padded_from + 2;
  if (end + 1 - padded_from < 10) return true;
  if (field.find_first_of("eEIN") != std::string_view::npos) return false;
  const std::size_t point = field.find('.');
  return point == std::string_view::npos || field.size() - point - 1 != 3;
}

TableFile::TableFile(const std::string& path) : name_(path) {
  const bool standard_input = path == "-";
  fd_ = standard_input ? ::dup(0) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw InputError("cannot read " + path + ": " + std::strerror(errno));
  struct stat info;
  if (::fstat(fd_, &info) != 0 || S_ISREG(info.st_mode)) return;
  if (S_ISDIR(info.st_mode)) {
    ::close(fd_);
    throw InputError("cannot read " + path + ": " + std::strerror(EISDIR));
  }
  // The copy, checked line by line as it is made.
  const char* folder = std::getenv("TMPDIR");
  std::string temporary =
      std::string(folder != nullptr && *folder ? folder : "/tmp") + "/tarnwel-plot.XXXXXX";
  const int copy = ::mkstemp(temporary.data());
  if (copy < 0) {
    const int reason = errno;
    ::close(fd_);
    throw InputError("cannot keep a copy of " + path + " in " + temporary + ": " +
                     std::strerror(reason));
  }
  ::unlink(temporary.c_str());
  try {
    LineReader source(fd_, name_);
    std::string text;
    std::string_view line;
    auto flush = [&](bool all) {
      if (!all && text.size() < (1u << 20)) return;
      const char* bytes = text.data();
      std::size_t left = text.size();
      while (left > 0) {
        const ssize_t put = ::write(copy, bytes, left);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
          throw InputError("cannot keep a copy of " + path + " in " +
                           std::string(folder != nullptr && *folder ? folder : "/tmp") + ": " +
                           std::strerror(put < 0 ? errno : ENOSPC));
        }
        bytes += put;
        left -= static_cast<std::size_t>(put);
      }
      text.clear();
    };
    while (source.next(line)) {
      text.append(line);
      if (!source.unterminated()) text += '\n';
      flush(false);
    }
    flush(true);
  } catch (...) {
    ::close(copy);
    ::close(fd_);
    throw;
  }
  ::close(fd_);
  fd_ = copy;
  copied_ = true;
}

TableFile::~TableFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string TableFile::tail(bool* whole) const {
  struct stat info;
  *whole = true;
  if (::fstat(fd_, &info) != 0 || info.st_size == 0) return "";
  const off_t size = info.st_size;
  const off_t from = size > 8192 ? size - 8192 : 0;
  std::string bytes(static_cast<std::size_t>(size - from), '\0');
  const ssize_t got = ::pread(fd_, bytes.data(), bytes.size(), from);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  *whole = from == 0;
  return bytes;
}

std::optional<std::string> input_beside(const std::string& table_path) {
  if (table_path == "-") return std::nullopt;
  const std::size_t slash = table_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : table_path.substr(0, slash + 1);
  const std::string name = table_path.substr(folder.size());
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".out") == 0) {
    // tarnwel names the table of an input X.in, or of an input X, X.out.
    const std::string stem = folder + name.substr(0, name.size() - 4);
    if (exists(stem + ".in")) return stem + ".in";
    struct stat info;
    if (::stat(stem.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return stem;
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

}  // namespace tarnwel_plot
