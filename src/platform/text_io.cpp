#include "platform/text_io.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/test_pause.h"

namespace textio {

SystemCalls system_calls = {::write, ::close};

int give_up_signal() {
  return SIGRTMIN + 1;
}

namespace {
timer_t g_give_up_timer;
volatile sig_atomic_t g_give_up_state = 0;  // 0 none, 1 made (disarmed), 2 running
}  // namespace

void make_give_up_timer() {
  if (g_give_up_state != 0) return;
  struct sigaction act {};
  act.sa_handler = [](int) {};
  ::sigfillset(&act.sa_mask);
  ::sigaction(give_up_signal(), &act, nullptr);
  // To this thread, not to the process: another thread, which takes no signals, would
  // leave it pending.
  struct sigevent event {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = give_up_signal();
  event._sigev_un._tid = ::gettid();
  if (::timer_create(CLOCK_MONOTONIC, &event, &g_give_up_timer) == 0) g_give_up_state = 1;
}

void start_give_up_timer() {
  if (g_give_up_state != 1) return;
  g_give_up_state = 2;
  const long ns = kGiveUpWaitMs * 1000000L;
  const struct itimerspec every = {{0, ns}, {0, ns}};
  ::timer_settime(g_give_up_timer, 0, &every, nullptr);
}

long read_descriptor(std::intptr_t fd, char* buf, std::size_t n, int* error) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(fd), buf, n);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
}

TextSink::TextSink(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity) {
  if (capacity_ > 0) buf_ = new char[capacity_];
  end_ = buf_;
  room_ = capacity_;
  struct stat st;
  const bool known = fd_ >= 0 && ::fstat(fd_, &st) == 0;
  regular_file_ = known && S_ISREG(st.st_mode);
  pipe_ = known && S_ISFIFO(st.st_mode);
  if (pipe_) {
    const int pipe_size = ::fcntl(fd_, F_GETPIPE_SZ);
    pipe_capacity_ = pipe_size > 0 ? static_cast<std::size_t>(pipe_size) : 0;
  }
}

TextSink::~TextSink() {
  delete[] buf_;
}

void TextSink::put_slow(const char* p, std::size_t n) {
  // The buffer is cut only where a put() ends, which for every caller is after a line end.
  flush();
  if (n < capacity_) {
    std::memcpy(end_, p, n);
    end_ += n;
    room_ -= n;
  } else {
    write_all(p, n);
  }
}

void TextSink::put_text(std::string_view s) {
  std::string text;
  text.reserve(s.size() + 16);
  for (char c : s) {
    if (c == '\n') text += '\r';
    text += c;
  }
  put(text);
}

bool TextSink::flush() {
  const char* start = buf_;
  std::size_t n = static_cast<std::size_t>(end_ - buf_);
  end_ = buf_;
  room_ = capacity_;
  return write_all(start, n);
}

// Into a pipe, pieces that it takes whole or not at all, each ending at a line end, so that a
// write given up halfway leaves its reader whole lines: up to its capacity when it is empty
// (all its pages free), else at most PIPE_BUF, which a pipe takes at once or not at all. Its
// room cannot be told otherwise: it is counted in pages, and a page partly read or partly
// filled holds room that a write cannot use, so capacity less what is unread may be more than
// a write finds. A pipe that is read as fast as it is written is mostly empty, and gets the
// text in large writes.
std::size_t TextSink::piece_for_pipe(const char* p, std::size_t n) const {
  if (n <= PIPE_BUF) return n;
  int unread = -1;
  const bool empty = ::ioctl(fd_, FIONREAD, &unread) == 0 && unread == 0;
  const std::size_t limit = empty && pipe_capacity_ > PIPE_BUF ? pipe_capacity_ : PIPE_BUF;
  if (n <= limit) return n;
  std::size_t piece = limit;
  while (piece > 0 && p[piece - 1] != '\n') --piece;
  return piece == 0 ? limit : piece;  // a line longer than that goes in pieces
}

std::size_t TextSink::taken() const {
  std::size_t taken = written();
  int unread = 0;
  if (pipe_ && fd_ >= 0 && ::ioctl(fd_, FIONREAD, &unread) == 0 && unread > 0)
    taken -= std::min(taken, static_cast<std::size_t>(unread));
  return taken;
}

