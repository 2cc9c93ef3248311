// The run's pieces in the process: the row schedule against the remainder it stands for, the
// loop of steps with a recording output, and the background writer against direct output,
// byte for byte, into memory files.

#include "core/orbit_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli/run_outputs.h"
#include "core/record.h"
#include "core/step_line.h"
#include "core/table_row.h"
#include "platform/background.h"
#include "platform/text_io.h"
#include "support.h"

namespace {

// The rule the schedule counts along: step 1, and every step whose signed remainder by S is 0.
bool row_by_remainder(std::int64_t i, std::int64_t S) {
  return i == 1 || i % S == 0;
}

TEST(RowSchedule, RowsWhereTheRemainderIsZero) {
  const std::int32_t intervals[] = {1, 2, 3, 4, 7, 1000, -1, -2, -3, INT32_MAX, INT32_MIN};
  for (std::int32_t S : intervals) {
    tarnwel::RowSchedule schedule(S);
    for (std::int32_t i = 1; i <= 5000; ++i) {
      ASSERT_FALSE(schedule.divides_by_zero(i)) << "S = " << S << ", i = " << i;
      ASSERT_EQ(schedule.row_due(i), row_by_remainder(i, S)) << "S = " << S << ", i = " << i;
      schedule.next();
    }
  }
}

TEST(RowSchedule, ZeroIntervalDividesByZeroFromTheSecondStep) {
  tarnwel::RowSchedule schedule(0);
  EXPECT_FALSE(schedule.divides_by_zero(1));  // step 1 takes no remainder
  EXPECT_TRUE(schedule.row_due(1));
  schedule.next();
  EXPECT_TRUE(schedule.divides_by_zero(2));
}

// What a run handed to its output, in order: "row <index>" and "line <text>".
struct Recording {
  std::vector<std::string> events;
  void row(std::int32_t index, const tarnwel::Orbit&) {
    events.push_back("row " + std::to_string(index));
  }
  void line(const tarnwel::StepLine& line) {
    char text[tarnwel::StepLine::kRoom];
    events.push_back("line " + std::string(text, line.write(text)));
  }
};

TEST(RunSteps, RowBeforeItsStepAndTheStepLineAfter) {
  struct Case {
    std::int32_t N, S;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {0, 1, {}},
      {-5, 1, {}},
      {1, 0, {"row 0", "line 1\r\n"}},  // S = 0 with one step: no remainder is taken
      {2, 1, {"row 0", "line 1\r\n", "row 1", "line 2\r\n"}},
      {6,
       2,
       {"row 0", "line 1\r\n", "row 1", "line 2\r\n", "line 3\r\n", "row 3", "line 4\r\n",
        "line 5\r\n", "row 5", "line 6\r\n"}},
      {3, -2, {"row 0", "line 1\r\n", "row 1", "line 2\r\n", "line 3\r\n"}},
      {3, 5, {"row 0", "line 1\r\n", "line 2\r\n", "line 3\r\n"}},
  };
  for (const Case& c : cases) {
    tarnwel::Orbit o = tarnwel::start_orbit({8, 0, 0, 0, 0.001L, c.N, c.S}, galaxy::kDefaultModel);
    Recording out;
    tarnwel::run_steps(o, galaxy::kDefaultModel, 0.001L, c.N, c.S, out);
    EXPECT_EQ(out.events, c.events) << "N = " << c.N << ", S = " << c.S;
  }
}

TEST(RunSteps, EndsInTheStateOfItsSteps) {
  const orbit_files::Record rec{8, 0.5L, 10, -20, 0.01L, 250, 7};
  tarnwel::Orbit looped = tarnwel::start_orbit(rec, galaxy::kDefaultModel);
  tarnwel::NoOutput nothing;
  tarnwel::run_steps(looped, galaxy::kDefaultModel, rec.eps, rec.N, rec.S, nothing);
  tarnwel::Orbit stepped = tarnwel::start_orbit(rec, galaxy::kDefaultModel);
  for (int i = 0; i < rec.N; ++i) tarnwel::step(stepped, galaxy::kDefaultModel, rec.eps);
  const long double a[] = {looped.t,  looped.r,  looped.z, looped.vr,
                           looped.vz, looped.ar, looped.az};
  const long double b[] = {stepped.t,  stepped.r,  stepped.z, stepped.vr,
                           stepped.vz, stepped.ar, stepped.az};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(std::memcmp(&a[k], &b[k], 10), 0) << "value " << k;
}

// The seven values alike, bit for bit.
bool same_state(const tarnwel::Orbit& a, const tarnwel::Orbit& b) {
  const long double x[] = {a.t, a.r, a.z, a.vr, a.vz, a.ar, a.az};
  const long double y[] = {b.t, b.r, b.z, b.vr, b.vz, b.ar, b.az};
  for (int k = 0; k < 7; ++k) {
    if (!support::same_bits(x[k], y[k])) return false;
  }
  return true;
}

// An output with every hook: the step that begins, the state after it, and a stop asked for
// at the end of step stop_after.
struct FullRecording : Recording {
  std::int32_t stop_after = 0;
  std::int32_t last = 0;
  std::vector<tarnwel::Orbit> states;
  void step_begins(std::int32_t i) { events.push_back("begin " + std::to_string(i)); }
  void stepped(std::int32_t i, const tarnwel::Orbit& o) {
    events.push_back("stepped " + std::to_string(i));
    last = i;
    states.push_back(o);
  }
  bool stop_requested() const { return last == stop_after; }
};

TEST(RunSteps, EndsAsItsOutputAndItsScheduleSay) {
  using How = tarnwel::RunEnd::How;
  struct Case {
    std::int32_t N, S, stop_after;
    How how;
    std::int32_t step;  // the step it ends in
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {0, 1, 0, How::kCompleted, 0, {}},
      {-5, 1, 0, How::kCompleted, 0, {}},
      {2,
       1,
       0,
       How::kCompleted,
       2,
       {"begin 1", "row 0", "stepped 1", "line 1\r\n", "begin 2", "row 1", "stepped 2",
        "line 2\r\n"}},
      // S = 0: step 2 begins and ends at its remainder, before any of its arithmetic.
      {5, 0, 0, How::kDivideError, 2, {"begin 1", "row 0", "stepped 1", "line 1\r\n", "begin 2"}},
      {1, 0, 0, How::kCompleted, 1, {"begin 1", "row 0", "stepped 1", "line 1\r\n"}},
      // A stop at the end of step 2, with its line handed over; also at the last step.
      {5,
       2,
       2,
       How::kInterrupted,
       2,
       {"begin 1", "row 0", "stepped 1", "line 1\r\n", "begin 2", "row 1", "stepped 2",
        "line 2\r\n"}},
      {1, 1, 1, How::kInterrupted, 1, {"begin 1", "row 0", "stepped 1", "line 1\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "N = " << c.N << ", S = " << c.S);
    const orbit_files::Record rec{8, 0.5L, 10, -20, 0.01L, c.N, c.S};
    tarnwel::Orbit o = tarnwel::start_orbit(rec, galaxy::kDefaultModel);
    FullRecording out;
    out.stop_after = c.stop_after;
    const tarnwel::RunEnd end =
        tarnwel::run_steps(o, galaxy::kDefaultModel, rec.eps, rec.N, rec.S, out);
    EXPECT_EQ(end.how, c.how);
    EXPECT_EQ(end.step, c.step);
    EXPECT_EQ(out.events, c.events);
    // The orbit is left in the state after the steps taken, whichever way the run ended.
    tarnwel::Orbit stepped = tarnwel::start_orbit(rec, galaxy::kDefaultModel);
    for (int i = 0; i < end.steps_done(); ++i)
      tarnwel::step(stepped, galaxy::kDefaultModel, rec.eps);
    EXPECT_TRUE(same_state(o, stepped));
  }
}

TEST(RunSteps, EveryStepsUnroundedStateToTheHook) {
  const orbit_files::Record rec{8, 0.5L, 10, -20, 0.01L, 300, 100};
  tarnwel::Orbit o = tarnwel::start_orbit(rec, galaxy::kDefaultModel);
  FullRecording out;
  tarnwel::run_steps(o, galaxy::kDefaultModel, rec.eps, rec.N, rec.S, out);
  ASSERT_EQ(out.states.size(), 300u);
  tarnwel::Orbit stepped = tarnwel::start_orbit(rec, galaxy::kDefaultModel);
  for (const tarnwel::Orbit& state : out.states) {
    tarnwel::step(stepped, galaxy::kDefaultModel, rec.eps);
    ASSERT_TRUE(same_state(state, stepped));
  }
}

// A file in memory, read back whole.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("tarnwel-test", 0)) {}
  ~MemoryFile() { ::close(fd_); }
  int fd() const { return fd_; }
  std::string text() const {
    std::string out;
    char buf[65536];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
  }

 private:
  int fd_;
};

// The table and the console of a redirected run of rec, made with the background writer and
// made directly, in memory files.
struct Outputs {
  std::string table, console;
};

Outputs run_into_memory(const orbit_files::Record& rec, bool background_writer) {
  MemoryFile table_file, console_file;
  {
    textio::TextSink table(table_file.fd(), 64 * 1024);
    textio::TextSink console(console_file.fd(), 64 * 1024);
    tarnwel::Orbit o = tarnwel::start_orbit(rec, galaxy::kDefaultModel);
    if (background_writer) {
      background::Writer writer;
      EXPECT_TRUE(writer.start(&table, &console, tarnwel::BackgroundOutput::format));
      tarnwel::BackgroundOutput out(writer, stops::kNoFile);
      tarnwel::run_steps(o, galaxy::kDefaultModel, rec.eps, rec.N, rec.S, out);
      writer.finish();
      writer.finish();  // a second finish has nothing left to do
    } else {
      tarnwel::DirectOutput out(table, stops::kNoFile, console);
      tarnwel::run_steps(o, galaxy::kDefaultModel, rec.eps, rec.N, rec.S, out);
    }
    EXPECT_TRUE(table.flush());
    EXPECT_TRUE(console.flush());
  }
  return {table_file.text(), console_file.text()};
}

TEST(BackgroundWriter, SameBytesAsDirectOutputPastTheQueueAndTheBlocks) {
  // 10001 rows, twenty times the queue; 200000 step lines, about 1.4 MiB: past both blocks,
  // each of them taken again.
  const orbit_files::Record rec{8, 0.5L, 10, -20, 0.001L, 200000, 20};
  static_assert(200000 / 20 > 4 * background::Writer::kJobs);
  const Outputs direct = run_into_memory(rec, false);
  const Outputs queued = run_into_memory(rec, true);
  ASSERT_GT(direct.console.size(), background::Writer::kBlocks * background::Writer::kBlockSize);
  EXPECT_EQ(std::count(direct.table.begin(), direct.table.end(), '\n'),
            10001);  // index 0, then every 20th
  EXPECT_TRUE(direct.table == queued.table) << "the tables differ";
  EXPECT_TRUE(direct.console == queued.console) << "the consoles differ";
}

TEST(BackgroundWriter, FailingTableIsLatchedAndTheConsoleStillWritten) {
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  MemoryFile console_file;
  {
    textio::TextSink table(full, 0);  // unbuffered: the first row's write fails
    textio::TextSink console(console_file.fd(), 64 * 1024);
    background::Writer writer;
    ASSERT_TRUE(writer.start(&table, &console, tarnwel::BackgroundOutput::format));
    tarnwel::Orbit o = tarnwel::start_orbit({8, 0, 0, 0, 0.001L, 3, 1}, galaxy::kDefaultModel);
    for (std::int32_t i = 0; i < 3; ++i)
      writer.queue_made([i, &o] { return tarnwel::row_of(i, o); });
    tarnwel::StepLine line;
    for (int i = 1; i <= 3; ++i) {
      line.next();
      writer.console_commit(line.write(writer.console_space(tarnwel::StepLine::kRoom)));
    }
    writer.finish();
    EXPECT_EQ(writer.table_error(), ENOSPC);
    EXPECT_EQ(table.error(), ENOSPC);
    writer.finish();
    EXPECT_TRUE(console.flush());
  }
  ::close(full);
  EXPECT_EQ(console_file.text(), "1\r\n2\r\n3\r\n");
}

}  // namespace
