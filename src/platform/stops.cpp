#include "platform/stops.h"

#include <errno.h>
#include <fenv.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstring>

#include "core/decimal.h"
#include "core/soft_extended.h"
#include "platform/sigfpe.h"
#include "platform/text_io.h"
#if defined(__x86_64__)
#include "core/x87.h"
#endif

namespace stops {
namespace {

// ---- what the driver registered ----

constexpr int kMaxFiles = 8;
constexpr int kMaxDrain = 8;

const char* g_file_names[kMaxFiles];
bool g_file_stops_run[kMaxFiles];  // a failed write to it stops the run, and says where
int g_files = 0;
DrainStep g_drain[kMaxDrain];
int g_drain_steps = 0;

enum Stage : int { kSetUp, kReading, kOpened, kRunning };
volatile sig_atomic_t g_stage = kSetUp;
int g_reading_file = kNoFile;
SayWhere g_say_where = nullptr;
const void* g_run = nullptr;  // what g_say_where is told of the run

// The signals taken as interrupts; those ignored when the program started stay ignored.
constexpr int kInterrupts[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1,
                               SIGUSR2, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF};
bool g_fpe_ignored = false;  // a SIGFPE sent from outside, that is
// The interrupts the program takes: neither ignored nor blocked when it started. One that
// whoever started the program blocked is never delivered, so it never interrupts the run,
// and its being pending asks nothing (see interrupt_requested).
sigset_t g_watched;

const char* name_of(int file) {
  return file >= 0 && file < g_files ? g_file_names[file] : "a file";
}

// ---- the record of the stop ----

// A failure; the first one decides the message and the exit status.
struct Failure {
  enum Kind { kNone, kWrite, kFault, kDivide, kInterrupt, kMessage } kind = kNone;
  int code = 0;  // errno of a write, Fault, signal number, or the status of a message
  int file = kNoFile;
  std::string_view message;
};

Failure g_first;
Failure::Kind g_cause = Failure::kNone;  // what stopped the run, which may not be the first
int g_write_error[kMaxFiles];            // each file's first failed write, as the drain found it
volatile sig_atomic_t g_stopping = 0;

// ---- the error output ----

// Writes all of p, whatever write(2) takes at a time.
void write_whole(const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = textio::system_calls.write(2, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // nothing more can be done with a broken error output
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// "SIGINT" for SIGINT: the abbreviation from glibc's fixed table, safe in a signal handler.
void say_signal(Text& out, int sig) {
  const char* abbrev = ::sigabbrev_np(sig);
  if (abbrev == nullptr) {
    out << "signal " << static_cast<std::int32_t>(sig);
  } else {
    out << "SIG" << abbrev;
  }
}

// ---- what the stop says ----

// Where the run is, as the driver says it once it runs.
void say_where(Event event, Text& out) {
  if (g_stage != kRunning) return;
  if (g_say_where != nullptr) {
    g_say_where(g_run, event, out);
  } else if (event == Event::kInterrupt) {
    out << "\n";
  }
}

// A failed write; for the first failure (where: kWriteInStep or kWriteAfterStep) of a file
// whose failure stops the run, where it stopped.
void say_write(Text& out, int file, int err, const Event* where = nullptr) {
  if (err == kAbandoned) {
    out << "tarnwel: " << name_of(file) << " given up: nothing read it, the rest is dropped\n";
    return;
  }
  out << "tarnwel: cannot write " << name_of(file) << ": " << reason(err);
  if (where != nullptr && file >= 0 && file < g_files && g_file_stops_run[file] &&
      g_stage == kRunning && g_say_where != nullptr)
    g_say_where(g_run, *where, out);
  out << "\n";
}

void report() {
  Text out;
  const Failure& f = g_first;
  switch (f.kind) {
    case Failure::kWrite: {
      // An interrupt stops the run at the end of a step; the rest, in a step.
      const Event where =
          g_cause == Failure::kInterrupt ? Event::kWriteAfterStep : Event::kWriteInStep;
      say_write(out, f.file, f.code, &where);
      break;
    }
    case Failure::kFault:
      out << faults::fault_message(static_cast<Fault>(f.code)) << "\n"
          << faults::kAbnormalTermination << "\n";
      if (g_stage == kReading && g_reading_file != kNoFile) {
        out << "tarnwel: stopped while reading " << name_of(g_reading_file) << "\n";
      } else {
        say_where(Event::kFault, out);
      }
      break;
    case Failure::kDivide:
      out << faults::kDivideErrorMessage << "\n";
      say_where(Event::kDivideError, out);
      break;
    case Failure::kInterrupt:
      out << "tarnwel: interrupted by ";
      say_signal(out, f.code);
      if (g_stage == kRunning) {
        say_where(Event::kInterrupt, out);
      } else {
        out << " before the run began\n";
      }
      break;
    case Failure::kMessage:
      out << "tarnwel: " << f.message << "\n";
      break;
    case Failure::kNone:
      break;
  }
  // Writes that failed only after the first failure, while the stop wrote out the rest.
  for (int file = 0; file < g_files; ++file) {
    if (g_write_error[file] == 0 || (f.kind == Failure::kWrite && f.file == file)) continue;
    say_write(out, file, g_write_error[file]);
  }
}

int status_of(const Failure& f) {
  switch (f.kind) {
    case Failure::kWrite:
      return kFileError;
    case Failure::kInterrupt:
      return kInterrupted + f.code;
    case Failure::kMessage:
      return f.code;
    default:
      return kStopped;
  }
}

// ---- the stop ----

// The faults masked again: nothing in the stop may trap, and a trap with SIGFPE blocked
// would kill the program. The precision and rounding stay as the run has them.
void mask_arithmetic_faults() {
#if defined(__x86_64__)
  x87::mask_all_faults();
#endif
  soft::set_fault_handler(nullptr);
}

void note_write(int file, int err) {
  if (err == 0 || file < 0 || file >= g_files || g_write_error[file] != 0) return;
  g_write_error[file] = err;
  if (g_first.kind == Failure::kNone) g_first = {Failure::kWrite, err, file, {}};
}

// The one path of every stop. The drain's catch-up steps bring the files up to where the run
// stopped, and a write that failed in them came first; then the cause of this stop is
// recorded unless one did; then the rest is written out, and the first failure reported.
[[noreturn]] void stop(const Failure& cause) {
  // Every signal waits, but the give-up timer's, which breaks into a write the drain makes
  // to a reader that takes nothing (an interrupt that waits asks it to give that up).
  sigset_t all;
  ::sigfillset(&all);
  ::sigdelset(&all, textio::give_up_signal());
  ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
  mask_arithmetic_faults();
  if (g_stopping != 0) ::_exit(status_of(g_first.kind != Failure::kNone ? g_first : cause));
  g_stopping = 1;
  g_cause = cause.kind;
  textio::start_give_up_timer();

  for (int k = 0; k < g_drain_steps; ++k) {
    const DrainStep& step = g_drain[k];
    if (step.run != nullptr && step.kind == DrainStep::kCatchUp)
      note_write(step.file, step.run(step.context));
  }
  if (cause.kind == Failure::kWrite) note_write(cause.file, cause.code);
  if (g_first.kind == Failure::kNone) g_first = cause;
  for (int k = 0; k < g_drain_steps; ++k) {
    const DrainStep& step = g_drain[k];
    if (step.run != nullptr && step.kind == DrainStep::kWriteOut)
      note_write(step.file, step.run(step.context));
  }
  report();
  ::_exit(status_of(g_first));
}

// ---- the handlers ----

void on_interrupt(int sig, siginfo_t*, void*) {
  if (g_stage != kRunning && g_stage != kOpened) stop({Failure::kInterrupt, sig, kNoFile, {}});
  int none = 0;
  detail::g_progress.interrupt.compare_exchange_strong(none, sig, std::memory_order_relaxed);
  // A write that blocks now, or is about to, on a reader that takes nothing is broken into
  // every kGiveUpWaitMs from here on, and given up (see TextSink::set_give_up).
  textio::start_give_up_timer();
}

// The software extended real's faults, at the operation that faults: the x87's stops.
[[noreturn]] void on_soft_fault(Fault fault) {
  arithmetic_fault(fault);
}

void on_sigfpe(int sig, siginfo_t* info, void* context) {
  // Sent by another process (kill), not raised by an operation: an interrupt like any other,
  // unless SIGFPE was ignored when the program started.
  if (info->si_code <= 0) {
    if (!g_fpe_ignored) on_interrupt(sig, info, context);
    return;
  }
  if (info->si_code == FPE_INTDIV) divide_error();
  arithmetic_fault(faults::fault_of_code(info->si_code));
}

// Without SA_RESTART: a write blocked on a console nobody reads returns, and can be given up
// (every call of the program retries EINTR itself). A fault's SIGFPE comes from the
// arithmetic, never from inside a system call, so this changes nothing for it.
void take(int sig, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction act {};
  act.sa_sigaction = handler;
  act.sa_flags = SA_SIGINFO;
  ::sigfillset(&act.sa_mask);  // no other signal while one is handled
  ::sigaction(sig, &act, nullptr);
}

bool ignored_at_start(int sig) {
  struct sigaction old {};
  return ::sigaction(sig, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
         old.sa_handler == SIG_IGN;
}

}  // namespace

void install() {
  sigset_t blocked;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  ::sigemptyset(&g_watched);
  g_fpe_ignored = ignored_at_start(SIGFPE);
  take(SIGFPE, on_sigfpe);
  if (!g_fpe_ignored && ::sigismember(&blocked, SIGFPE) != 1) ::sigaddset(&g_watched, SIGFPE);
  for (int sig : kInterrupts) {
    if (ignored_at_start(sig)) continue;
    take(sig, on_interrupt);
    if (::sigismember(&blocked, sig) != 1) ::sigaddset(&g_watched, sig);
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  // Made here, so that a handler only starts it: no sigaction or timer_create in a handler.
  textio::make_give_up_timer();

  soft::set_fault_handler(on_soft_fault);
  ::feclearexcept(FE_ALL_EXCEPT);
  ::feenableexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
}

int add_file(const char* name, bool stops_the_run) {
  if (g_files == kMaxFiles) return kNoFile;
  g_file_names[g_files] = name;
  g_file_stops_run[g_files] = stops_the_run;
  std::atomic_signal_fence(std::memory_order_seq_cst);  // named before a handler can see it
  return g_files++;
}

int add_drain(const DrainStep& step) {
  if (g_drain_steps == kMaxDrain) return -1;
  g_drain[g_drain_steps] = step;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return g_drain_steps++;
}

void remove_drain(int number) {
  if (number >= 0 && number < g_drain_steps) g_drain[number].run = nullptr;
}

void now_reading(int file) {
  g_reading_file = file;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_stage = kReading;
}

void now_opened() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_stage = kOpened;
}

bool interrupt_requested() {
  if (interrupt_pending()) return true;
  // Pending, of the signals the program takes: one that came while a stop blocks them. A
  // signal blocked or ignored when the program started is none (blocked, an ignored one is
  // kept pending too).
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (int sig : kInterrupts) {
    if (::sigismember(&pending, sig) == 1 && ::sigismember(&g_watched, sig) == 1) return true;
  }
  return ::sigismember(&pending, SIGFPE) == 1 && ::sigismember(&g_watched, SIGFPE) == 1;
}

void now_running(SayWhere say_where, const void* run) {
  g_say_where = say_where;
  g_run = run;
  at_step(0);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_stage = kRunning;
}

void arithmetic_fault(Fault fault) {
  stop({Failure::kFault, static_cast<int>(fault), kNoFile, {}});
}

void divide_error() {
  stop({Failure::kDivide, 0, kNoFile, {}});
}

void interrupted() {
  stop({Failure::kInterrupt,
        detail::g_progress.interrupt.load(std::memory_order_relaxed),
        kNoFile,
        {}});
}

void write_failed(int file, int err) {
  stop({Failure::kWrite, err, file, {}});
}

void fail(ExitStatus status, std::string_view message) {
  stop({Failure::kMessage, status, kNoFile, message});
}

Text& Text::operator<<(std::string_view s) {
  for (char c : s) {
    if (n_ + 2 > sizeof buf_) flush();
    if (c == '\n') buf_[n_++] = '\r';
    buf_[n_++] = c;
  }
  return *this;
}

Text& Text::operator<<(std::int32_t v) {
  char text[16];
  return *this << std::string_view(text, decimal::format_long(text, v, 0));
}

void Text::flush() {
  write_whole(buf_, n_);
  n_ = 0;
}

void error_output(std::string_view text) {
  Text out;
  out << text;
}

const char* reason(int err) {
  // glibc's table of the texts strerror gives in the C locale, without strerror's locale
  // and its buffer; for a number not in it, strerror's own words.
  if (const char* text = ::strerrordesc_np(err)) return text;
  static char unknown[32] = "Unknown error ";
  char number[16];
  const std::size_t n = decimal::format_long(number, err, 0);
  std::memcpy(unknown + 14, number, n);
  unknown[14 + n] = '\0';
  return unknown;
}

std::string describe_errno(std::string_view what, std::string_view file, int err) {
  std::string text(what);
  text += ' ';
  text.append(file);
  text += ": ";
  text += reason(err);
  return text;
}

}  // namespace stops
