// tarnwel: the orbit of a star in the meridional plane of the Galaxy, integrated with a
// leapfrog scheme from the record in tarnwel.in (or the INPUT named), sampled into the table
// tarnwel.out (or the TABLE named, or the one that goes with INPUT).

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "cli/banner.h"
#include "cli/command_line.h"
#include "cli/run_outputs.h"
#include "cli/run_stops.h"
#include "core/record.h"
#include "core/run_service.h"
#include "platform/stops.h"
#include "platform/test_pause.h"
#include "platform/text_io.h"

namespace {

// Buffers of the table and of redirected standard output (the banner and closing lines, and
// the step lines when no second thread takes them; its blocks are as large). A write(2)
// costs about a microsecond, some ten steps' arithmetic: at 64 KiB it comes once per several
// thousand step lines. No stop loses what is buffered (see stops), so the size shows in no
// file.
constexpr std::size_t kConsoleBuffer = 64 * 1024;
constexpr std::size_t kTableBuffer = 64 * 1024;

[[noreturn]] void file_error(const char* what, const std::string& file, int err) {
  stops::fail(stops::kFileError, stops::describe_errno(what, file, err));
}

// Writes text on standard output as it is, with LF line ends (v=$(tarnwel --version) holds
// no CR); returns the errno of a failed write, or 0: EBADF when standard output was closed.
// (The error output has stops::error_output.)
int write_standard_output(const std::string& text, bool closed) {
  if (closed) return EBADF;
  textio::TextSink sink(1, 0);
  sink.put(text);
  sink.close(false);
  return sink.error();
}

// --help and --version: their text on standard output, and nothing else. A pipe whose reader
// has gone (tarnwel --help | head -1) took all it wanted.
int show(const std::string& text, bool stdout_closed) {
  const int err = write_standard_output(text, stdout_closed);
  if (err == 0 || err == EPIPE) return stops::kSuccess;
  stops::error_output("tarnwel: " + stops::describe_errno("cannot write", "standard output", err) +
                      "\n");
  return stops::kFileError;
}

// What became of the console's text: 0 when all of it was written or its pipe's reader has
// gone (a console nobody watches), else the errno of the write that failed, or
// stops::kAbandoned when it was given up.
int console_outcome(const textio::TextSink& console) {
  if (console.abandoned()) return stops::kAbandoned;
  return console.error() == EPIPE ? 0 : console.error();
}

// The write-out steps of a stop: the console, then the table. A failed console write never
// decides a stop: it is reported after the stop's own message.
int write_out_console(void* console) {
  auto* sink = static_cast<textio::TextSink*>(console);
  sink->flush();
  return console_outcome(*sink);
}
int write_out_table(void* table) {
  auto* sink = static_cast<textio::TextSink*>(table);
  const bool ok = sink->flush();
  if (sink->abandoned()) return stops::kAbandoned;  // also once closed
  return ok ? 0 : sink->error();
}

// open(2), again when a signal breaks into it (a FIFO waits for its other end).
int open_retrying(const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The file of standard output (1) or error output (2) is the one st describes: a regular
// file, not a device such as /dev/null that both may be.
bool is_the_file_of(int fd, const struct stat& st) {
  struct stat fd_stat {};
  return S_ISREG(st.st_mode) && ::fstat(fd, &fd_stat) == 0 && fd_stat.st_dev == st.st_dev &&
         fd_stat.st_ino == st.st_ino;
}

// The drain step of the progress line: off the terminal before a stop's message.
int clear_progress(void* progress) {
  static_cast<tarnwel::ProgressLine*>(progress)->clear();
  return 0;
}

// A file as the command line named it (path) and as the messages show it.
struct Named {
  const std::string& path;
  std::string shown;
};

// The record of the input, read and checked whole, and the input file's identity.
struct Input {
  tarnwel::ReadInput read;
  struct stat identity {};
  bool identity_known = false;
};

// Refuses the file st describes (shown: its name in the messages) when it is the file of
// standard output or error output. Said on the error output, unless that is the very file,
// where the message would land among the bytes kept: then only the exit status says it.
void refuse_if_console(const std::string& shown, const struct stat& st) {
  const bool onto_stdout = is_the_file_of(1, st);
  const bool onto_stderr = is_the_file_of(2, st);
  if (!onto_stdout && !onto_stderr) return;
  if (onto_stderr) ::dup2(open_retrying("/dev/null", O_WRONLY), 2);
  stops::fail(stops::kFileError,
              shown + " is the same file as " + (onto_stdout ? "standard output" : "error output"));
}

// Reads the input; a run that cannot start stops here, before the table is touched, so that
// an old table stays as it was and none is made.
Input read_input(const Named& input_name, int input_file) {
  Input input;
  const int in_fd = open_retrying(input_name.path.c_str(), O_RDONLY);
  if (in_fd < 0) file_error("cannot open", input_name.shown, errno);
  input.identity_known = ::fstat(in_fd, &input.identity) == 0;
  if (input.identity_known && S_ISDIR(input.identity.st_mode)) {
    file_error("cannot read", input_name.shown, EISDIR);
  }
  // Nor may standard output or error output go into the input (tarnwel >> tarnwel.in,
  // 1<> tarnwel.in, 2>> tarnwel.in): the record would be overwritten or grow the console's
  // text. Refused before a byte goes there (the banner waits for the run to start).
  if (input.identity_known) refuse_if_console(input_name.shown, input.identity);
  {
    stops::now_reading(input_file);
    test_pause::at("reading");
    textio::TextSource in(textio::read_descriptor, in_fd);
    input.read = tarnwel::read_input(in, tarnwel::Untrapped{});
    ::close(in_fd);
    if (in.error() != 0) file_error("cannot read", input_name.shown, in.error());
  }
  if (!input.read.complete()) {
    std::string message = input_name.shown + ": " + input.read.message;
    if (input.read.hint != nullptr) {
      message += "\ntarnwel: hint: ";
      message += input.read.hint;
    }
    stops::fail(stops::kFileError, message);
  }
  return input;
}

// Opens the table and empties it; returns its descriptor. Refused first, before a byte of it
// is lost: a table that is the input itself, or the file of standard output or error output.
int open_table(const Named& table_name, const Named& input_name, const Input& input) {
  // Opened without emptying it, so that a table that is the input itself, through a link,
  // is found before a byte of it is lost.
  test_pause::at("opening");
  const int out_fd = open_retrying(table_name.path.c_str(), O_WRONLY | O_CREAT, 0666);
  if (out_fd < 0) file_error("cannot create", table_name.shown, errno);
  // The table is open and not yet emptied: from here an interrupt waits for the end of the
  // first step, and so finds the files of a run of one step; before, it stopped the run
  // with the old table untouched.
  stops::now_opened();
  test_pause::at("opened");
  struct stat out_stat {};
  const bool out_known = ::fstat(out_fd, &out_stat) == 0;
  if (input.identity_known && out_known && out_stat.st_dev == input.identity.st_dev &&
      out_stat.st_ino == input.identity.st_ino) {
    stops::fail(stops::kFileError, table_name.shown + " is the same file as " + input_name.shown +
                                       ": the table would overwrite the input");
  }
  // Nor may the table be the file standard output or error output goes to (tarnwel >
  // tarnwel.out, tarnwel 2>> tarnwel.out): the console's lines and the messages would be
  // mixed into its rows. Devices (/dev/null for both) are no such file.
  if (out_known) refuse_if_console(table_name.shown, out_stat);
  // Emptied as O_TRUNC would. A device or a pipe has nothing to empty, and nor has a new
  // file: emptied all the same, it would be written out to disk at once when closed (the
  // file system's guard for files rewritten in place), which a fresh table need not wait for.
  const bool has_content = !out_known || (S_ISREG(out_stat.st_mode) && out_stat.st_size != 0);
  if (has_content && ::ftruncate(out_fd, 0) != 0) {
    file_error("cannot create", table_name.shown, errno);
  }
  return out_fd;
}

}  // namespace

int main(int argc, char** argv) {
  // The stops first: a signal in the program's first moments ends it as later, with its
  // message, and one ignored when the program started stays ignored.
  stops::install();
  test_pause::init();

  // With standard output or error closed, a file opened below would take its number, and
  // console text or messages would land in the table. A closed standard output is still one
  // that cannot be written: its text fails as on a full disk (EBADF).
  bool stdout_closed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    ::open("/dev/null", O_RDWR);
    stdout_closed = stdout_closed || fd == 1;
  }

