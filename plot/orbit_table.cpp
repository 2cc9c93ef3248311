/*
 * Turns a table of text rows into checked numbers for plotting, and finds and reads the input file
 * beside it. A LineReader cuts a descriptor or a text in memory into lines, refusing NUL bytes and
 * overlong lines, and parse_row turns one such line into a row or throws InputError with file and
 * line number. TableFile holds one open descriptor on the table; what is neither a regular file
 * nor a folder is first copied through a LineReader into an unlinked temporary file, so that it
 * can be read again by offset. A line handed out by a LineReader over a descriptor points into its
 * buffer and holds only until the next call.
 */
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

#include "core/file_names.h"
#include "core/record.h"
#include "core/table_row.h"
#include "platform/fault_trap.h"
#include "platform/text_io.h"

namespace tarnwel_plot {
namespace {

// One block, 1 MiB; it also bounds the unread text that fill can hold, since the buffer does not
// grow.
constexpr std::size_t kBufferSize = 1 << 20;

// NaN and the infinities fail the first test; a finite value must also lie within the limit in
// either sign.
bool usable(long double value) {
  return std::isfinite(value) && std::fabs(value) <= kLargestUsableValue;
}

}  // namespace

// Makes any bytes fit for a one-line error message: a tab becomes \x09, and quotes and backslashes
// get a backslash. The limit of 80 counts bytes of the line, not of the result, where one byte can
// take four characters.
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
  // Set before open_checked, which closes the descriptor itself on a folder: a constructor that
  // throws gets no destructor call.
  owned_ = true;
  open_checked(fd);
}

// The descriptor stays the caller's: owned_ is not set here, so neither a refusal nor the
// destructor closes it.
LineReader::LineReader(int fd, std::string name) : name_(std::move(name)) {
  open_checked(fd);
}

void LineReader::open_checked(int fd) {
  fd_ = fd;
  may_hold_nul_ = false;  // until a block read holds one
  struct stat info;
  if (::fstat(fd_, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      if (owned_) ::close(fd_);
      fd_ = -1;
      throw InputError("cannot read " + name_ + ": " + std::strerror(EISDIR));
    }
    // Decides how fill reads: a regular file by offset, anything else as a stream.
    regular_ = S_ISREG(info.st_mode);
  }
  buffer_.resize(kBufferSize);
}

// The text is not copied, so its bytes must outlive the reader. With eof_ set from the start, fill
// never tries to read.
LineReader::LineReader(std::string_view text, std::string name)
    : name_(std::move(name)), regular_(true), text_(text), eof_(true) {}

LineReader::~LineReader() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

// Moves the unread rest to the front of the buffer and reads more after it.
bool LineReader::fill() {
  if (eof_) return false;
  // text_ is a view into the buffer, so it must be set anew after the move. Lines handed out
  // earlier point at bytes that are overwritten here.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    text_ = std::string_view(buffer_.data(), end_);
  }
  if (end_ == buffer_.size()) return false;
  for (;;) {
    // pread leaves the descriptor's own position alone, so a regular file is read from offset_
    // wherever that position stands. A pipe has no offsets and needs read.
    const ssize_t got = regular_
                            ? ::pread(fd_, buffer_.data() + end_, buffer_.size() - end_, offset_)
                            : ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got > 0) {
      // One look at each block read for a NUL, rather than one at each line.
      if (!may_hold_nul_) may_hold_nul_ = std::memchr(buffer_.data() + end_, '\0', got) != nullptr;
      end_ += static_cast<std::size_t>(got);
      offset_ += got;
      text_ = std::string_view(buffer_.data() + begin_, end_ - begin_);
      return true;
    }
    if (got == 0) {
      eof_ = true;
      return false;
    }
    // A read interrupted by a signal is tried again; any other failure ends the reading.
    if (errno != EINTR) throw InputError("cannot read " + name_ + ": " + std::strerror(errno));
  }
}

