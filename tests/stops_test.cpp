// Stops: the built program stopped in every way a user meets (interrupts by signal, a file
// size limit with SIGXFSZ at its default, a write error before a fault, a table linked to the
// input, a run that cannot start), compared byte for byte with an uninterrupted run and
// between the two output paths; and the stop protocol itself, in a child process.

#include "platform/stops.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "cli/run_outputs.h"
#include "cli/run_stops.h"
#include "core/x87.h"
#include "platform/text_io.h"
#include "support.h"

namespace {

// Under ThreadSanitizer a SIGFPE sent from outside can deadlock the sanitizer itself: it takes
// SIGFPE for a signal of the arithmetic and runs the handler at once, also while the thread
// holds the sanitizer's own lock, and the handler's first atomic operation waits on that lock
// for good. Those cases run in every other build (test, soft, asan); here they are left out.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSigfpeFromOutside = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kSigfpeFromOutside = false;
#else
constexpr bool kSigfpeFromOutside = true;
#endif
#else
constexpr bool kSigfpeFromOutside = true;
#endif

bool sends_sigfpe(const std::vector<int>& signals) {
  return std::find(signals.begin(), signals.end(), SIGFPE) != signals.end();
}

using support::kBanner;
using support::rows;
using support::run;

support::Options on(support::Console console) {
  support::Options options;
  options.console = console;
  return options;
}

// "SIGUSR1" for SIGUSR1, as the messages name it.
std::string signal_name(int sig) {
  return std::string("SIG") + ::sigabbrev_np(sig);
}

// Waits, a millisecond at a time, until done() holds; false if the program ended first, or
// the time went by.
bool wait_until(pid_t pid, const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (support::has_ended(pid) || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits for the program to end; one that has not in 20 s is killed (and the test then fails
// on its status).
void wait_for_end(pid_t pid) {
  if (!wait_until(
          pid, [] { return false; }, std::chrono::seconds(20)) &&
      !support::has_ended(pid))
    ::kill(pid, SIGKILL);
}

// When the signals come: while the run is paused before step 1 (they wait for the end of step
// 1), or while it steps (once its table has had a first block written).
enum class When { kBeforeStep1, kWhileStepping };

// Options that send the signals at that point, one after the other; *sent says whether they
// were sent there, before the program ended.
support::Options interrupting(When when, std::vector<int> signals, bool* sent,
                              support::Console console = support::Console::kFile) {
  support::Options options = on(console);
  options.pause_at = "running";
  options.while_paused = [when, signals, sent](pid_t pid, const std::filesystem::path& dir,
                                               const std::function<void()>& go) {
    if (when == When::kWhileStepping) {
      go();
      std::error_code error;
      if (!wait_until(pid,
                      [&] { return std::filesystem::file_size(dir / "tarnwel.out", error) > 0; }))
        return;
    }
    for (int sig : signals) ::kill(pid, sig);
    *sent = true;
  };
  return options;
}

// Takes the signal's name and the step apart from "tarnwel: interrupted by SIGINT after step
// K of 100000000" and CR LF; false if the message is anything else.
bool interrupt_message(const std::string& err, std::string* name, long* steps) {
  const std::string head = "tarnwel: interrupted by ", middle = " after step ",
                    tail = " of 100000000\r\n";
  if (!err.starts_with(head) || !err.ends_with(tail)) return false;
  const std::size_t at = err.find(middle, head.size());
  if (at == std::string::npos) return false;
  *name = err.substr(head.size(), at - head.size());
  const std::string digits =
      err.substr(at + middle.size(), err.size() - tail.size() - at - middle.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  *steps = std::stol(digits);
  return true;
}

// The input of a long run with a row every S steps, and of the same run cut to its first
// steps.
std::string long_run(int S, long steps = 100000000) {
  return "8 0.5 10 -20 0.001 " + std::to_string(steps) + " " + std::to_string(S) + "\n";
}

// "tarnwel: interrupted by SIG... after step K of 100000000" then "tarnwel: <file> given up:
// nothing read it, the rest is dropped", CR LF each: K, and the signal's name in *name; -1 if
// the message is anything else.
long given_up_after(const std::string& err, const std::string& file, std::string* name) {
  const std::string given_up =
      "tarnwel: " + file + " given up: nothing read it, the rest is dropped\r\n";
  long steps = -1;
  if (!err.ends_with(given_up) ||
      !interrupt_message(err.substr(0, err.size() - given_up.size()), name, &steps))
    return -1;
  return steps;
}

// An interrupt ends the run at the end of a step: the files are those of a run of exactly
// that many steps, whole rows and every row up to the last step line, without the closing
// blank lines; on a terminal as redirected. One signal decides; the others change nothing (a
// SIGFPE sent by kill is an interrupt, not a fault). Every signal a user, the system or a
// batch system sends to end a program does this, with status 128 + its number.
TEST(Interrupts, EndTheRunAtTheEndOfAStep) {
  struct Case {
    int S;
    support::Console console;
    When when;
    std::vector<int> signals;  // the first decides, unless several come at once
  };
  using C = support::Console;
  const Case cases[] = {
      {1, C::kFile, When::kWhileStepping, {SIGINT}},
      {1, C::kTerminal, When::kWhileStepping, {SIGTERM}},
      {1000, C::kFile, When::kWhileStepping, {SIGTERM}},
      {100, C::kTerminal, When::kWhileStepping, {SIGINT}},
      {1000, C::kFile, When::kWhileStepping, {SIGHUP}},
      {1, C::kFile, When::kWhileStepping, {SIGFPE}},
      {100, C::kTerminal, When::kWhileStepping, {SIGFPE}},
      {1, C::kFile, When::kWhileStepping, {SIGUSR1}},
      {100, C::kTerminal, When::kWhileStepping, {SIGXCPU}},
      {1000, C::kFile, When::kBeforeStep1, {SIGINT}},
      {1, C::kTerminal, When::kBeforeStep1, {SIGQUIT}},
      {1, C::kFile, When::kBeforeStep1, {SIGUSR1}},
      {1, C::kFile, When::kBeforeStep1, {SIGUSR2}},
      {1, C::kFile, When::kBeforeStep1, {SIGXCPU}},
      {1, C::kFile, When::kBeforeStep1, {SIGALRM}},
      {1, C::kFile, When::kBeforeStep1, {SIGVTALRM}},
      {1, C::kFile, When::kBeforeStep1, {SIGPROF}},
      // Sent together: the one the program takes first decides, SIGINT if it came alone,
      // else SIGFPE, which the kernel hands over before the others pending with it.
      {1, C::kFile, When::kWhileStepping, {SIGINT, SIGFPE, SIGTERM, SIGHUP, SIGFPE}},
  };
  for (const Case& c : cases) {
    if (!kSigfpeFromOutside && sends_sigfpe(c.signals)) continue;
    [&] {  // each case on its own: an ASSERT ends only that case
      const bool several = c.signals.size() > 1;
      SCOPED_TRACE(long_run(c.S) + " " + (several ? "several" : signal_name(c.signals[0])) +
                   (c.console == C::kTerminal ? " on a terminal" : "") +
                   (c.when == When::kBeforeStep1 ? " before step 1" : " while stepping"));
      bool sent = false;
      const auto r = run(long_run(c.S), interrupting(c.when, c.signals, &sent, c.console));
      ASSERT_TRUE(r.paused && sent) << "the window was not reached";
      // "tarnwel: interrupted by SIG... after step K of 100000000"
      std::string name;
      long steps = 0;
      ASSERT_TRUE(interrupt_message(r.err, &name, &steps)) << r.err;
      int sig = c.signals[0];
      if (several) {
        EXPECT_TRUE(name == "SIGINT" || name == "SIGFPE") << name;
        if (name == "SIGFPE") sig = SIGFPE;
      } else {
        EXPECT_EQ(name, signal_name(sig));
      }
      EXPECT_EQ(r.status, 128 + sig);
      if (c.when == When::kBeforeStep1) {
        EXPECT_EQ(steps, 1);
      } else {
        EXPECT_GE(steps, 1);
      }

      const auto whole = run(long_run(c.S, steps));
      ASSERT_EQ(whole.status, 0);
      EXPECT_TRUE(r.table == whole.table)
          << "table of " << r.table.size() << " bytes, " << whole.table.size() << " expected";
      EXPECT_TRUE(r.out + "\r\n\r\n" == whole.out)
          << "console of " << r.out.size() << " bytes, " << whole.out.size() - 4 << " expected";
    }();
  }
}

// A CPU time limit as the guide sets it, the soft one alone (ulimit -S -t 1): SIGXCPU at one
// second, an interrupt like the others, status 152, the files those of a run of that many
// steps. Both limits at one second (ulimit -t 1 sets both): the kernel sends SIGKILL alone,
// and the run ends with no word, status 137.
TEST(Interrupts, ACpuTimeLimitEndsTheRunAtItsSoftLimitOnly) {
  const std::string input = "8 0.5 10 -20 0.001 2000000000 1000000\n";
  struct Case {
    rlim_t soft, hard;
    int status;
  };
  for (const Case& c : {Case{1, 10, 128 + SIGXCPU}, Case{1, 1, 128 + SIGKILL}}) {
    SCOPED_TRACE("soft " + std::to_string(c.soft) + " s, hard " + std::to_string(c.hard) + " s");
    support::Options options;
    options.args = {"-q"};
    options.cpu_limit = std::pair{c.soft, c.hard};
    const auto r = run(input, options);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 128 + SIGKILL) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    const std::string head = "tarnwel: interrupted by SIGXCPU after step ";
    ASSERT_TRUE(r.err.starts_with(head)) << r.err;
    const long steps = std::stol(r.err.substr(head.size()));
    EXPECT_EQ(r.err, head + std::to_string(steps) + " of 2000000000\r\n");
    options = {};
    options.args = {"-q"};
    EXPECT_TRUE(run("8 0.5 10 -20 0.001 " + std::to_string(steps) + " 1000000\n", options).table ==
                r.table);
  }
}

// A signal ignored when the program starts stays ignored: under nohup a run survives the
// hang-up, a shell's trap '' INT keeps Ctrl-C from it, and an ignored SIGFPE from outside
// changes nothing (while a fault still stops the run). The run goes on to the next signal.
TEST(Interrupts, IgnoredWhenTheProgramStartsStayIgnored) {
  struct Case {
    const char* what;
    std::vector<int> ignored;
    std::vector<std::string> launcher;  // what starts the program, empty for the test itself
    int sent;
  };
  const Case cases[] = {
      {"nohup", {}, {"/usr/bin/nohup"}, SIGHUP},
      {"trap '' INT", {}, {"/bin/bash", "-c", "trap '' INT; exec \"$0\""}, SIGINT},
      {"SIGHUP ignored", {SIGHUP}, {}, SIGHUP},
      {"SIGFPE ignored", {SIGFPE}, {}, SIGFPE},
      {"SIGUSR1 ignored", {SIGUSR1}, {}, SIGUSR1},
      {"SIGXCPU ignored", {SIGXCPU}, {}, SIGXCPU},
  };
  for (const Case& c : cases) {
    if (!kSigfpeFromOutside && c.sent == SIGFPE) continue;
    SCOPED_TRACE(c.what);
    support::ScopedTempDir dir;
    support::write_file(dir.path() / "tarnwel.in", long_run(1));
    support::Options options;
    options.ignored = c.ignored;
    std::string binary = TARNWEL_BINARY;
    if (!c.launcher.empty()) {
      options.args.assign(c.launcher.begin() + 1, c.launcher.end());
      options.args.push_back(binary);
      binary = c.launcher[0];
    }
    options.pause_at = "running";
    bool sent = false;
    options.while_paused = [&c, &sent](pid_t pid, const std::filesystem::path&,
                                       const std::function<void()>&) {
      ::kill(pid, c.sent);  // ignored: the pause goes on
      ::kill(pid, SIGTERM);
      sent = true;
    };
    const auto r = support::run_in(dir.path(), binary.c_str(), options);
    ASSERT_TRUE(r.paused && sent) << "the window was not reached";
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.err, "tarnwel: interrupted by SIGTERM after step 1 of 100000000\r\n");
  }
  // A fault with SIGFPE ignored: the same stop as without.
  const std::string fault = "8 0 0 1e152 1 1000 1\n";  // z*z overflows at step 135
  support::Options options;
  options.ignored = {SIGFPE};
  const auto ignored = run(fault, options), plain = run(fault);
  EXPECT_EQ(plain.status, 3);
  EXPECT_EQ(ignored.status, 3);
  EXPECT_EQ(ignored.err, plain.err);
  EXPECT_TRUE(ignored.table == plain.table);
}

// With the console a file under the same size limit as the table, the console's failed
// write is said last: the error output without that line, which is there only when the
// console's file came within a line of the limit.
std::string without_console_failure(const support::Result& r, rlim_t limit) {
  const std::string line = "tarnwel: cannot write standard output: File too large\r\n";
  if (!r.err.ends_with(line)) return r.err;
  EXPECT_GT(r.out.size() + 100, limit) << "the console was not cut by the limit";
  return r.err.substr(0, r.err.size() - line.size());
}

// The table's write failure says where the run stopped, "tarnwel: cannot write tarnwel.out:
// File too large (stopped after step K of N)": what err holds before that line and after it
// (in place of the line, "|"), with K checked against the console of r: its last step line
// unless the console's own file was cut too (then no further than that).
std::string where_the_write_stopped(const std::string& err, const support::Result& r,
                                    const std::string& input) {
  const std::string& console = r.out;
  const std::string head = "tarnwel: cannot write tarnwel.out: File too large (stopped after step ";
  const std::size_t at = err.find(head);
  if (at == std::string::npos) return err;
  const std::size_t of = err.find(" of ", at + head.size());
  const std::size_t end = err.find(")\r\n", at);
  if (of == std::string::npos || end == std::string::npos) return err;
  const std::string K = err.substr(at + head.size(), of - at - head.size());
  const std::string N = err.substr(of + 4, end - of - 4);
  EXPECT_TRUE(input.find(" " + N + " ") != std::string::npos) << N << " is not the input's N";
  const std::string last = support::last_step_line(console);
  if (r.err.find("cannot write standard output") == std::string::npos) {
    EXPECT_EQ(K, last) << "the message's step is not the console's last";
  } else if (console.size() >= sizeof kBanner) {
    EXPECT_LE(std::stol(last), std::stol(K));
  }
  return err.substr(0, at) + "|" + err.substr(end + 3);
}

// With SIGXFSZ at its default, as a shell leaves it, a file size limit is a failed write like
// a full disk: the message and status 2, whole rows only, the same on both paths. The limits
// cut the table while the run steps, at its final flush, and before the banner is out.
TEST(FileSizeLimit, IsAWriteErrorOnBothPaths) {
  struct Case {
    const char* input;
    rlim_t limit;
  };
  const Case cases[] = {
      {"8 0.5 10 -20 0.001 20000 1\n", 1450000},
      {"8 0 0 0 0.001 100 1\n", 1000},
      {"8 0 0 0 0.001 3000 1\n", 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto full = run(c.input);
    ASSERT_EQ(full.status, 0);
    std::optional<support::Result> first;
    for (auto console : {support::Console::kFile, support::Console::kTerminal}) {
      support::Options options = on(console);
      options.file_size_limit = c.limit;
      const auto r = run(c.input, options);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(where_the_write_stopped(without_console_failure(r, c.limit), r, c.input), "|");
      EXPECT_LE(r.table.size(), c.limit);
      EXPECT_GT(r.table.size() + 80, c.limit);  // no more than a row short of the limit
      EXPECT_TRUE(r.table.empty() || r.table.ends_with("\r\n"));
      EXPECT_TRUE(full.table.starts_with(r.table));
      if (console == support::Console::kFile) {
        EXPECT_LE(r.out.size(), c.limit);
        EXPECT_TRUE(full.out.starts_with(r.out));
        EXPECT_TRUE(r.out.empty() || r.out.ends_with("\r\n"));
        first = r;
      } else {
        EXPECT_TRUE(r.table == first->table) << "the two paths leave different tables";
      }
    }
  }
}

// A failed table write is met when the table's buffer (885 rows of 74 bytes) is written out,
// and the run stops at the row that found it: the console may show more steps than the
// table has rows, no more than that buffer holds on a terminal; redirected, the second
// thread meets it, and the queue (512 jobs) and the rows staged (16) may be ahead of it.
TEST(FileSizeLimit, TheConsoleGoesNoFurtherThanTheRowsInFlight) {
  const char* input = "8 0.5 10 -20 0.001 20000 1\n";
  for (auto console : {support::Console::kFile, support::Console::kTerminal}) {
    SCOPED_TRACE(console == support::Console::kTerminal ? "terminal" : "redirected");
    support::Options options = on(console);
    options.file_size_limit = 1000 * 1024;
    const auto r = run(input, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(where_the_write_stopped(r.err, r, input), "|");
    const auto table = rows(r.table);
    ASSERT_FALSE(table.empty());
    const long last_row = std::stol(table.back());  // its index, the first field
    // The last step line: the console after the banner, its last line.
    const std::string steps = r.out.substr(sizeof kBanner - 1);
    ASSERT_TRUE(steps.ends_with("\r\n")) << steps.substr(steps.size() - 20);
    const std::size_t from = steps.rfind("\r\n", steps.size() - 3);
    const long last_step = std::stol(steps.substr(from == std::string::npos ? 0 : from + 2));
    // The row of index i is written before step i + 1.
    EXPECT_GE(last_step, last_row);
    if (console == support::Console::kTerminal) {
      EXPECT_LE(last_step, last_row + 885 + 1);
    } else {
      EXPECT_LE(last_step, last_row + 885 + 512 + 16 + 1);
    }
  }
}

// A table write that fails before a fault decides the stop: the write message and status 2,
// never only the fault's, on both paths (once with the run's thread far ahead of the second
// thread's failed write).
TEST(FileSizeLimit, WriteErrorBeforeAFaultIsReported) {
  const char* input = "678175e10 0 -1.024e13 0 0.0009765625 10678175 1000\n";
  std::optional<support::Result> terminal;
  for (auto console : {support::Console::kTerminal, support::Console::kFile}) {
    support::Options options = on(console);
    options.file_size_limit = 20000;
    for (int k = 0; k < (console == support::Console::kFile ? 5 : 1); ++k) {
      const auto r = run(input, options);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(where_the_write_stopped(without_console_failure(r, 20000), r, input), "|");
      if (terminal) {
        EXPECT_TRUE(r.table == terminal->table);
      } else {
        terminal = r;
      }
    }
  }
  EXPECT_FALSE(terminal->table.empty());
  EXPECT_TRUE(terminal->table.ends_with("\r\n"));
}

// A fault first, and then the stop's own flush of the table meets the limit: the fault's
// message and status, then the write's; the rows that fit, on both paths.
TEST(FileSizeLimit, StopsFlushAfterAFaultIsReportedAfterIt) {
  const char* input = "8 0 0 1e152 1 1000 1\n";
  const auto full = run(input);
  ASSERT_EQ(full.status, 3);
  std::optional<support::Result> first;
  for (auto console : {support::Console::kFile, support::Console::kTerminal}) {
    support::Options options = on(console);
    options.file_size_limit = 1024;
    const auto r = run(input, options);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(without_console_failure(r, 1024),
              full.err + "tarnwel: cannot write tarnwel.out: File too large\r\n");
    EXPECT_TRUE(r.table.ends_with("\r\n"));
    EXPECT_TRUE(full.table.starts_with(r.table));
    EXPECT_GT(r.table.size() + 100, 1024u);
    if (first) {
      EXPECT_EQ(r.table, first->table);
    } else {
      first = r;
    }
  }
}

// A table that is the input itself, through a symbolic or a hard link, is refused before
// anything is written: the input keeps every byte.
TEST(StartOfARun, TableThatIsTheInputIsRefused) {
  const std::string input = "8 0 0 0 0.001 5 1\n";
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    support::ScopedTempDir dir;
    support::write_file(dir.path() / "tarnwel.in", input);
    if (hard) {
      std::filesystem::create_hard_link(dir.path() / "tarnwel.in", dir.path() / "tarnwel.out");
    } else {
      std::filesystem::create_symlink("tarnwel.in", dir.path() / "tarnwel.out");
    }
    const auto r = support::run_in(dir.path(), TARNWEL_BINARY);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "tarnwel: tarnwel.out is the same file as tarnwel.in: the table would overwrite "
              "the input\r\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(support::read_file(dir.path() / "tarnwel.in"), input);
  }
}

// A run that cannot start (no input, an unreadable one, a short record, a fault while it is
// read) leaves an old table as it was, every byte.
TEST(StartOfARun, RunThatCannotStartLeavesTheOldTable) {
  const std::string old_table = support::kExampleTable;
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make_input;
    int status;
    std::string err;
  };
  const auto text = [](std::string content) {
    return [content](const std::filesystem::path& dir) {
      support::write_file(dir / "tarnwel.in", content);
    };
  };
  const Case cases[] = {
      {"no input", [](const std::filesystem::path&) {}, 2,
       "tarnwel: cannot open tarnwel.in: No such file or directory\r\n"},
      {"an input that is a directory",
       [](const std::filesystem::path& dir) {
         std::filesystem::create_directory(dir / "tarnwel.in");
       },
       2, "tarnwel: cannot read tarnwel.in: Is a directory\r\n"},
      {"a read error",
       [](const std::filesystem::path& dir) {
         std::filesystem::create_symlink("/proc/self/mem", dir / "tarnwel.in");
       },
       2, "tarnwel: cannot read tarnwel.in: Input/output error\r\n"},
      {"a comma", text("8,0 0 0 0.001 10 2"), 2,
       "tarnwel: tarnwel.in: read 1 of 7 values (r z vr vz eps N S); reading stopped at line 1, "
       "column 2, at ','\r\n"
       "tarnwel: hint: separate the values with blanks, not commas, and write decimals with a "
       "point\r\n"},
      {"a short record", text("8 0 0 0 0.001 10"), 2,
       "tarnwel: tarnwel.in: read 6 of 7 values (r z vr vz eps N S); reading stopped at line 1, "
       "column 17, at the end of the data\r\n"},
      {"a fault while reading", text("2e4932 0 0 0 0.001 5 1"), 3,
       "Floating point error: Overflow.\r\nAbnormal program termination\r\n"
       "tarnwel: stopped while reading tarnwel.in\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::ScopedTempDir dir;
    support::write_file(dir.path() / "tarnwel.out", old_table);
    c.make_input(dir.path());
    const auto r = support::run_in(dir.path(), TARNWEL_BINARY);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");  // nothing, not even the banner, before the run can start
    EXPECT_EQ(support::read_file(dir.path() / "tarnwel.out"), old_table);
  }
}

// ---- the console ----

// A console write that fails (a size limit, the full device) does not stop the run: the table
// is whole, the console keeps whole lines, and then the failure is said, with status 2; on a
// stop, after the stop's own message. A pipe whose reader has gone is a console nobody
// watches: nothing is said.
TEST(Console, AFailedWriteIsReportedOnceTheRunHasEnded) {
  const std::string long_run = "8 0.5 10 -20 0.001 200000 1000\n";
  const std::string fault = "8 0 0 1e152 1 1000 1\n";  // z*z overflows at step 135
  struct Case {
    const char* what;
    std::string input;
    support::Console console;
    std::optional<rlim_t> limit;
    int status;
    std::string err_tail;  // after the message of a run to its end, or of its fault
  };
  const Case cases[] = {
      {"a size limit", long_run, support::Console::kFile, 100 * 1024, 2,
       "tarnwel: cannot write standard output: File too large\r\n"},
      {"the full device", long_run, support::Console::kFull, std::nullopt, 2,
       "tarnwel: cannot write standard output: No space left on device\r\n"},
      {"the full device, and a fault", fault, support::Console::kFull, std::nullopt, 3,
       "tarnwel: cannot write standard output: No space left on device\r\n"},
      {"a pipe without a reader", long_run, support::Console::kClosedPipe, std::nullopt, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto whole = run(c.input);
    support::Options options = on(c.console);
    options.file_size_limit = c.limit;
    const auto r = run(c.input, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, whole.err + c.err_tail);
    EXPECT_TRUE(r.table == whole.table) << "table of " << r.table.size() << " bytes";
    if (c.console == support::Console::kFile) {
      EXPECT_LE(r.out.size(), *c.limit);
      EXPECT_GT(r.out.size() + 30, *c.limit);
      EXPECT_TRUE(r.out.ends_with("\r\n"));
      EXPECT_TRUE(whole.out.starts_with(r.out));
    }
  }
}

// An interrupt while a write blocks on a reader that takes nothing: standard output a pipe or
// a terminal nobody reads (Ctrl-S), or the table a FIFO nobody reads. The run still ends at
// the end of a step with the interrupt's message and status; the descriptor that takes
// nothing is given up, and named, and the other is written in full: a stalled console leaves
// every row of those steps in the table, a stalled table every step line on the console. A
// SIGFPE sent from outside does this as the other interrupts do.
TEST(Interrupts, AWriteNobodyTakesIsGivenUpAndTheOtherWrittenInFull) {
  struct Case {
    int S;
    support::Console console;
    bool table_stalls;  // the table is a FIFO whose reader takes nothing
    int sig;
  };
  using C = support::Console;
  const Case cases[] = {
      {1000, C::kStalledPipe, false, SIGINT},
      {1, C::kStalledPipe, false, SIGINT},
      {1000, C::kStalledTerminal, false, SIGINT},
      {1, C::kStalledPipe, false, SIGFPE},
      {1000, C::kStalledTerminal, false, SIGFPE},
      {1, C::kFile, true, SIGINT},
      {1, C::kTerminal, true, SIGTERM},
      {1, C::kFile, true, SIGFPE},
      {1000, C::kStalledTerminal, false, SIGUSR1},
  };
  for (const Case& c : cases) {
    if (!kSigfpeFromOutside && c.sig == SIGFPE) continue;
    [&] {  // each case on its own: an ASSERT ends only that case
      const bool stalled_console = c.console == C::kStalledPipe || c.console == C::kStalledTerminal;
      SCOPED_TRACE(long_run(c.S) + signal_name(c.sig) +
                   (c.table_stalls                 ? " table FIFO"
                    : c.console == C::kStalledPipe ? " console pipe"
                                                   : " console terminal"));
      support::Options options = on(c.console);
      int fifo_reader = -1;  // takes nothing until the run has ended
      if (c.table_stalls) {
        options.args = {"-o", "table.fifo"};
        options.prepare = [&fifo_reader](const std::filesystem::path& dir) {
          const std::string fifo = (dir / "table.fifo").string();
          ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
          fifo_reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        };
      }
      options.pause_at = stalled_console ? "blocked-stdout" : "blocked-file";
      bool sent = false;
      options.while_paused = [&c, &sent](pid_t pid, const std::filesystem::path&,
                                         const std::function<void()>& go) {
        ::kill(pid, c.sig);
        sent = true;
        go();
        wait_for_end(pid);
      };
      const auto r = run(long_run(c.S), options);
      ASSERT_TRUE(r.paused && sent) << "the window was not reached";
      EXPECT_EQ(r.status, 128 + c.sig);
      std::string name;
      const long steps =
          given_up_after(r.err, c.table_stalls ? "table.fifo" : "standard output", &name);
      ASSERT_GE(steps, 0) << r.err;
      EXPECT_EQ(name, signal_name(c.sig));
      const auto whole = run(long_run(c.S, steps));
      if (c.table_stalls) {
        // Every step line; of the table, whole rows from the start as far as the pipe took them.
        EXPECT_TRUE(r.out + "\r\n\r\n" == whole.out)
            << "console of " << r.out.size() << " bytes, " << whole.out.size() - 4 << " expected";
        std::string in_pipe;
        char buf[4096];
        for (ssize_t n; (n = ::read(fifo_reader, buf, sizeof buf)) > 0;)
          in_pipe.append(buf, static_cast<std::size_t>(n));
        ::close(fifo_reader);
        EXPECT_FALSE(in_pipe.empty());
        EXPECT_TRUE(in_pipe.ends_with("\r\n"));
        EXPECT_TRUE(whole.table.starts_with(in_pipe));
        EXPECT_LT(in_pipe.size(), whole.table.size());
      } else {
        EXPECT_TRUE(r.table == whole.table)
            << "table of " << r.table.size() << " bytes, " << whole.table.size() << " expected";
        EXPECT_TRUE(whole.out.starts_with(r.out));
        EXPECT_LT(r.out.size(), whole.out.size());
        // Whole lines into a pipe; a terminal may have taken part of its last line.
        if (c.console == C::kStalledPipe) {
          EXPECT_TRUE(r.out.ends_with("\r\n"));
        }
      }
    }();
  }
}

// Standard output or error output sent to the table itself (tarnwel > tarnwel.out, >>, 2>>,
// with -o too) is refused before the table is emptied and before the banner is written:
// the table keeps the bytes it had when the program started. Refused on the error output,
// the message would land in the table itself: it is not written, and the status alone says
// it, as for error output sent into the input.
TEST(Console, OntoTheTableIsRefused) {
  const std::string old_table = support::kExampleTable;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string table;
    bool to_stdout;
    bool append;
    std::string err;
    bool both = false;  // error output too, where to_stdout sends standard output
  };
  const Case cases[] = {
      {">> tarnwel.out 2>> tarnwel.out", {}, "tarnwel.out", true, true, "", true},
      {"> tarnwel.out",
       {},
       "tarnwel.out",
       true,
       false,
       "tarnwel: tarnwel.out is the same file as standard output\r\n"},
      {">> tarnwel.out",
       {},
       "tarnwel.out",
       true,
       true,
       "tarnwel: tarnwel.out is the same file as standard output\r\n"},
      {"-o other.out >> other.out",
       {"-o", "other.out"},
       "other.out",
       true,
       true,
       "tarnwel: other.out is the same file as standard output\r\n"},
      {"2>> tarnwel.out", {}, "tarnwel.out", false, true, ""},
      {"x.in 2>> x.out", {"x.in"}, "x.out", false, true, ""},
      {"-o /dev/stderr 2>> x.out", {"-o", "/dev/stderr"}, "x.out", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::ScopedTempDir dir;
    support::write_file(dir.path() / "tarnwel.in", "8 0 0 0 0.001 5 1\n");
    support::write_file(dir.path() / "x.in", "8 0 0 0 0.001 5 1\n");
    support::write_file(dir.path() / c.table, old_table);
    support::Options options;
    options.args = c.args;
    (c.to_stdout ? options.stdout_file : options.stderr_file) = c.table;
    if (c.both) options.stderr_file = c.table;
    options.append = c.append;
    const auto r = support::run_in(dir.path(), TARNWEL_BINARY, options);
    EXPECT_EQ(r.status, 2);
    const std::string kept = c.append ? old_table : "";  // > empties it before the program
    EXPECT_EQ(support::read_file(dir.path() / c.table), kept);
    if (c.to_stdout) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_EQ(r.out, "");  // no banner
    }
  }
  // /dev/null for both is no such file.
  support::ScopedTempDir dir;
  support::write_file(dir.path() / "tarnwel.in", "8 0 0 0 0.001 5 1\n");
  support::Options options;
  options.args = {"-o", "/dev/null"};
  options.stdout_file = "/dev/null";
  EXPECT_EQ(support::run_in(dir.path(), TARNWEL_BINARY, options).status, 0);
}

// Standard output or error output sent into the input itself (tarnwel 1<> tarnwel.in, >>,
// 2>>, a named input too) is refused before a byte goes there: the input keeps every byte,
// and no table is made. Refused on standard output, the banner is dropped and the message
// said; refused on the error output, the message would go into the input, and only the exit
// status says it.
TEST(StartOfARun, OutputIntoTheInputIsRefused) {
  const std::string record = "8 0 0 0 0.001 5 1\n";
  struct Case {
    const char* what;
    std::string input;
    bool to_stdout;
    bool append;  // else read and write, as <> opens
    std::string err;
    bool both = false;  // error output too, where to_stdout sends standard output
  };
  const Case cases[] = {
      {"1<> tarnwel.in", "tarnwel.in", true, false,
       "tarnwel: tarnwel.in is the same file as standard output\r\n"},
      {">> tarnwel.in", "tarnwel.in", true, true,
       "tarnwel: tarnwel.in is the same file as standard output\r\n"},
      {"2>> tarnwel.in", "tarnwel.in", false, true, ""},
      {"w.in 2>> w.in", "w.in", false, true, ""},
      {"w.in 1<> w.in", "w.in", true, false,
       "tarnwel: w.in is the same file as standard output\r\n"},
      {"1<> tarnwel.in 2<> tarnwel.in", "tarnwel.in", true, false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::ScopedTempDir dir;
    support::write_file(dir.path() / c.input, record);
    support::Options options;
    if (c.input != "tarnwel.in") options.args = {c.input};
    (c.to_stdout ? options.stdout_file : options.stderr_file) = c.input;
    if (c.both) options.stderr_file = c.input;
    options.append = c.append;
    options.read_write = !c.append;
    const auto r = support::run_in(dir.path(), TARNWEL_BINARY, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(support::read_file(dir.path() / c.input), record);
    if (c.to_stdout) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_EQ(r.out, "");  // no banner
    }
    const std::string table = c.input == "w.in" ? "w.out" : "tarnwel.out";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / table));
  }
}

// An interrupt that comes before the table is open stops the run at once and leaves an old
// table every byte; from then on (the table open, about to be emptied) it ends the run at
// the end of a step, the first at the earliest: never an emptied table without a step.
TEST(Interrupts, BeforeTheTableIsOpenLeaveTheOldOne) {
  const std::string old_table = support::kExampleTable;
  const std::string one_step = run(long_run(1, 1)).table;
  struct Case {
    const char* point;
    bool before_the_run;
  };
  const Case cases[] = {{"starting", true},
                        {"reading", true},
                        {"opening", true},
                        {"opened", false},
                        {"running", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    support::ScopedTempDir dir;
    support::write_file(dir.path() / "tarnwel.in", long_run(1));
    support::write_file(dir.path() / "tarnwel.out", old_table);
    support::Options options;
    options.pause_at = c.point;
    options.while_paused = [](pid_t pid, const std::filesystem::path&,
                              const std::function<void()>&) { ::kill(pid, SIGTERM); };
    const auto r = support::run_in(dir.path(), TARNWEL_BINARY, options);
    ASSERT_TRUE(r.paused) << "the window was not reached";
    EXPECT_EQ(r.status, 143);
    const std::string table = support::read_file(dir.path() / "tarnwel.out");
    if (c.before_the_run) {
      EXPECT_EQ(r.err, "tarnwel: interrupted by SIGTERM before the run began\r\n");
      EXPECT_EQ(table, old_table) << "emptied by an interrupt before the run began";
    } else {
      EXPECT_EQ(r.err, "tarnwel: interrupted by SIGTERM after step 1 of 100000000\r\n");
      EXPECT_EQ(table, one_step);
    }
  }
}

// An interrupt while the program waits to open a FIFO, the input (nobody writes it yet) or
// the table (nobody reads it yet), stops the run as any interrupt before it began: SIGALRM
// too, which a wait of the program's own never takes.
TEST(Interrupts, WhileAFifoIsOpenedStopTheRun) {
  struct Case {
    const char* what;
    const char* fifo;
    std::vector<std::string> args;
  };
  const Case cases[] = {{"the input", "tarnwel.in", {}},
                        {"the table", "table.fifo", {"-o", "table.fifo"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::ScopedTempDir dir;
    if (c.args.empty()) {
      ASSERT_EQ(::mkfifo((dir.path() / c.fifo).c_str(), 0644), 0);
    } else {
      support::write_file(dir.path() / "tarnwel.in", long_run(1));
      ASSERT_EQ(::mkfifo((dir.path() / c.fifo).c_str(), 0644), 0);
    }
    support::Options options;
    options.args = c.args;
    options.pause_at = "starting";
    bool in_open = false;
    options.while_paused = [&in_open](pid_t pid, const std::filesystem::path&,
                                      const std::function<void()>& go) {
      go();
      // Until the program waits in openat(2) (the first field of /proc/PID/syscall: 257).
      const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
      in_open = wait_until(pid, [&] { return support::read_file(syscall).starts_with("257 "); });
      ::kill(pid, SIGALRM);
    };
    const auto r = support::run_in(dir.path(), TARNWEL_BINARY, options);
    ASSERT_TRUE(r.paused && in_open) << "the window was not reached";
    EXPECT_EQ(r.status, 128 + SIGALRM);
    EXPECT_EQ(r.err, "tarnwel: interrupted by SIGALRM before the run began\r\n");
    EXPECT_EQ(r.out, "");  // the banner waits for the run to start
  }
}

// ---- pipes and FIFOs, and the end of a run ----

// A FIFO in a run's folder with the test's own reader open on it (non-blocking, so that the
// program's open waits for nobody): the program's table (-o NAME) or its standard output.
class Fifo {
 public:
  explicit Fifo(std::string name) : name_(std::move(name)) {}
  ~Fifo() {
    if (reader_ >= 0) ::close(reader_);
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;
  const std::string& name() const { return name_; }

  // Makes it in dir; with capacity, its pipe holds that many bytes (one page: 4096).
  void make(const std::filesystem::path& dir, int capacity = 0) {
    const std::string path = (dir / name_).string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
    if (capacity > 0) {
      ASSERT_EQ(::fcntl(reader_, F_SETPIPE_SZ, capacity), capacity);
    }
  }
  // The FIFO as options' table ("table.fifo": -o table.fifo) or standard output (any other
  // name), made before the run (see make), with the pause where a write to it finds no room.
  void route(support::Options& options, int capacity = 0) {
    if (name_ == "table.fifo") {
      options.args = {"-o", name_};
      options.pause_at = "blocked-file";
    } else {
      options.stdout_file = name_;
      options.pause_at = "blocked-stdout";
    }
    options.prepare = [this, capacity](const std::filesystem::path& dir) { make(dir, capacity); };
  }
  // Takes n bytes now (or what there is, if less).
  void take(std::size_t n) {
    char buf[4096];
    while (n > 0) {
      const ssize_t got = ::read(reader_, buf, std::min(n, sizeof buf));
      if (got <= 0) return;
      got_.append(buf, static_cast<std::size_t>(got));
      n -= static_cast<std::size_t>(got);
    }
  }
  // Takes everything that comes, 512 bytes every 50 ms (10 KB/s: the pipe's first page is
  // free only every 0.4 s, but something is taken within every 0.2 s), until the program has
  // closed it.
  void take_slowly() {
    char buf[512];
    for (;;) {
      const ssize_t got = ::read(reader_, buf, sizeof buf);
      if (got == 0) return;
      if (got > 0) got_.append(buf, static_cast<std::size_t>(got));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Everything it took, and what is still in the pipe: after the program has ended.
  std::string all() {
    take(std::size_t(-1));
    return got_;
  }

 private:
  std::string name_;
  int reader_ = -1;
  std::string got_;
};

// What a run of whole's bytes left in a pipe when the pipe's output was given up: whole lines
// from the start, fewer than all.
void expect_whole_lines_of(const std::string& in_pipe, const std::string& whole) {
  EXPECT_FALSE(in_pipe.empty());
  EXPECT_TRUE(in_pipe.ends_with("\r\n"))
      << "a cut line: ..." << in_pipe.substr(in_pipe.size() - 20);
  EXPECT_TRUE(whole.starts_with(in_pipe)) << "not the run's own bytes";
  EXPECT_LT(in_pipe.size(), whole.size());
}

// A reader that took part of a pipe and then paused, as dd bs=8192 count=50 then a sleep:
// the pipe's room is counted in pages, and a page part read or part filled leaves less room
// than its capacity less what it holds. When the interrupt gives the pipe up, the write that
// blocked on it has put whole lines in, or nothing: the reader finds whole rows, or whole
// step lines, and the run's other output in full. The table FIFO on both paths; standard
// output a FIFO.
TEST(Pipes, AReaderThatPausedGetsWholeLines) {
  struct Case {
    bool table_fifo;  // else standard output is the FIFO
    support::Console console;
    std::size_t taken;  // by the reader before it pauses
  };
  using C = support::Console;
  const Case cases[] = {
      {true, C::kFile, 9192},      {true, C::kFile, 30000}, {true, C::kTerminal, 9192},
      {true, C::kTerminal, 30000}, {false, C::kFile, 9192}, {false, C::kFile, 30000},
  };
  for (const Case& c : cases) {
    [&] {
      SCOPED_TRACE(std::string(c.table_fifo ? "table" : "standard output") +
                   (c.console == C::kTerminal ? ", console a terminal" : "") + ", " +
                   std::to_string(c.taken) + " bytes taken");
      const int S = c.table_fifo ? 1 : 1000;
      Fifo fifo(c.table_fifo ? "table.fifo" : "out.fifo");
      support::Options options = on(c.console);
      fifo.route(options);
      bool sent = false;
      options.while_paused = [&](pid_t pid, const std::filesystem::path&,
                                 const std::function<void()>& go) {
        fifo.take(c.taken);
        ::kill(pid, SIGTERM);
        sent = true;
        go();
        wait_for_end(pid);
      };
      const auto r = run(long_run(S), options);
      ASSERT_TRUE(r.paused && sent) << "the window was not reached";
      EXPECT_EQ(r.status, 143);
      std::string name;
      const long steps =
          given_up_after(r.err, c.table_fifo ? fifo.name() : "standard output", &name);
      ASSERT_GE(steps, 0) << r.err;
      EXPECT_EQ(name, "SIGTERM");
      const auto whole = run(long_run(S, steps));
      const std::string in_pipe = fifo.all();
      if (c.table_fifo) {
        expect_whole_lines_of(in_pipe, whole.table);
        EXPECT_TRUE(r.out + "\r\n\r\n" == whole.out) << "console of " << r.out.size() << " bytes";
      } else {
        expect_whole_lines_of(in_pipe, whole.out);
        EXPECT_TRUE(r.table == whole.table) << "table of " << r.table.size() << " bytes";
      }
    }();
  }
}

// A reader that takes a little in every give-up window (10 KB/s), too slowly for any write
// of a page to return within one, is waited for: nothing is given up, whether the run was
// interrupted while it stepped (status 143 and the run to its step, in full) or the signal
// came once the last step was done (a complete run: status 0, no message). The FIFO's pipe
// holds one page, so that what is left to take is little.
TEST(Pipes, ASlowReaderIsWaitedFor) {
  struct Case {
    const char* what;
    bool table_fifo;
    std::string input;
    bool complete;  // the signal comes after the last step
  };
  const Case cases[] = {
      {"table, after the last step", true, "8 0.5 10 -20 0.001 200 1\n", true},
      {"standard output, after the last step", false, "8 0.5 10 -20 0.001 2000 1000\n", true},
      {"table, while stepping", true, long_run(1), false},
  };
  for (const Case& c : cases) {
    [&] {
      SCOPED_TRACE(c.what);
      Fifo fifo(c.table_fifo ? "table.fifo" : "out.fifo");
      support::Options options;
      fifo.route(options, 4096);
      bool sent = false;
      options.while_paused = [&](pid_t pid, const std::filesystem::path&,
                                 const std::function<void()>& go) {
        ::kill(pid, SIGTERM);
        sent = true;
        go();
        fifo.take_slowly();
      };
      const auto r = run(c.input, options);
      ASSERT_TRUE(r.paused && sent) << "the window was not reached";
      std::string input = c.input;
      if (c.complete) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.status, 143);
        std::string name;
        long steps = 0;
        ASSERT_TRUE(interrupt_message(r.err, &name, &steps)) << r.err;
        input = long_run(1, steps);
      }
      auto whole = run(input);
      if (!c.complete) whole.out.resize(whole.out.size() - 4);  // no closing blank lines
      const std::string in_pipe = fifo.all();
      EXPECT_TRUE(in_pipe == (c.table_fifo ? whole.table : whole.out))
          << in_pipe.size() << " bytes through the FIFO";
      EXPECT_TRUE((c.table_fifo ? r.out : r.table) == (c.table_fifo ? whole.out : whole.table));
    }();
  }
}

// Complete is complete: an interrupt that comes in the last step or after it, with all the
// run's text written, finds a run that has done its N steps; it ends as one, status 0 and no
// message, its files those of the run without the signal. Only an output given up for it
// (its reader took nothing) makes it an interrupted run: the message, after step N of N, the
// given-up line and 128 + n, the rest written in full, and never "cannot write".
TEST(Interrupts, InTheLastStepOrAfterACompleteRunIsComplete) {
  struct Case {
    const char* what;
    std::string input;
    const char* point;  // where the signal is sent
    const char* fifo;   // the table ("table.fifo") or standard output ("out.fifo"), stalled
    std::string err;
  };
  const Case cases[] = {
      {"after the last step", "8 0.5 10 -20 0.001 1500 1\n", "ended", nullptr, ""},
      {"in the last step, of one", long_run(1, 1), "running", nullptr, ""},
      {"in the last step, of one, on a terminal", long_run(1, 1), "running", nullptr, ""},
      {"after the last step, the table stalled", "8 0.5 10 -20 0.001 1500 1\n", "blocked-file",
       "table.fifo",
       "tarnwel: interrupted by SIGTERM after step 1500 of 1500\r\n"
       "tarnwel: table.fifo given up: nothing read it, the rest is dropped\r\n"},
      {"after the last step, the console stalled", "8 0.5 10 -20 0.001 20000 1000\n",
       "blocked-stdout", "out.fifo",
       "tarnwel: interrupted by SIGTERM after step 20000 of 20000\r\n"
       "tarnwel: standard output given up: nothing read it, the rest is dropped\r\n"},
  };
  for (const Case& c : cases) {
    [&] {
      SCOPED_TRACE(c.what);
      std::optional<Fifo> fifo;
      support::Options options =
          on(std::string(c.what).ends_with("terminal") ? support::Console::kTerminal
                                                       : support::Console::kFile);
      if (c.fifo != nullptr) {
        fifo.emplace(c.fifo);
        fifo->route(options);
      }
      options.pause_at = c.point;
      bool sent = false;
      options.while_paused = [&sent](pid_t pid, const std::filesystem::path&,
                                     const std::function<void()>& go) {
        ::kill(pid, SIGTERM);
        sent = true;
        go();
        wait_for_end(pid);
      };
      const auto r = run(c.input, options);
      ASSERT_TRUE(r.paused && sent) << "the window was not reached";
      EXPECT_EQ(r.err, c.err);
      const auto whole = run(c.input);
      if (c.fifo == nullptr) {
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.table == whole.table) << "table of " << r.table.size() << " bytes";
        EXPECT_TRUE(r.out == whole.out) << "console of " << r.out.size() << " bytes";
        return;
      }
      EXPECT_EQ(r.status, 143);
      const std::string in_pipe = fifo->all();
      if (fifo->name() == "table.fifo") {
        expect_whole_lines_of(in_pipe, whole.table);
        // As much of the first 64 KiB of rows as the pipe took in whole pieces: all 885 of
        // them, or short of that by less than a piece of PIPE_BUF when the rows came in
        // batches that the full pipe could no longer take whole.
        EXPECT_LE(rows(in_pipe).size(), 885u);
        EXPECT_GE(rows(in_pipe).size(), 885u - 4096 / 74);
        EXPECT_TRUE(r.out + "\r\n\r\n" == whole.out) << "console of " << r.out.size() << " bytes";
      } else {
        expect_whole_lines_of(in_pipe, whole.out);
        EXPECT_TRUE(r.table == whole.table) << "table of " << r.table.size() << " bytes";
      }
    }();
  }
}

// A signal that whoever started the program blocked (a parent's mask, kept across exec) is
// never delivered: sent and pending, it is no interrupt, and nothing is given up for it. The
// console's reader pauses for five give-up windows with a full pipe, and the run goes on to
// its end, every byte.
TEST(Interrupts, ASignalBlockedAtTheStartIsNone) {
  const std::string input = "8 0.5 10 -20 0.001 2000000 1000\n";
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_name(sig));
    Fifo fifo("out.fifo");
    support::Options options;
    options.blocked = {sig};
    fifo.route(options);
    bool sent = false;
    options.while_paused = [&](pid_t pid, const std::filesystem::path&,
                               const std::function<void()>& go) {
      ::kill(pid, sig);
      sent = true;
      go();
      // Long enough for a give-up, which must not come.
      std::this_thread::sleep_for(std::chrono::milliseconds(5 * textio::kGiveUpWaitMs));
      while (!support::has_ended(pid)) fifo.take(1 << 20);
    };
    const auto r = run(input, options);
    ASSERT_TRUE(r.paused && sent) << "the window was not reached";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const auto whole = run(input);
    EXPECT_TRUE(fifo.all() == whole.out) << "the console is not the run's in full";
    EXPECT_TRUE(r.table == whole.table);
  }
}

// ---- the protocol, in a child process ----

struct ChildOutcome {
  int status = -1;
  std::string err;
  std::string out;
};

// Runs body in a child process whose error output and standard output go to files, which
// are read back; body is to end in a stop.
ChildOutcome in_child(const std::function<void()>& body) {
  support::ScopedTempDir dir;
  const std::string err_path = (dir.path() / "err").string();
  const std::string out_path = (dir.path() / "out").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::dup2(out, 1);
    body();
    ::_exit(99);  // no stop
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  ChildOutcome outcome;
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  outcome.err = support::read_file(err_path);
  outcome.out = support::read_file(out_path);
  return outcome;
}

// A trap of the arithmetic itself, with the faults unmasked by install().
void trap(stops::Fault fault) {
  volatile long double zero = 0, big = 1e4000L;
  volatile long double result = 0;
  switch (fault) {
    case stops::Fault::kDivideByZero:
      result = 1 / zero;
      break;
    case stops::Fault::kOverflow:
      result = big * big;
      break;
    case stops::Fault::kInvalid:
      result = zero / zero;
      break;
  }
  x87::settle(result);
}

int fails_no_space(void*) {
  return ENOSPC;
}
int succeeds(void* marker) {
  stops::error_output(static_cast<const char*>(marker));
  return 0;
}
// A drain step that is sent signals while it runs: they wait, and the stop goes on.
int signalled(void*) {
  ::raise(SIGTERM);
  ::kill(::getpid(), SIGFPE);
  ::raise(SIGINT);
  (void)!::write(1, "drained\n", 8);
  return 0;
}

// The table's number in the children: the first file named.
void start_protocol(std::int32_t step) {
  stops::install();
  stops::add_file("t.out");
  static const tarnwel::RunPlace place{0.5L, 10};  // the stops keep it
  tarnwel::now_running(place);
  stops::at_step(step);
}

TEST(StopProtocol, TheFirstFailureDecides) {
  const std::string fault_text =
      "Floating point error: Divide by 0.\r\nAbnormal program termination\r\n"
      "tarnwel: stopped in step 3 of 10 (t = 1.500)\r\n";
  struct Case {
    const char* what;
    std::function<void()> body;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"a write of the second thread failed before the fault",
       [] {
         start_protocol(3);
         stops::add_drain({fails_no_space, nullptr, 0, stops::DrainStep::kCatchUp});
         trap(stops::Fault::kDivideByZero);
       },
       2, "tarnwel: cannot write t.out: No space left on device (stopped after step 2 of 10)\r\n"},
      {"the stop's own flush failed after the fault",
       [] {
         start_protocol(3);
         stops::add_drain({fails_no_space, nullptr, 0, stops::DrainStep::kWriteOut});
         trap(stops::Fault::kDivideByZero);
       },
       3, fault_text + "tarnwel: cannot write t.out: No space left on device\r\n"},
      {"a write error, and the same file's flush failing again: one message",
       [] {
         start_protocol(3);
         stops::add_drain({fails_no_space, nullptr, 0, stops::DrainStep::kWriteOut});
         stops::write_failed(0, EFBIG);
       },
       2, "tarnwel: cannot write t.out: File too large (stopped after step 2 of 10)\r\n"},
      {"signals sent while the drain runs wait, and do not enter the stop again",
       [] {
         start_protocol(3);
         stops::add_drain({signalled, nullptr, stops::kNoFile, stops::DrainStep::kCatchUp});
         trap(stops::Fault::kDivideByZero);
       },
       3, fault_text},
      {"the catch-up steps first, then the write-out steps, each in their order",
       [] {
         start_protocol(3);
         stops::add_drain({succeeds, const_cast<char*>("c\n"), 0, stops::DrainStep::kWriteOut});
         stops::add_drain({succeeds, const_cast<char*>("a\n"), 0, stops::DrainStep::kCatchUp});
         const int removed =
             stops::add_drain({fails_no_space, nullptr, 0, stops::DrainStep::kCatchUp});
         stops::add_drain({succeeds, const_cast<char*>("b\n"), 0, stops::DrainStep::kCatchUp});
         stops::add_drain({succeeds, const_cast<char*>("d\n"), 0, stops::DrainStep::kWriteOut});
         stops::remove_drain(removed);
         stops::divide_error();
       },
       3,
       "a\r\nb\r\nc\r\nd\r\nDivide error\r\ntarnwel: stopped in step 3 of 10 (t = 1.000)\r\n"
       "tarnwel: S = 0: a row interval of 0; give S >= 1\r\n"},
      {"an interrupt while running waits for the end of the step",
       [] {
         start_protocol(7);
         ::raise(SIGHUP);
         if (stops::interrupt_pending()) stops::interrupted();
       },
       129, "tarnwel: interrupted by SIGHUP after step 7 of 10\r\n"},
      {"an interrupt before the run stops it at once",
       [] {
         stops::install();
         ::raise(SIGINT);
       },
       130, "tarnwel: interrupted by SIGINT before the run began\r\n"},
      {"a message", [] { stops::fail(stops::kFileError, "tarnwel.in: not good"); }, 2,
       "tarnwel: tarnwel.in: not good\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildOutcome r = in_child(c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
  // The drain ran once, whatever signals came during it.
  EXPECT_EQ(in_child(cases[3].body).out, "drained\n");
}

// Whether a stop may give up an output: only for an interrupt asked for, which while the stop
// blocks every signal is one pending among those the program takes. A signal blocked when
// the program started (pending since), or ignored then (a blocked one is kept pending even
// so), asks nothing; one that comes during the stop does. Each drain step says what
// interrupt_requested() answers after it raised its signal.
int says_requested(void* sig) {
  if (sig != nullptr) ::raise(*static_cast<const int*>(sig));
  (void)!::write(1, stops::interrupt_requested() ? "1" : "0", 1);
  return 0;
}

TEST(StopProtocol, OnlyASignalTheProgramTakesAsksForAGiveUp) {
  static const int hangup = SIGHUP, terminate = SIGTERM;
  const ChildOutcome r = in_child([] {
    sigset_t blocked;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGINT);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    ::raise(SIGINT);  // pending from the start
    ::signal(SIGHUP, SIG_IGN);
    stops::install();
    (void)!::write(1, stops::interrupt_requested() ? "1" : "0", 1);
    stops::add_drain({says_requested, nullptr, stops::kNoFile, stops::DrainStep::kCatchUp});
    stops::add_drain(
        {says_requested, const_cast<int*>(&hangup), stops::kNoFile, stops::DrainStep::kCatchUp});
    stops::add_drain(
        {says_requested, const_cast<int*>(&terminate), stops::kNoFile, stops::DrainStep::kCatchUp});
    stops::fail(stops::kFileError, "done");
  });
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "0001");  // before the stop, in it, after SIGHUP, after SIGTERM
}

// The run itself, into a table on the full device with a buffer smaller than a row: every
// row's write fails at once. Redirected, the second thread's failure on the row of step 1
// (and that of step 100, staged with it) is still unknown to the run's thread when the
// fault comes at step 135: the stop's catch-up finds it, and it decides. On a terminal the
// run stops at that row itself. Either way: the write message and status 2, and the
// console holds the same.
TEST(StopProtocol, RunsThatFailToWriteBeforeAFaultStopOnTheWriteError) {
  orbit_files::Record rec;
  rec.r = 8;
  rec.vz = 1e152L;  // z*z overflows at step 135
  rec.eps = 1;
  rec.N = 1000;
  rec.S = 100;
  std::optional<ChildOutcome> direct;
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "direct output" : "background writer");
    const auto r = in_child([&rec, terminal] {
      textio::TextSink console(1, 64 * 1024);
      stops::install();
      const int table_file = stops::add_file("t.out");
      stops::add_drain({[](void* c) { return static_cast<textio::TextSink*>(c)->flush(), 0; },
                        &console, stops::kNoFile, stops::DrainStep::kWriteOut});
      textio::TextSink table(::open("/dev/full", O_WRONLY), 64);
      stops::add_drain({[](void* t) {
                          auto* sink = static_cast<textio::TextSink*>(t);
                          return sink->flush() ? 0 : sink->error();
                        },
                        &table, table_file, stops::DrainStep::kWriteOut});
      const tarnwel::RunPlace place{rec.eps, rec.N};
      tarnwel::now_running(place);
      tarnwel::run(galaxy::kDefaultModel, rec, table, table_file, console, terminal);
    });
    EXPECT_EQ(r.status, 2);
    // Where the run stopped: at the row of step 1, or at the fault in step 135.
    EXPECT_EQ(r.err, std::string("tarnwel: cannot write t.out: No space left on device (stopped "
                                 "after step ") +
                         (terminal ? "0" : "134") + " of 1000)\r\n");
    if (terminal) {
      EXPECT_EQ(r.out, "");  // stopped at the row of step 1, before its line
    } else {
      EXPECT_EQ(r.out.substr(0, 6), "1\r\n2\r\n");  // stepped on, to the fault
      EXPECT_EQ(support::last_step_line(r.out), "134");
    }
  }
}

// arithmetic_fault, for arithmetic done in software, stops exactly as the x87 trap does.
TEST(StopProtocol, SoftwareFaultsStopAsTheTrapDoes) {
  for (auto fault :
       {stops::Fault::kDivideByZero, stops::Fault::kOverflow, stops::Fault::kInvalid}) {
    SCOPED_TRACE(static_cast<int>(fault));
    const auto trapped = in_child([fault] {
      start_protocol(4);
      trap(fault);
    });
    const auto software = in_child([fault] {
      start_protocol(4);
      stops::arithmetic_fault(fault);
    });
    EXPECT_EQ(trapped.status, 3);
    EXPECT_EQ(software.status, 3);
    EXPECT_EQ(trapped.err, software.err);
    EXPECT_TRUE(trapped.err.starts_with("Floating point error: ")) << trapped.err;
    EXPECT_TRUE(trapped.err.ends_with("tarnwel: stopped in step 4 of 10 (t = 2.000)\r\n"));
  }
}

// A message goes out whole on an error output that takes it in pieces, with signals
// breaking into the writes (short writes and EINTR).
TEST(StopProtocol, ErrorOutputIsWrittenWhole) {
  std::string text;
  for (int k = 0; text.size() < 300000; ++k) text += "line " + std::to_string(k) + "\n";
  std::string expected;
  for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], 2);
    struct sigaction act {};
    act.sa_handler = [](int) {};
    ::sigaction(SIGALRM, &act, nullptr);  // no SA_RESTART: writes are broken into
    struct itimerval every = {{0, 100}, {0, 100}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
    stops::error_output(text);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[1000];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::microseconds(50));  // a slow reader
  }
  ::close(fds[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

// The reasons come from a table, for the signal handler; they must read as strerror's.
TEST(StopProtocol, ReasonsReadAsStrerror) {
  for (int err = 1; err < 134; ++err) {
    SCOPED_TRACE(err);
    EXPECT_STREQ(stops::reason(err), ::strerror(err));
  }
}

}  // namespace
