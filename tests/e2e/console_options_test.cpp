// The console options of the built program: --quiet leaves standard output empty and every
// other byte as a plain run's, on a file and on a terminal; --progress shows its line only
// when the error output is a terminal (a pseudo-terminal here), and takes it off again
// before a message.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "support.h"

namespace {

struct Case {
  const char* name;
  const char* input;
};

// Runs that end in each way: complete, with a warning, a divide error, an arithmetic fault.
const Case kRuns[] = {
    {"complete", "8 0.5 10 -20 0.001 20000 100\n"},
    {"warning", "8 0.5 10 -20 0.001 100 1000\n"},  // S > N
    {"divide error", "8 0.5 10 -20 0.001 1000 0\n"},
    {"fault", "0 0.5 10 -20 0.001 1000 10\n"},
};

support::Options with(std::vector<std::string> args, support::Console console) {
  support::Options options;
  options.args = std::move(args);
  options.console = console;
  return options;
}

TEST(Quiet, NothingOnStandardOutputAndAllElseAsAPlainRun) {
  for (const Case& c : kRuns) {
    for (const auto console : {support::Console::kFile, support::Console::kTerminal}) {
      SCOPED_TRACE(std::string(c.name) +
                   (console == support::Console::kFile ? ", file" : ", terminal"));
      const auto plain = support::run(c.input, with({}, console));
      for (const char* quiet : {"-q", "--quiet"}) {
        const auto got = support::run(c.input, with({quiet}, console));
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, plain.err);
        EXPECT_EQ(got.status, plain.status);
        EXPECT_EQ(got.table, plain.table);
      }
    }
  }
}

TEST(Progress, OffATerminalChangesNothing) {
  for (const Case& c : kRuns) {
    SCOPED_TRACE(c.name);
    const auto plain = support::run(c.input);
    const auto got = support::run(c.input, with({"--progress"}, support::Console::kFile));
    EXPECT_EQ(got.out, plain.out);
    EXPECT_EQ(got.err, plain.err);
    EXPECT_EQ(got.status, plain.status);
    EXPECT_EQ(got.table, plain.table);
    const auto quiet = support::run(c.input, with({"--progress", "-q"}, support::Console::kFile));
    EXPECT_EQ(quiet.err, plain.err);
    EXPECT_EQ(quiet.table, plain.table);
  }
}

// What a pseudo-terminal on the error output showed of a run of tarnwel in dir with args
// (standard output to a file), and its exit status. When interrupt_after lines of progress
// have shown, the run gets SIGINT by its process id.
struct TerminalRun {
  std::string shown;
  int status = -1;
};

TerminalRun run_on_terminal(const std::filesystem::path& dir, std::vector<std::string> args,
                            int interrupt_after) {
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    const int out = ::open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGFPE}) ::signal(sig, SIG_DFL);
    std::vector<char*> argv = {const_cast<char*>(TARNWEL_BINARY)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(TARNWEL_BINARY, argv.data());
    ::_exit(127);
  }
  struct termios raw;
  ::tcgetattr(terminal, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(terminal, TCSANOW, &raw);
  TerminalRun run;
  bool sent = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  char buf[4096];
  for (;;) {
    pollfd p = {terminal, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      const ssize_t n = ::read(terminal, buf, sizeof buf);
      if (n <= 0 && errno != EINTR) break;  // EIO: the program has ended
      if (n > 0) run.shown.append(buf, static_cast<std::size_t>(n));
    }
    long lines = 0;
    for (std::size_t at = 0; (at = run.shown.find("\rstep ", at)) != std::string::npos; ++at)
      ++lines;
    if (!sent && interrupt_after > 0 && lines >= interrupt_after) {
      ::kill(pid, SIGINT);
      sent = true;
    }
    if (std::chrono::steady_clock::now() > deadline && !sent) {
      ::kill(pid, SIGKILL);
      sent = true;
    }
  }
  ::close(terminal);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return run;
}

// On a terminal: the line with the step, the share done, the rate and the time left,
// written again over itself, and taken off (blanked, the cursor at its start) before the
// interrupt's message.
TEST(Progress, OnATerminalOneLineUpdatedThenTakenOffForTheMessage) {
  support::ScopedTempDir dir;
  support::write_file(dir.path() / "tarnwel.in", "8 0.5 10 -20 0.001 2000000000 1000000000\n");
  const auto run = run_on_terminal(dir.path(), {"--quiet", "--progress"}, 3);
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(support::read_file(dir.path() / "stdout"), "");

  // The shown text: updates, each "\r" and the line padded over the one before, then the
  // blanks that take it off, then the message.
  const std::size_t message = run.shown.find("tarnwel: interrupted by SIGINT after step ");
  ASSERT_NE(message, std::string::npos) << run.shown;
  const std::size_t blanks = run.shown.rfind('\r', message - 2);
  ASSERT_NE(blanks, std::string::npos);
  const std::string off = run.shown.substr(blanks, message - blanks);
  EXPECT_EQ(off.find_first_not_of(' ', 1), off.size() - 1) << "the line taken off: " << off;
  EXPECT_EQ(off.back(), '\r');

  const std::string updates = run.shown.substr(0, blanks);
  ASSERT_TRUE(updates.starts_with('\r')) << updates;
  long previous = -1;
  int count = 0;
  std::size_t longest = 0;
  for (std::size_t from = 1, to; from <= updates.size(); from = to + 1) {
    to = std::min(updates.find('\r', from), updates.size());
    std::string line = updates.substr(from, to - from);
    SCOPED_TRACE(line);
    line.erase(line.find_last_not_of(' ') + 1);  // the blanks over a longer line before
    longest = std::max(longest, line.size());
    // "step 7483392 of 2000000000 (1.9%), 15.0 Msteps/s, 0:00:26 left"
    long step = 0;
    double share = 0, rate = 0;
    char unit[16] = "";
    int hours = 0, minutes = 0, seconds = 0, end = 0;
    const int got = std::sscanf(
        line.c_str(), "step %ld of 2000000000 (%lf%%), %lf %15[kMGsteps/], %d:%2d:%2d left%n",
        &step, &share, &rate, unit, &hours, &minutes, &seconds, &end);
    EXPECT_EQ(got, 7);
    EXPECT_EQ(static_cast<std::size_t>(end), line.size());
    EXPECT_TRUE(std::string(unit).ends_with("steps/s") && std::string(unit).size() <= 8) << unit;
    EXPECT_LT(minutes, 60);
    EXPECT_LT(seconds, 60);
    EXPECT_GT(step, previous);
    EXPECT_EQ(step % tarnwel::ProgressLine::kStepsPerCheck, 0);
    EXPECT_NEAR(share, 100.0 * static_cast<double>(step) / 2e9, 0.051);
    previous = step;
    ++count;
  }
  EXPECT_GE(count, 3);
  // The blanks cover the longest line shown.
  EXPECT_GE(off.size(), longest + 2);
}

// A run too short for the first update shows nothing; so does a run with no steps.
TEST(Progress, NothingForAShortRun) {
  for (const char* input : {"8 0.5 10 -20 0.001 1000 10\n", "8 0.5 10 -20 0.001 0 10\n"}) {
    SCOPED_TRACE(input);
    support::ScopedTempDir dir;
    support::write_file(dir.path() / "tarnwel.in", input);
    const auto run = run_on_terminal(dir.path(), {"-q", "--progress"}, 0);
    const auto plain = support::run(input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(support::read_file(dir.path() / "tarnwel.out"), plain.table);
    std::string err = plain.err;  // the terminal's line ends are the program's own
    EXPECT_EQ(run.shown, err);
  }
}

}  // namespace
