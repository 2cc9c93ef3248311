// The text sinks and the error output against system calls that fail on demand (short
// writes, EINTR, EAGAIN, a full disk, a failed close), in the process: every byte arrives
// in order or the first failure is latched, a regular file keeps whole lines, and a
// descriptor that takes nothing while the run is to end is given up.

#include "platform/text_io.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/stops.h"
#include "support.h"

namespace {

// What each write(2) does, one after the other; once the plan is used up, it takes all.
enum class Act { kAll, kShort, kEintr, kEagain, kNoSpace };

struct Fake {
  std::vector<Act> plan;
  std::size_t next = 0;
  std::string sent;  // the bytes the writes took, in order
  int calls = 0;
  int close_result = 0, close_errno = 0;
};
Fake g_fake;

// Takes what the act allows and writes it through to the descriptor (but the error output,
// which would only clutter the test's).
ssize_t fake_write(int fd, const void* p, std::size_t n) {
  ++g_fake.calls;
  const Act act = g_fake.next < g_fake.plan.size() ? g_fake.plan[g_fake.next++] : Act::kAll;
  std::size_t m = n;
  switch (act) {
    case Act::kAll:
      break;
    case Act::kShort:
      m = std::min<std::size_t>(n, 3);
      break;
    case Act::kEintr:
      errno = EINTR;
      return -1;
    case Act::kEagain:
      errno = EAGAIN;
      return -1;
    case Act::kNoSpace:
      errno = ENOSPC;
      return -1;
  }
  if (fd != 2 && ::write(fd, p, m) != static_cast<ssize_t>(m)) return -1;
  g_fake.sent.append(static_cast<const char*>(p), m);
  return static_cast<ssize_t>(m);
}

int fake_close(int fd) {
  ::close(fd);
  if (g_fake.close_result == 0) return 0;
  errno = g_fake.close_errno;
  return g_fake.close_result;
}

// The fake system calls with plan, for the life of this object.
class Injected {
 public:
  explicit Injected(std::vector<Act> plan) {
    g_fake = Fake{};
    g_fake.plan = std::move(plan);
    textio::system_calls = {fake_write, fake_close};
  }
  ~Injected() { textio::system_calls = {::write, ::close}; }
};

std::string lines(int count) {
  std::string text;
  for (int k = 1; k <= count; ++k) text += "line " + std::to_string(k) + "\r\n";
  return text;
}

bool g_give_up = false;
bool give_up() {
  return g_give_up;
}

// Short writes, EINTR and EAGAIN (a descriptor left non-blocking) lose nothing and change no
// byte's order, buffered or not; nothing is said about them.
TEST(TextSinkFaults, WritesThatTakeLessOrNothingLoseNothing) {
  const std::vector<Act> mixed = {Act::kShort, Act::kEintr,  Act::kEagain, Act::kShort,
                                  Act::kAll,   Act::kEagain, Act::kEintr,  Act::kShort};
  struct Case {
    const char* what;
    std::vector<Act> plan;
  };
  const Case cases[] = {
      {"short writes", std::vector<Act>(400, Act::kShort)},
      {"EINTR", {Act::kEintr, Act::kAll, Act::kEintr, Act::kEintr, Act::kShort}},
      {"EAGAIN", {Act::kEagain, Act::kShort, Act::kEagain, Act::kEagain}},
      {"all of them", mixed},
  };
  for (const Case& c : cases) {
    for (std::size_t capacity : {std::size_t{0}, std::size_t{40}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.what) + ", buffer of " + std::to_string(capacity));
      const int null = ::open("/dev/null", O_WRONLY);
      Injected fake(c.plan);
      textio::TextSink sink(null, capacity);
      const std::string text = lines(60);
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at) + 1;
        sink.put(text.substr(at, end - at));
        at = end;
      }
      EXPECT_TRUE(sink.close(true));
      EXPECT_EQ(sink.error(), 0);
      EXPECT_EQ(g_fake.sent, text);
    }
  }
}

// A write that fails is latched: flush and close say so with its errno, later text is not
// written at all, and what was written before it stays.
TEST(TextSinkFaults, TheFirstFailedWriteIsLatched) {
  const int null = ::open("/dev/null", O_WRONLY);
  Injected fake({Act::kAll, Act::kShort, Act::kNoSpace, Act::kAll});
  textio::TextSink sink(null, 0);
  sink.put(std::string_view("one\r\n"));
  sink.put(std::string_view("two\r\n"));  // three bytes, then the disk is full
  EXPECT_EQ(sink.error(), ENOSPC);
  const int calls = g_fake.calls;
  sink.put(std::string_view("three\r\n"));
  EXPECT_FALSE(sink.flush());
  EXPECT_FALSE(sink.close(true));
  EXPECT_EQ(sink.error(), ENOSPC);
  EXPECT_EQ(g_fake.calls, calls) << "written after the failure";
  EXPECT_EQ(g_fake.sent, "one\r\ntwo");
}

