#include "platform/stops.h"

#include <fenv.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace stops {
namespace {

textio::TextSink* g_console = nullptr;
textio::TextSink* g_table = nullptr;
background::Writer* g_background = nullptr;
const char* g_table_name = "tarnwel.out";

// Writes a whole text to the error output with CR LF line ends. Async-signal-safe.
void error_text(const char* s) {
  const char* from = s;
  for (const char* p = s;; ++p) {
    if (*p == '\n' || *p == '\0') {
      if (p > from) (void)!::write(2, from, static_cast<std::size_t>(p - from));
      if (*p == '\0') break;
      (void)!::write(2, "\r\n", 2);
      from = p + 1;
    }
  }
}

// Everything the run had written goes out before a stop message. Async-signal-safe.
void write_out_streams() {
  // A table write that fails only now, while the rows still queued are written, is reported.
  bool failed_before = false;
  if (g_background != nullptr) {
    failed_before = g_background->table_error() != 0;
    g_background->finish();
  } else if (g_table != nullptr) {
    failed_before = g_table->error() != 0;
  }
  if (g_console != nullptr) g_console->flush();
  if (g_table == nullptr) return;
  if (!g_table->flush() && !failed_before) {
    error_text("tarnwel: cannot write ");
    error_text(g_table_name);
    error_text(": ");
    error_text(::strerror(g_table->error()));
    error_text("\n");
  }
}

[[noreturn]] void stop(const char* message) {
  write_out_streams();
  error_text(message);
  ::_exit(kStopped);
}

void on_fault(int, siginfo_t* info, void*) {
  switch (info->si_code) {
    case FPE_FLTDIV:
      stop("Floating point error: Divide by 0.\nAbnormal program termination\n");
    case FPE_FLTOVF:
      stop("Floating point error: Overflow.\nAbnormal program termination\n");
    default:
      stop("Floating point error: Domain.\nAbnormal program termination\n");
  }
}

}  // namespace

void install(textio::TextSink* console) {
  g_console = console;

  struct sigaction act {};
  act.sa_sigaction = on_fault;
  act.sa_flags = SA_SIGINFO;
  sigemptyset(&act.sa_mask);
  ::sigaction(SIGFPE, &act, nullptr);
  // A console pipe whose reader has gone is only a console nobody watches.
  ::signal(SIGPIPE, SIG_IGN);

  ::feclearexcept(FE_ALL_EXCEPT);
  ::feenableexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
}

void watch_table(textio::TextSink* table, const char* name) {
  g_table = table;
  g_table_name = name;
}

const char* table_name() {
  return g_table_name;
}

void watch_background(background::Writer* writer) {
  g_background = writer;
}

void divide_error() {
  stop("Divide error\n");
}

void fail(ExitStatus status, std::string_view message) {
  write_out_streams();
  std::string line = "tarnwel: ";
  line.append(message);
  line += '\n';
  error_text(line.c_str());
  ::_exit(status);
}

std::string describe_errno(std::string_view what, std::string_view file, int err) {
  std::string text(what);
  text += ' ';
  text.append(file);
  text += ": ";
  text += ::strerror(err);
  return text;
}

}  // namespace stops
