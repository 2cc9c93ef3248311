// The run's pieces in the process: the row schedule against the remainder it stands for, the
// loop of steps with a recording output, and the background writer against direct output,
// byte for byte, into memory files.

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

#include "orbit_files.h"
#include "platform/background.h"
#include "platform/text_io.h"
#include "tarnwel.h"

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
    tarnwel::Orbit o = tarnwel::start_orbit({8, 0, 0, 0, 0.001L, c.N, c.S});
    Recording out;
    tarnwel::run_steps(o, 0.001L, c.N, c.S, out);
    EXPECT_EQ(out.events, c.events) << "N = " << c.N << ", S = " << c.S;
  }
}

TEST(RunSteps, EndsInTheStateOfItsSteps) {
  const orbit_files::Record rec{8, 0.5L, 10, -20, 0.01L, 250, 7};
  tarnwel::Orbit looped = tarnwel::start_orbit(rec);
  tarnwel::NoOutput nothing;
  tarnwel::run_steps(looped, rec.eps, rec.N, rec.S, nothing);
  tarnwel::Orbit stepped = tarnwel::start_orbit(rec);
  for (int i = 0; i < rec.N; ++i) tarnwel::step(stepped, rec.eps);
  const long double a[] = {looped.t,  looped.r,  looped.z, looped.vr,
                           looped.vz, looped.ar, looped.az};
  const long double b[] = {stepped.t,  stepped.r,  stepped.z, stepped.vr,
                           stepped.vz, stepped.ar, stepped.az};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(std::memcmp(&a[k], &b[k], 10), 0) << "value " << k;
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
    tarnwel::Orbit o = tarnwel::start_orbit(rec);
    if (background_writer) {
      background::Writer writer;
      EXPECT_TRUE(writer.start(&table, &console, tarnwel::BackgroundOutput::format));
      tarnwel::BackgroundOutput out(writer, stops::kNoFile);
      tarnwel::run_steps(o, rec.eps, rec.N, rec.S, out);
      writer.finish();
      writer.finish();  // a second finish has nothing left to do
    } else {
      tarnwel::DirectOutput out(table, stops::kNoFile, console);
      tarnwel::run_steps(o, rec.eps, rec.N, rec.S, out);
    }
    EXPECT_TRUE(table.flush());
    EXPECT_TRUE(console.flush());
  }
  return {table_file.text(), console_file.text()};
}

TEST(BackgroundWriter, SameBytesAsDirectOutputPastTheQueueAndTheBlocks) {
  // 3001 rows, six times the queue; 60000 step lines, about 400 KiB: past all four blocks,
  // each of them taken again.
  const orbit_files::Record rec{8, 0.5L, 10, -20, 0.001L, 60000, 20};
  static_assert(60000 / 20 > 4 * background::Writer::kJobs);
  const Outputs direct = run_into_memory(rec, false);
  const Outputs queued = run_into_memory(rec, true);
  ASSERT_GT(direct.console.size(), background::Writer::kBlocks * background::Writer::kBlockSize);
  EXPECT_EQ(std::count(direct.table.begin(), direct.table.end(), '\n'),
            3001);  // index 0, then every 20th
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
    tarnwel::Orbit o = tarnwel::start_orbit({8, 0, 0, 0, 0.001L, 3, 1});
    for (std::int32_t i = 0; i < 3; ++i) writer.queue(tarnwel::row_of(i, o));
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