// In a regular file a write refused halfway is cut back to the last line end: no partial
// line is left behind.
TEST(TextSinkFaults, ARegularFileKeepsWholeLines) {
  support::ScopedTempDir dir;
  const std::string path = (dir.path() / "t.out").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    Injected fake({Act::kShort, Act::kShort, Act::kShort, Act::kShort, Act::kNoSpace});
    textio::TextSink sink(fd, 64);
    sink.put(lines(3));  // "line 1\r\nline " taken, in pieces
    EXPECT_FALSE(sink.close(true));
    EXPECT_EQ(sink.error(), ENOSPC);
    EXPECT_EQ(g_fake.sent, "line 1\r\nline");
  }
  EXPECT_EQ(support::read_file(path), "line 1\r\n");
}

// A failed close is a failed write (what the file system could not keep); a close broken
// into by a signal has closed the descriptor all the same, and is none.
TEST(TextSinkFaults, AFailedCloseIsReported) {
  struct Case {
    int result, err;
    bool ok;
  };
  for (const Case& c : {Case{-1, EIO, false}, Case{-1, EINTR, true}, Case{0, 0, true}}) {
    SCOPED_TRACE(c.err);
    const int null = ::open("/dev/null", O_WRONLY);
    Injected fake({});
    g_fake.close_result = c.result;
    g_fake.close_errno = c.err;
    textio::TextSink sink(null, 64);
    sink.put(lines(2));
    EXPECT_EQ(sink.close(true), c.ok);
    EXPECT_EQ(sink.error(), c.ok ? 0 : c.err);
    EXPECT_EQ(g_fake.sent, lines(2));
  }
}

// Once the run is to end, a descriptor broken into twice with nothing taken between is given
// up: nothing more is written to it. One that takes something between the signals is not.
TEST(TextSinkFaults, NothingTakenBetweenTwoSignalsIsGivenUp) {
  struct Case {
    const char* what;
    std::vector<Act> plan;
    bool given_up;
    std::string sent;
  };
  const Case cases[] = {
      {"nothing taken", {Act::kEintr, Act::kEintr, Act::kAll}, true, ""},
      // A write broken into part of the way is a signal too, with its part taken.
      {"something taken", {Act::kEintr, Act::kShort, Act::kAll}, false, lines(2)},
      {"something taken, then nothing", {Act::kEintr, Act::kShort, Act::kEintr}, true, "lin"},
      // Waiting for room after EAGAIN is no signal.
      {"EAGAIN's wait", {Act::kEagain, Act::kEintr, Act::kAll}, false, lines(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int null = ::open("/dev/null", O_WRONLY);
    Injected fake(c.plan);
    g_give_up = true;
    textio::TextSink sink(null, 0);
    sink.set_give_up(give_up);
    sink.put(lines(2));
    g_give_up = false;
    EXPECT_EQ(sink.abandoned(), c.given_up);
    EXPECT_EQ(g_fake.sent, c.sent);
    sink.close(true);
  }
}

// What a pipe's reader took is what was written less what the pipe holds unread: it moves as
// the reader reads, not as the writes return. Of anything else, what the writes took.
TEST(TextSinkPipes, TakenIsWhatTheReaderTook) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    textio::TextSink sink(fds[1], 0);
    sink.put(lines(10));
    EXPECT_EQ(sink.written(), lines(10).size());
    EXPECT_EQ(sink.taken(), 0u);
    char buf[40];
    ASSERT_EQ(::read(fds[0], buf, sizeof buf), 40);
    EXPECT_EQ(sink.taken(), 40u);
    sink.close(true);
  }
  ::close(fds[0]);
  const int null = ::open("/dev/null", O_WRONLY);
  textio::TextSink file(null, 0);
  file.put(lines(3));
  EXPECT_EQ(file.taken(), lines(3).size());
  file.close(true);
}

// The error output takes short writes and EINTR as they come: the message whole, CR LF.
TEST(ErrorOutputFaults, IsWrittenWholeThroughShortWritesAndEintr) {
  Injected fake({Act::kShort, Act::kEintr, Act::kShort, Act::kEintr, Act::kEintr, Act::kShort});
  stops::error_output("tarnwel: one\ntarnwel: two\n");
  EXPECT_EQ(g_fake.sent, "tarnwel: one\r\ntarnwel: two\r\n");
}

}  // namespace
