// tarnwel: the orbit of a star in the meridional plane of the Galaxy, integrated with a
// leapfrog scheme from the record in tarnwel.in, sampled into the table tarnwel.out.

#include "tarnwel.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "orbit_files.h"
#include "platform/background.h"
#include "platform/stops.h"

namespace tarnwel {

void introd_prog(textio::TextSink& console) {
  console.put_text(
      "\n\n\nNumerical integration of the movement of a star\n"
      "in the Galaxy starting from the neighbourhood of the Sun\n"
      "given its initial position and velocity in the system (r,z)\n"
      "References: Lectures on Physics Vol 1 pag. 9-6\n"
      "Galactic model: two-author article, 1987, The Astronomical Journal Vol 94, 666\n\n"
      "Input Data: ASCII file 'tarnwel.in' with the following format:\n"
      "  r,z = the galactic cilindrical coordinates of the star at t=0\n"
      "  vr,vz = the galactic velocities of the star at t=0\n"
      "  eps = the time integration step\n"
      "  N = number of steps\n"
      "  S = step write\n\n"
      "Output Data: ASCII file 'tarnwel.out' with the following format:\n"
      "  i = current step\n"
      "  t = current moment of time\n"
      "  r,z = the galactic coordinates of the star at t\n"
      "  vr,vz = the galactic velocities  of the star  at t+eps/2\n"
      "  ar,az = the galactic accelerations of the star at t\n\n");
}

}  // namespace tarnwel

namespace {

// Buffers of the table and of redirected standard output (the banner and closing lines, and
// the step lines when no second thread takes them; its blocks are as large). A write(2)
// costs about a microsecond, some ten steps' arithmetic: at 64 KiB it comes once per several
// thousand step lines. No stop loses what is buffered (see stops), so the size shows in no
// file.
constexpr std::size_t kConsoleBuffer = 64 * 1024;
constexpr std::size_t kTableBuffer = 64 * 1024;

static_assert(orbit_files::kMaxRowChars <= background::Writer::kMaxRow);

using orbit_files::kInputName;
using orbit_files::kTableName;

[[noreturn, gnu::noinline, gnu::cold]] void file_error(const char* what, const char* file,
                                                       int err) {
  stops::fail(stops::kFileError, stops::describe_errno(what, file, err));
}

// The table's number for the stops' messages.
int g_table_file = stops::kNoFile;

// Where a run's rows and step lines go when standard output is a terminal: formatted and
// written here and now, so that each step line shows as its step ends.
class DirectOutput {
 public:
  DirectOutput(textio::TextSink& table, textio::TextSink& console)
      : table_(table), console_(console) {}
  void row(std::int32_t index, const tarnwel::Orbit& o) {
    table_.put(row_, orbit_files::format_row(row_, index, o.t, o.r, o.z, o.vr, o.vz, o.ar, o.az));
    if (table_.error() != 0) stops::write_failed(g_table_file, table_.error());
  }
  void line(const tarnwel::StepLine& line) {
    char text[tarnwel::StepLine::kRoom];
    console_.put(text, line.write(text));
  }

 private:
  textio::TextSink& table_;
  textio::TextSink& console_;
  char row_[orbit_files::kMaxRowChars];
};

// Otherwise: the rows are handed over as values and the step lines as blocks of text, and a
// second thread formats and writes them while the run goes on.
class BackgroundOutput {
 public:
  explicit BackgroundOutput(background::Writer& writer) : writer_(writer) {}
  void row(std::int32_t index, const tarnwel::Orbit& o) {
    long double* v = writer_.claim_row(index);
    v[0] = o.t;
    v[1] = o.r;
    v[2] = o.z;
    v[3] = o.vr;
    v[4] = o.vz;
    v[5] = o.ar;
    v[6] = o.az;
    writer_.publish();
    if (writer_.table_error() != 0) stops::write_failed(g_table_file, writer_.table_error());
  }
  void line(const tarnwel::StepLine& line) {
    writer_.console_commit(line.write(writer_.console_space(tarnwel::StepLine::kRoom)));
  }

