// How a run ends early, all by one path: an arithmetic fault (the x87 traps, or the same stop
// from arithmetic done in software), the divide error, an interrupt, a failed write, or any
// other failure with a message. The driver registers its files' names, the drain (the steps
// that write out what the run has written, in order) and what it says of where the run is. A
// stop runs the drain once, with every signal blocked, then reports the failure that came
// first and exits.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/faults.h"
#include "platform/exit_status.h"

namespace stops {

using exit_status::ExitStatus;
using enum exit_status::ExitStatus;

// The three arithmetic faults that stop a run (faults.h).
using faults::Fault;

// Installs the stops: unmasks the three faults and takes SIGFPE, and takes as interrupts
// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGXCPU, SIGALRM, SIGVTALRM and SIGPROF
// (the keyboard's, the system's and a batch system's warnings). A signal ignored when the
// program started (nohup, trap '' INT) stays ignored; so does a SIGFPE sent by another
// process then, while the faults still stop the run. Ignores SIGPIPE (a console pipe whose
// reader has gone is only a console nobody watches) and SIGXFSZ (a write beyond the file
// size limit fails with EFBIG, like any full disk, instead of killing the run). The first
// thing the program does.
void install();

// Names a file for the messages; returns its number for drain steps and write_failed(). A
// file whose failed write stops the run (stops_the_run: the table, not the console) has its
// message say where the run stopped.
int add_file(const char* name, bool stops_the_run = true);
inline constexpr int kNoFile = -1;

// What a drain step returns, in place of an errno, for output it gave up because nothing
// took it while the run was to end (see interrupt_requested()).
inline constexpr int kAbandoned = -1;

// A step of the drain. run writes out what it holds and returns the errno of a write that
// failed (now or before), 0 when none has. A failure of a catch-up step came from writing
// what the run handed over before it stopped, so it happened before the stop; a write-out
// step's failure, from the stop's own flush, comes after it. file is the file a failure is
// reported on, or kNoFile for one whose failures are not reported.
struct DrainStep {
  enum Kind { kCatchUp, kWriteOut };
  int (*run)(void* context);
  void* context;
  int file;
  Kind kind;
};

// Adds a step at the end of the drain and returns its number for remove_drain(). Steps run
// in the order added, catch-up steps first.
int add_drain(const DrainStep& step);
void remove_drain(int number);

// A message being put together for the error output, without the heap: text written out
// whenever the buffer fills and at the end, each LF as CR LF. Async-signal-safe.
class Text {
 public:
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { flush(); }
  Text& operator<<(std::string_view s);
  Text& operator<<(std::int32_t v);

 private:
  void flush();
  char buf_[512];
  std::size_t n_ = 0;
};

// What a stop is said after: an arithmetic fault, the divide error, an interrupt, a failed
// write of a file that stops the run, in a step (at its row, or a fault's stop) or after one
// (an interrupt's stop, at the end of its step).
enum class Event { kFault, kDivideError, kInterrupt, kWriteInStep, kWriteAfterStep };

// The driver's account of where the run is, for a stop while it runs: after a fault's or the
// divide error's message, whole lines (where the run was, what to do about it); after
// "tarnwel: interrupted by SIGINT", the rest of that line; after "tarnwel: cannot write
// <file>: <reason>", more of that line; each from what the driver gave now_running of the
// run. Called in the stop, with every signal blocked: async-signal-safe.
using SayWhere = void (*)(const void* run, Event event, Text& out);

// What the run is doing. Reading the record from file: a fault's message is followed by
// "tarnwel: stopped while reading tarnwel.in". Until now_opened() an interrupt stops the run
// at once, before the table is touched ("... before the run began"); from then on (the table
// is open, and about to be emptied) it ends the run at the end of the current step, at the
// earliest the first. Running: say_where says where, told run, which must outlive the run.
void now_reading(int file);
void now_opened();
void now_running(SayWhere say_where, const void* run);

namespace detail {
struct alignas(64) Progress {
  std::atomic<std::int32_t> step{0};
  std::atomic<int> interrupt{0};  // the signal of an interrupt still to be honoured, or 0
};
inline Progress g_progress;
}  // namespace detail

// Step i begins. A store, no more.
inline void at_step(std::int32_t i) {
  detail::g_progress.step.store(i, std::memory_order_relaxed);
}
// The step at_step() last set, 0 before the first.
inline std::int32_t current_step() {
  return detail::g_progress.step.load(std::memory_order_relaxed);
}
// An interrupt came and waits for the end of the step: a load, no more.
inline bool interrupt_pending() {
  return detail::g_progress.interrupt.load(std::memory_order_relaxed) != 0;
}
// An interrupt came, or waits blocked while a stop runs: output that nobody takes may be
// given up. A signal blocked or ignored when the program started is no interrupt, pending or
// not. Async-signal-safe.
bool interrupt_requested();

// The stops. Each runs the drain, writes its message on the error output and exits; none of
// them returns, and each is async-signal-safe except fail(), which takes a message made by
// the caller.
//
// The arithmetic fault: "Floating point error: <what>." and "Abnormal program termination",
// then where the run was. The trap handler's stop, and the one for arithmetic in software.
[[noreturn]] void arithmetic_fault(Fault fault);
// "Divide error" (an integer division by zero), then where and why.
[[noreturn]] void divide_error();
// The interrupt that is pending: "tarnwel: interrupted by SIGINT" and where, status 128 + the
// signal's number. Called at the end of a step.
[[noreturn]] void interrupted();
// A write to file failed with err: "tarnwel: cannot write <file>: <reason>", and where the
// run stopped for a file that stops it; status 2.
[[noreturn]] void write_failed(int file, int err);
// Any other failure: "tarnwel: <message>".
[[noreturn]] void fail(ExitStatus status, std::string_view message);

// Writes text on the error output, each LF as CR LF, all of it: short writes and EINTR are
// retried. Async-signal-safe.
void error_output(std::string_view text);

// The reason of errno err as the messages give it ("No space left on device"), from a fixed
// table: async-signal-safe, unlike strerror.
const char* reason(int err);

// The message that goes with errno err for an operation on file, e.g.
// "cannot create tarnwel.out: Permission denied".
std::string describe_errno(std::string_view what, std::string_view file, int err);

}  // namespace stops
