#include "platform/text_io.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace textio {

bool TextSource::fill() {
  if (ended_) return false;
  for (;;) {
    ssize_t n;
    if (fd_ >= 0) {
      n = ::read(fd_, buf_, sizeof buf_);
    } else {
      n = static_cast<ssize_t>(text_.copy(buf_, sizeof buf_));
      text_.remove_prefix(static_cast<std::size_t>(n));
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error_ = errno;
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    // Drop every CR and end the data at the first Ctrl-Z.
    std::size_t kept = 0;
    for (ssize_t k = 0; k < n; ++k) {
      char c = buf_[k];
      if (c == '\x1a') {
        ended_ = true;
        break;
      }
      if (c != '\r') buf_[kept++] = c;
    }
    data_ = buf_;
    size_ = kept;
    pos_ = 0;
    if (kept > 0) return true;
    if (ended_) return false;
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

void TextSink::set_give_up(bool (*give_up)()) {
  // The deadline's signal breaks into the write, and does nothing else.
  struct sigaction act {};
  act.sa_handler = [](int) {};
  ::sigfillset(&act.sa_mask);
  ::sigaction(SIGALRM, &act, nullptr);
  give_up_ = give_up;
}

bool TextSink::flush() {
  const char* start = buf_;
  std::size_t n = static_cast<std::size_t>(end_ - buf_);
  end_ = buf_;
  room_ = capacity_;
  return write_all(start, n);
}

bool TextSink::write_all(const char* p, std::size_t n) {
  if (error_ != 0 || fd_ < 0) return error_ == 0;
  const char* const start = p;
  while (n > 0) {
    if (abandoned()) return false;
    // Into a pipe, no more than it has room for, ending at a line end, or when it has less
    // room than PIPE_BUF, a piece of at most that, which it takes whole or not at all: a
    // write given up halfway leaves its reader whole lines. A pipe that is read keeps up,
    // and gets the text in large writes.
    std::size_t piece = n;
    if (pipe_ && piece > PIPE_BUF) {
      int unread = 0;
      std::size_t room = 0;
      if (::ioctl(fd_, FIONREAD, &unread) == 0 && unread >= 0 &&
          pipe_capacity_ > static_cast<std::size_t>(unread))
        room = pipe_capacity_ - static_cast<std::size_t>(unread);
      const std::size_t limit = room > PIPE_BUF ? room : PIPE_BUF;
      if (piece > limit) {
        piece = limit;
        while (piece > 0 && p[piece - 1] != '\n') --piece;
        if (piece == 0) piece = limit;  // a line longer than that goes in pieces
      }
    }
    ssize_t w = ::write(fd_, p, piece);
    const bool broken_into = w < 0 ? errno == EINTR : static_cast<std::size_t>(w) < piece;
    if (broken_into && give_up_ != nullptr && !abandoned() && give_up_()) {
      // A signal broke into the write (EINTR, or a part written) and asks for the end of the
      // run: from now on a timer breaks into the writes every kGiveUpWaitMs, and a descriptor
      // that has taken nothing between two of its signals is given up (a pipe or a terminal
      // nobody reads).
      if (!timed_) {
        timed_ = true;
        const long us = kGiveUpWaitMs * 1000L;
        const struct itimerval every = {{0, us}, {0, us}};
        ::setitimer(ITIMER_REAL, &every, nullptr);
      } else if (w < 0 && written_ == written_at_signal_) {
        const struct itimerval off = {};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        abandon();
      }
      written_at_signal_ = written_ + (w > 0 ? static_cast<std::size_t>(w) : 0);
    }
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error_ = w < 0 ? errno : EIO;
      // A regular file refused the rest (disk full, size limit): cut what did get in back to
      // the last line end, so that no partial line is left behind, and go on writing from
      // there. The file's own offset says where this write got to, whoever else wrote to
      // the descriptor before.
      if (regular_file_) {
        const std::size_t written = static_cast<std::size_t>(p - start);
        std::size_t done = written;
        while (done > 0 && start[done - 1] != '\n') --done;
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (done < written && at >= 0) {
          const off_t end = at - static_cast<off_t>(written - done);
          (void)::ftruncate(fd_, end);
          (void)::lseek(fd_, end, SEEK_SET);
        }
      }
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    written_ += static_cast<std::size_t>(w);
  }
  return true;
}

bool TextSink::close(bool close_fd) {
  bool ok = flush();
  if (close_fd && fd_ >= 0) {
    if (::close(fd_) != 0 && ok) {
      error_ = errno;
      ok = false;
    }
  }
  fd_ = -1;
  return ok;
}

}  // namespace textio