// A signal broke into a write (EINTR, w < 0, or a part written) while the run is to end:
// a descriptor whose reader has taken nothing between two such signals (the give-up timer's,
// every kGiveUpWaitMs) is given up, a pipe or a terminal nobody reads. A reader that takes
// something, however little, is waited for: of a pipe, what it holds unread tells, while a
// write blocked on it has yet to return.
void TextSink::broken_into(ssize_t w) {
  if (give_up_ == nullptr || abandoned() || !give_up_()) return;
  const std::size_t taken_now = taken();
  if (signalled_ && w < 0 && taken_now == taken_at_signal_) {
    abandon();
    return;
  }
  signalled_ = true;
  taken_at_signal_ = taken_now + (w > 0 ? static_cast<std::size_t>(w) : 0);
}

// A regular file refused the rest (disk full, size limit): what did get in of the write
// that began at start is cut back to the last line end, so that no partial line is left
// behind, and writing would go on from there. The file's own offset says where this write
// got to, whoever else wrote to the descriptor before.
void TextSink::cut_to_last_line(const char* start, std::size_t written) {
  std::size_t done = written;
  while (done > 0 && start[done - 1] != '\n') --done;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (done < written && at >= 0) {
    const off_t end = at - static_cast<off_t>(written - done);
    (void)::ftruncate(fd_, end);
    (void)::lseek(fd_, end, SEEK_SET);
  }
}

// The tests' "blocked-stdout" and "blocked-file" (see test_pause.h): the write tried first
// without blocking; when it takes nothing, and again after kGiveUpWaitMs (a terminal's room
// can lag behind what its reader took), the pause, then the write as always.
ssize_t TextSink::write_or_pause(const char* p, std::size_t n) {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) != 0) return system_calls.write(fd_, p, n);
  for (bool waited = false;; waited = true) {
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    const ssize_t w = system_calls.write(fd_, p, n);
    const int err = errno;
    ::fcntl(fd_, F_SETFL, flags);
    if (w >= 0 || err != EAGAIN) {
      errno = err;
      return w;
    }
    if (waited) break;
    struct pollfd room = {fd_, POLLOUT, 0};
    ::poll(&room, 1, kGiveUpWaitMs);
  }
  test_pause::at(fd_ == 1 ? "blocked-stdout" : "blocked-file");
  return system_calls.write(fd_, p, n);
}

bool TextSink::write_all(const char* p, std::size_t n) {
  if (error_ != 0 || fd_ < 0) return error_ == 0;
  const char* const start = p;
  while (n > 0) {
    if (abandoned()) return false;
    const std::size_t piece = pipe_ ? piece_for_pipe(p, n) : n;
    ssize_t w = test_pause::armed() ? write_or_pause(p, piece) : system_calls.write(fd_, p, piece);
    int err = w < 0 ? errno : 0;
    if (w < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
      // A descriptor left non-blocking by whoever opened it: wait until it takes more, as a
      // blocking write would.
      struct pollfd room = {fd_, POLLOUT, 0};
      if (::poll(&room, 1, -1) >= 0) continue;
      err = errno;  // EINTR: a signal broke into the wait as into a write
    }
    if (w < 0 ? err == EINTR : static_cast<std::size_t>(w) < piece) broken_into(w);
    if (w < 0 && err == EINTR) continue;
    if (w <= 0) {
      error_ = w < 0 ? err : EIO;
      if (regular_file_) cut_to_last_line(start, static_cast<std::size_t>(p - start));
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    written_.store(written_.load(std::memory_order_relaxed) + static_cast<std::size_t>(w),
                   std::memory_order_relaxed);
  }
  return true;
}

bool TextSink::close(bool close_fd) {
  bool ok = flush();
  // EINTR from close leaves the descriptor closed (Linux): nothing to retry, nothing lost
  // that a later error would tell.
  if (close_fd && fd_ >= 0 && system_calls.close(fd_) != 0 && errno != EINTR && ok) {
    error_ = errno;
    ok = false;
  }
  fd_ = -1;
  return ok;
}

}  // namespace textio