 private:
  background::Writer& writer_;
};

// The N steps from o, with the table's rows and the console's step lines. A function of its
// own with simple control flow, so that the compiler keeps the state in registers from one
// step to the next as in the bare loop (in main it stayed in memory, and every step waited
// for its stores to come back).
template <class Output>
[[gnu::noinline]] void run_steps(tarnwel::Orbit& orbit, long double eps, std::int32_t N,
                                 std::int32_t S, Output& out) {
  using namespace tarnwel;
  Orbit o = orbit;
  // A row goes out for i = 1 and for every i that S divides. i mod |S| is counted along
  // rather than divided out; with S = 0 the remainder at i = 2 is a division by zero.
  const std::uint32_t every =
      S < 0 ? 0u - static_cast<std::uint32_t>(S) : static_cast<std::uint32_t>(S);
  std::uint32_t phase = every == 1 ? 0 : 1;  // i mod |S|
  StepLine line;
  for (std::int32_t i = 1; i <= N; ++i) {
    stops::at_step(i);
    if (i != 1 && every == 0) stops::divide_error();
    if (i == 1 || phase == 0) out.row(i - 1, o);
    step(o, eps);
    line.next();
    out.line(line);
    // An interrupt ends the run here, with the step's row and line written.
    if (stops::interrupt_pending()) [[unlikely]]
      stops::interrupted();
    if (i == N) break;  // N may be the largest long
    if (++phase == every) phase = 0;
  }
  orbit = o;
}

// The drain steps of a stop: the second thread's queue, then the console, then the table.
int catch_up_background(void* writer) {
  auto* w = static_cast<background::Writer*>(writer);
  w->finish();
  return w->table_error();
}
int write_out_console(void* console) {
  static_cast<textio::TextSink*>(console)->flush();
  return 0;  // a console nobody can see is no reason to stop
}
int write_out_table(void* table) {
  auto* sink = static_cast<textio::TextSink*>(table);
  return sink->flush() ? 0 : sink->error();
}

}  // namespace

int main() {
  using namespace tarnwel;

  // With standard output or error closed, a file opened below would take its number, and
  // console text or messages would land in the table.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) ::open("/dev/null", O_RDWR);
  }

  // Standard output is the console when it is a terminal: each line reaches it at once.
  const bool console_is_terminal = ::isatty(1) != 0;
  textio::TextSink console(1, console_is_terminal ? 0 : kConsoleBuffer);
  stops::install();
  const int input_file = stops::add_file(kInputName);
  g_table_file = stops::add_file(kTableName);
  stops::add_drain({write_out_console, &console, stops::kNoFile, stops::DrainStep::kWriteOut});

  introd_prog(console);

  // The whole record is read and checked before the table is touched: a run that cannot
  // start leaves an old table as it was.
  const int in_fd = ::open(kInputName, O_RDONLY);
  if (in_fd < 0) file_error("cannot open", kInputName, errno);
  struct stat in_stat;
  if (::fstat(in_fd, &in_stat) == 0 && S_ISDIR(in_stat.st_mode)) {
    file_error("cannot read", kInputName, EISDIR);
  }
  orbit_files::Record rec;
  orbit_files::ReadOutcome got;
  {
    stops::now_reading(input_file);
    textio::TextSource in(in_fd);
    got = orbit_files::read_record(in, &rec);
    ::close(in_fd);
    if (in.error() != 0) file_error("cannot read", kInputName, in.error());
  }
  if (got.assigned < orbit_files::kRecordFields) {
    stops::fail(stops::kFileError,
                std::string(kInputName) + ": " + orbit_files::describe_short_read(got));
  }

  // Opened without emptying it, so that a table that is the input itself, through a link,
  // is found before a byte of it is lost.
  const int out_fd = ::open(kTableName, O_WRONLY | O_CREAT, 0666);
  if (out_fd < 0) file_error("cannot create", kTableName, errno);
  struct stat out_stat;
  if (::fstat(out_fd, &out_stat) == 0 && out_stat.st_dev == in_stat.st_dev &&
      out_stat.st_ino == in_stat.st_ino) {
    stops::fail(stops::kFileError, std::string(kTableName) + " is the same file as " + kInputName);
  }
  if (S_ISREG(out_stat.st_mode) && ::ftruncate(out_fd, 0) != 0) {
    file_error("cannot create", kTableName, errno);
  }
  textio::TextSink table(out_fd, kTableBuffer);
  stops::add_drain({write_out_table, &table, g_table_file, stops::DrainStep::kWriteOut});

  const long double eps = rec.eps;
  const std::int32_t N = rec.N;
  const std::int32_t S = rec.S;
  Orbit o;
  o.r = rec.r;
  o.z = rec.z;
  o.vr = rec.vr;
  o.vz = rec.vz;
  o.t = 0;
  stops::now_running(eps, N);
  start(o, eps);

  // A terminal is shown each step line as it comes; anything else gets its output from the
  // background writer, when a thread can be had.
  background::Writer writer;
  stops::add_drain({catch_up_background, &writer, g_table_file, stops::DrainStep::kCatchUp});
  console.flush();
  if (console_is_terminal || !writer.start(&table, orbit_files::format_row, 1)) {
    DirectOutput out(table, console);
    run_steps(o, eps, N, S, out);
  } else {
    BackgroundOutput out(writer);
    run_steps(o, eps, N, S, out);
    writer.finish();
  }

  if (!table.close(true)) stops::write_failed(g_table_file, table.error());
  console.put_text("\n\n");
  console.flush();
  // An interrupt that came after the last step's end: the run is complete, and says so.
  if (stops::interrupt_pending()) stops::interrupted();
  return stops::kSuccess;
}