// The NUL test comes first, so a binary file without line ends is reported as such and not as an
// overlong line. It looks at no more than the longest allowed line, and only once some block has
// held a NUL.
void LineReader::check(std::string_view line, bool complete) const {
  const std::string_view head = line.substr(0, kLongestLine);
  if (may_hold_nul_ && head.find('\0') != std::string_view::npos) {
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
      // Counted before the check, whose message names this line.
      ++line_;
      line = text_.substr(0, lf);
      check(line, true);
      text_.remove_prefix(lf + 1);
      begin_ += lf + 1;
      // The CR of a CR LF end is dropped after the check, so it counts towards the line's length.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      unterminated_ = false;
      return true;
    }
    // No line end in more than the allowed length: check always throws when told the line is
    // incomplete, so an endless line is not read on.
    if (text_.size() > kLongestLine) {
      ++line_;
      check(text_, false);
    }
    // After each block the search starts again, as the line end may be in the new bytes. When
    // nothing more comes, the rest of the text is the last line.
    if (fd_ >= 0 && fill()) continue;
    if (text_.empty()) return false;
    ++line_;
    line = text_;
    check(line, true);
    text_ = {};
    begin_ = end_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Lets a caller tell a last line without a line end from a finished one; the copy in TableFile
    // depends on it.
    unterminated_ = true;
    return true;
  }
}

// Malformed text throws, while a blank line or an unusable value is only reported by the result.
// On a blank line neither row nor cut is touched; on an unusable value both are already filled in.
RowParse parse_row(std::string_view line, int line_number, const std::string& file_name,
                   TableRow* row, bool* cut) {
  orbit_files::TableRow read;
  orbit_files::RowProblem problem;
  const orbit_files::RowRead got = orbit_files::parse_row(line, &read, &problem);
  auto where = [&] { return file_name + ":" + std::to_string(line_number) + ": malformed row: "; };
  switch (got) {
    case orbit_files::RowRead::kBlank:
      return RowParse::kBlank;
    case orbit_files::RowRead::kFieldCount:
      throw InputError(where() + "expected 8 numbers (i t r z vr vz ar az), found " +
                       std::to_string(problem.fields) + " fields in " + quote_line(line));
    case orbit_files::RowRead::kBadIndex:
      throw InputError(where() + "column i is not an integer: " + quote_line(problem.field) +
                       " in " + quote_line(line));
    case orbit_files::RowRead::kBadValue:
      throw InputError(where() + "column " + orbit_files::kColumnNames[problem.column] +
                       " is not a number: " + quote_line(problem.field) + " in " +
                       quote_line(line));
    case orbit_files::RowRead::kCut:
    case orbit_files::RowRead::kRow:
      break;
  }
  // A cut row is still a row: it goes through the same value test, and only this flag tells it
  // apart.
  if (cut != nullptr) *cut = got == orbit_files::RowRead::kCut;
  *row = {static_cast<long>(read.index),
          read.t,
          read.r,
          read.z,
          read.vr,
          read.vz,
          read.ar,
          read.az,
          line_number};
  for (long double value : {row->t, row->r, row->z, row->vr, row->vz, row->ar, row->az}) {
    if (!usable(value)) return RowParse::kUnusable;
  }
  return RowParse::kRow;
}

TableFile::TableFile(const std::string& path) : name_(path) {
  const bool standard_input = path == "-";
  // Standard input is duplicated, so closing fd_ later leaves descriptor 0 open.
  fd_ = standard_input ? ::dup(0) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw InputError("cannot read " + path + ": " + std::strerror(errno));
  struct stat info;
  // A regular file is used as it is, without a copy; its lines are not checked here.
  if (::fstat(fd_, &info) != 0 || S_ISREG(info.st_mode)) return;
  if (S_ISDIR(info.st_mode)) {
    ::close(fd_);
    throw InputError("cannot read " + path + ": " + std::strerror(EISDIR));
  }
  // The copy, checked line by line as it is made.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string folder = tmpdir != nullptr && *tmpdir ? tmpdir : "/tmp";
  std::string temporary = folder + "/tarnwel-plot.XXXXXX";
  const int copy = ::mkstemp(temporary.data());
  if (copy < 0) {
    // Kept because close may change errno before the message is made.
    const int reason = errno;
    ::close(fd_);
    throw InputError("cannot keep a copy of " + path + " in " + folder + ": " +
                     std::strerror(reason));
  }
  ::unlink(temporary.c_str());
  // The destructor does not run when the constructor throws, so both descriptors are closed by
  // hand on any failure.
  try {
    LineReader source(fd_, name_);
    std::string text;
    std::string_view line;
    auto flush = [&](bool all) {
      // Rows are gathered to about 1 MiB for each write; the last call, with all set, writes
      // whatever is left.
      if (!all && text.size() < (1u << 20)) return;
      const char* bytes = text.data();
      std::size_t left = text.size();
      while (left > 0) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t put = ::write(copy, bytes, left);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
          throw InputError("cannot keep a copy of " + path + " in " + folder + ": " +
                           std::strerror(put < 0 ? errno : ENOSPC));
        }
        bytes += put;
        left -= static_cast<std::size_t>(put);
      }
      text.clear();
    };
    while (source.next(line)) {
      text.append(line);
      // A missing last line end stays missing in the copy, so a table broken off in its last row
      // still looks so. CR LF ends become LF.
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
  // The copy's position is left at its end, which does no harm to reading by offset.
  fd_ = copy;
  copied_ = true;
}

