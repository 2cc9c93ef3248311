// tarnwel: the orbit of a star in the meridional plane of the Galaxy, integrated with a
// leapfrog scheme from the record in tarnwel.in, sampled into the table tarnwel.out.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "orbit_files.h"
#include "platform/stops.h"
#include "platform/text_io.h"
#include "tarnwel.h"

namespace {

// Buffers of the table and of redirected standard output (the banner and closing lines, and
// the step lines when no second thread takes them; its blocks are as large). A write(2)
// costs about a microsecond, some ten steps' arithmetic: at 64 KiB it comes once per several
// thousand step lines. No stop loses what is buffered (see stops), so the size shows in no
// file.
constexpr std::size_t kConsoleBuffer = 64 * 1024;
constexpr std::size_t kTableBuffer = 64 * 1024;

using orbit_files::kInputName;
using orbit_files::kTableName;

[[noreturn]] void file_error(const char* what, const char* file, int err) {
  stops::fail(stops::kFileError, stops::describe_errno(what, file, err));
}

}  // namespace

int main() {
  // With standard output or error closed, a file opened below would take its number, and
  // console text or messages would land in the table.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) ::open("/dev/null", O_RDWR);
  }

  // Standard output is the console when it is a terminal: each line reaches it at once.
  const bool console_is_terminal = ::isatty(1) != 0;
  textio::TextSink console(1, console_is_terminal ? 0 : kConsoleBuffer);
  stops::install(&console);

  tarnwel::introd_prog(console);

  const int in_fd = ::open(kInputName, O_RDONLY);
  if (in_fd < 0) file_error("cannot open", kInputName, errno);
  struct stat in_stat;
  if (::fstat(in_fd, &in_stat) == 0 && S_ISDIR(in_stat.st_mode)) {
    file_error("cannot read", kInputName, EISDIR);
  }
  const int out_fd = ::open(kTableName, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out_fd < 0) file_error("cannot create", kTableName, errno);
  textio::TextSink table(out_fd, kTableBuffer);
  stops::watch_table(&table, kTableName);

  orbit_files::Record rec;
  orbit_files::ReadOutcome got;
  {
    textio::TextSource in(in_fd);
    got = orbit_files::read_record(in, &rec);
    ::close(in_fd);
    if (in.error() != 0) file_error("cannot read", kInputName, in.error());
  }
  if (got.assigned < orbit_files::kRecordFields) {
    stops::fail(stops::kFileError,
                std::string(kInputName) + ": " + orbit_files::describe_short_read(got));
  }

  tarnwel::Orbit o = tarnwel::start_orbit(rec);
  tarnwel::run(o, rec, table, console, console_is_terminal);

  if (!table.close(true)) file_error("cannot write", kTableName, table.error());
  console.put_text("\n\n");
  console.flush();
  return stops::kSuccess;
}
