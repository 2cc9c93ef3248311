// How a run ends early, all by one path: an arithmetic fault (the x87 traps, or the same stop
// from arithmetic done in software), the divide error, an interrupt, a failed write, or any
// other failure with a message. The driver registers its files' names and the drain: the
// steps that write out what the run has written, in order. A stop runs the drain once, with
// every signal blocked, then reports the failure that came first and exits.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/extended.h"
#include "platform/faults.h"

namespace stops {

// The program's exit statuses. An interrupt ends the run with 128 + the signal's number
// (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP), as a shell reports a program it stopped.
enum ExitStatus : int {
  kSuccess = 0,
  kUsage = 1,      // a command line tarnwel does not take (nothing is opened)
  kFileError = 2,  // an input unusable or incomplete, a file not created or not written
  kStopped = 3,    // arithmetic fault or divide error
  kInterrupted = 128,
};

// The three arithmetic faults that stop a run (faults.h).
using faults::Fault;

// Installs the stops: unmasks the three faults, takes SIGFPE, and SIGINT, SIGTERM and SIGHUP
// as interrupts. Ignores SIGPIPE (a console pipe whose reader has gone is only a console
// nobody watches) and SIGXFSZ (a write beyond the file size limit fails with EFBIG, like any
// full disk, instead of killing the run).
void install();

// Names a file for the messages; returns its number for drain steps and write_failed().
int add_file(const char* name);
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

// What the run is doing, for the line after a fault's message: reading the record from file
// ("stopped while reading tarnwel.in"), or running N steps of eps from t = 0 ("stopped in step
// K of N (t = T)", with K the step at_step() last set, 0 for the start). Until now_opened()
// an interrupt stops the run at once, before the table is touched; from then on (the table
// is open, and about to be emptied) it ends the run at the end of the current step, at the
// earliest the first.
void now_reading(int file);
void now_opened();
void now_running(ext::Real eps, std::int32_t N);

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
// An interrupt came and waits for the end of the step: a load, no more.
inline bool interrupt_pending() {
  return detail::g_progress.interrupt.load(std::memory_order_relaxed) != 0;
}
// An interrupt came, or waits blocked while a stop runs: output that nobody takes may be
// given up. Async-signal-safe.
bool interrupt_requested();

// The stops. Each runs the drain, writes its message on the error output and exits; none of
// them returns, and each is async-signal-safe except fail(), which takes a message made by
// the caller.
//
// The arithmetic fault: "Floating point error: <what>." and "Abnormal program termination",
// then where the run was. The trap handler's stop, and the one for arithmetic in software.
[[noreturn]] void arithmetic_fault(Fault fault);
// "Divide error": the remainder by S = 0 at step 2, then where and why.
[[noreturn]] void divide_error();
// The interrupt that is pending: "tarnwel: interrupted by SIGINT after step K of N", status
// 128 + the signal's number. Called at the end of a step.
[[noreturn]] void interrupted();
// A write to file failed with err: "tarnwel: cannot write <file>: <reason>", status 2.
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