TableFile::~TableFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Gives at most the last 8192 bytes, so the first line may be a fragment unless whole is true. A
// table of 10000 bytes is read from offset 1808, with whole false. An empty file or a failed fstat
// gives an empty string with whole true.
std::string TableFile::tail(bool* whole) const {
  *whole = true;
  if (fd_ < 0) {
    *whole = text_.size() <= 8192;
    return std::string(text_.substr(text_.size() > 8192 ? text_.size() - 8192 : 0));
  }
  struct stat info;
  if (::fstat(fd_, &info) != 0 || info.st_size == 0) return "";
  const off_t size = info.st_size;
  const off_t from = size > 8192 ? size - 8192 : 0;
  std::string bytes(static_cast<std::size_t>(size - from), '\0');
  const ssize_t got = ::pread(fd_, bytes.data(), bytes.size(), from);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  *whole = from == 0;
  return bytes;
}

// The first name present wins, in the order inputs_for_table gives them. For a/run.out the bare
// stem is a/run, the one name passed over when it is a folder or a link to one.
std::optional<std::string> input_beside(const std::string& table_path) {
  if (table_path == "-") return std::nullopt;
  // X for a table X.out is tarnwel's name only for an input file: a folder of that name is
  // the table's neighbour, not its input.
  const std::string bare_stem =
      table_path.ends_with(".out") ? table_path.substr(0, table_path.size() - 4) : std::string();
  for (const std::string& input : orbit_files::inputs_for_table(table_path)) {
    struct stat info;
    if (::lstat(input.c_str(), &info) != 0) continue;
    // Any other name that is there is the input, even a folder, a link that leads nowhere
    // or round in a loop, or a FIFO: its reading then says what is wrong with it.
    if (input == bare_stem && ::stat(input.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return input;
  }
  return std::nullopt;
}

// Gives either a record or the reason there is none. A problem string passed in is overwritten in
// both cases, and is empty on success.
std::optional<orbit_files::Record> read_record_file(const std::string& path, std::string* problem) {
  std::string why;
  std::optional<orbit_files::Record> found;
  // Not blocked by a FIFO without a writer: it is not read (its data was the run's, once).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (fd < 0) {
    // A folder is let through to the reading, whose error then becomes the reason.
    why = "cannot open " + path + ": " + std::strerror(errno);
  } else if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    ::close(fd);
    why = std::string("it is ") + (S_ISFIFO(info.st_mode) ? "a FIFO" : "a device") +
          ", not a file: tarnwel-plot reads an input beside a table only from a file";
  } else {
    orbit_files::Record record;
    orbit_files::ReadOutcome got;
    textio::TextSource in(textio::read_descriptor, fd);
    // The reading traps as tarnwel's does (a value beyond the extended range overflows).
    const std::optional<faults::Fault> fault =
        faults::trap_faults([&] { got = orbit_files::read_record(in, &record); });
    // Fetched before the reasons are weighed: a fault comes first, as got may then not have been
    // set, then a read error, which would otherwise pass for a record that is too short.
    const int read_error = in.error();
    ::close(fd);
    if (fault) {
      why = "tarnwel stops while reading it: " + std::string(faults::fault_message(*fault));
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