  // The command line first: asked for help or given a wrong one, nothing is opened.
  const tarnwel::CommandLine command = tarnwel::parse_command_line(
      std::span<const char* const>(argv + (argc > 0 ? 1 : 0), argc > 0 ? argc - 1 : 0));
  switch (command.action) {
    case tarnwel::CommandLine::Action::kHelp:
      return show(tarnwel::usage_text(), stdout_closed);
    case tarnwel::CommandLine::Action::kVersion:
      return show(tarnwel::version_text(), stdout_closed);
    case tarnwel::CommandLine::Action::kWrong:
      stops::error_output("tarnwel: " + tarnwel::escaped(command.error) +
                          "\nTry 'tarnwel --help'.\n");
      return stops::kUsage;
    case tarnwel::CommandLine::Action::kRun:
      break;
  }
  const Named input_name = {command.input, tarnwel::escaped(command.input)};
  const Named table_name = {command.table, tarnwel::escaped(command.table)};

  // Standard output is the console when it is a terminal: each line reaches it at once.
  const bool console_is_terminal = ::isatty(1) != 0;
  textio::TextSink console(1, console_is_terminal ? 0 : kConsoleBuffer);
  console.set_give_up(stops::interrupt_requested);
  if (stdout_closed && !command.quiet) console.fail(EBADF);
  const int input_file = stops::add_file(input_name.shown.c_str());
  const int table_file = stops::add_file(table_name.shown.c_str());
  const int console_file = stops::add_file("standard output", false);
  stops::add_drain({write_out_console, &console, console_file, stops::DrainStep::kWriteOut});

  // A model that is not the program's own is said first.
  const galaxy::Model model = tarnwel::model_of(command.model);
  if (const std::string said = tarnwel::describe_model(command.model); !said.empty()) {
    stops::error_output("tarnwel: model: " + said + "\n");
  }

  test_pause::at("starting");
  const Input input = read_input(input_name, input_file);
  const orbit_files::Record& rec = input.read.rec;
  const int out_fd = open_table(table_name, input_name, input);
  textio::TextSink table(out_fd, kTableBuffer);
  table.set_give_up(stops::interrupt_requested);
  stops::add_drain({write_out_table, &table, table_file, stops::DrainStep::kWriteOut});

  // The run can start: only now the banner, so that a run refused before it shows nothing on
  // standard output.
  if (!command.quiet) tarnwel::introd_prog(console);

  // A record that runs but is very likely not what was meant: said, and run as it is.
  for (const std::string& warning : input.read.warnings) {
    stops::error_output("tarnwel: warning: " + warning + "\n");
  }

  // The progress line, on a terminal only; a stop takes it off before its message.
  std::optional<tarnwel::ProgressLine> progress;
  if (command.progress && rec.N > 0 && ::isatty(2) != 0) {
    progress.emplace(2, rec.N);
    stops::add_drain({clear_progress, &*progress, stops::kNoFile, stops::DrainStep::kWriteOut});
  }

  const tarnwel::RunPlace place{rec.eps, rec.N};
  tarnwel::now_running(place);
  test_pause::at("running");
  tarnwel::run(model, rec, table, table_file, console, console_is_terminal,
               {!command.quiet, progress ? &*progress : nullptr});
  tarnwel::now_ended();
  test_pause::at("ended");
  if (progress) progress->clear();

  // Complete is complete: an interrupt that came in the last step or after it changes
  // nothing, and the run ends as any other that did its N steps, with status 0 and no word of
  // it, as long as all its text is written. Only a table or a console given up for it (a
  // reader that took nothing) makes it an interrupted run: its message, the given-up line and
  // 128 + n, since that output is not the run's in full.
  if (!table.close(true)) {
    if (table.abandoned()) stops::interrupted();
    stops::write_failed(table_file, table.error());
  }
  if (!command.quiet) console.put_text("\n\n");
  console.flush();
  if (console.abandoned()) stops::interrupted();
  // The table is whole; the console's text was not all written (a full disk, a size
  // limit): said, with status 2, once the run has gone to its end.
  if (const int err = console_outcome(console)) stops::write_failed(console_file, err);
  return stops::kSuccess;
}
