// DOS-style text streams over file descriptors: the reading of one for TextSource, and a
// writer that sends every LF out as CR LF, buffered or not, that latches its first write
// error, never leaves a partial line behind in a regular file or a pipe, and gives up a reader
// that takes nothing once the run is to end.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/text_source.h"

namespace textio {

// The system calls the sinks and the error output write and close with: ::write and ::close,
// which a unit test may replace to fail on demand (a short write, EINTR, EAGAIN, a failed
// close). Only tests change them, and only while no sink is in use on another thread.
struct SystemCalls {
  ssize_t (*write)(int fd, const void* p, std::size_t n);
  int (*close)(int fd);
};
extern SystemCalls system_calls;

// How long a descriptor may take nothing, once the run is to end, before its output is given
// up: the sinks' and the background writer's.
inline constexpr int kGiveUpWaitMs = 200;

// The signal of the give-up timer: a real-time signal whose handler does nothing, taken
// without SA_RESTART, so that it breaks into a blocked write.
int give_up_signal();
// Makes the give-up timer, not yet running, for the calling thread (the one that takes the
// program's signals), and the give-up signal's handler: at the start, outside any handler.
void make_give_up_timer();
// Starts the give-up timer made before, if it is not running: from now on the give-up signal
// comes every kGiveUpWaitMs to that thread until the program ends. Async-signal-safe
// (timer_settime alone); without make_give_up_timer() it does nothing.
void start_give_up_timer();

// A source that reads the descriptor fd (again when a signal breaks into a read), for
// TextSource: TextSource in(textio::read_descriptor, fd).
long read_descriptor(std::intptr_t fd, char* buf, std::size_t n, int* error);

// Text output to a descriptor. put() takes bytes that already carry CR LF line ends;
// put_text() translates each LF. Buffered sinks write whole buffers, cut only after a line
// end, so that a write refused halfway leaves complete lines (see flush()); into a pipe, in
// pieces it takes whole or not at all, so that a write given up leaves whole lines too. A
// sink can be abandoned (abandon()), for a reader that takes nothing more.
class TextSink {
 public:
  // capacity 0 makes the sink unbuffered: every put() is written at once.
  TextSink(int fd, std::size_t capacity);
  ~TextSink();
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  void put(const char* p, std::size_t n) {
    if (n <= room_) [[likely]] {
      copy_bytes(end_, p, n);
      end_ += n;
      room_ -= n;
      return;
    }
    put_slow(p, n);
  }
  void put(std::string_view s) { put(s.data(), s.size()); }
  void put_text(std::string_view s);
  // Writes out what is buffered and then p, unbuffered: for text gathered in large blocks
  // elsewhere, which the buffer would only copy. p must end with a line end.
  void put_block(const char* p, std::size_t n) {
    flush();
    write_all(p, n);
  }

  // Writes out everything buffered. Safe in a signal handler (only write(2) and, on a
  // refused write to a regular file, ftruncate(2) back to the last complete line).
  // Returns false once any write has failed; the first errno stays in error().
  bool flush();
  // Stops using the descriptor after a flush; closes it when close_fd is true.
  bool close(bool close_fd);
  // Latches err as a failed write would: for a descriptor that is not there (standard output
  // closed when the program started, /dev/null in its place). Nothing is written from then on.
  void fail(int err) {
    if (error_ == 0) error_ = err;
  }
  // Empties the buffer without writing it.
  void discard() {
    end_ = buf_;
    room_ = capacity_;
  }

  // Gives up the rest: a write blocked now returns at the next signal to its thread, and
  // nothing more is written. Callable from another thread and from a signal handler.
  void abandon() { abandoned_.store(true, std::memory_order_seq_cst); }
  bool abandoned() const { return abandoned_.load(std::memory_order_relaxed); }
  // A write that a signal broke into (EINTR, or a part written) asks give_up(); when it says
  // so at two signals in a row with nothing taken between them, the sink is abandoned. The
  // signals are the give-up timer's, which whoever decides that the run is to end starts
  // (see start_give_up_timer): for sinks written by the thread that takes the program's
  // signals, in a program that retries EINTR. Each sink is judged by its own descriptor.
  void set_give_up(bool (*give_up)()) { give_up_ = give_up; }

  int error() const { return error_; }
  int fd() const { return fd_; }
  // Bytes written so far; readable from another thread.
  std::size_t written() const { return written_.load(std::memory_order_relaxed); }
  // Bytes its reader has taken so far, to see whether it takes anything: of a pipe, those
  // written less those it holds unread (which fall while a write blocked on it has yet to
  // return), else those written. Readable from another thread.
  std::size_t taken() const;

 private:
  [[gnu::noinline]] void put_slow(const char* p, std::size_t n);
  bool write_all(const char* p, std::size_t n);
  std::size_t piece_for_pipe(const char* p, std::size_t n) const;
  ssize_t write_or_pause(const char* p, std::size_t n);
  void broken_into(ssize_t w);
  void cut_to_last_line(const char* start, std::size_t written);

  int fd_;
  char* buf_ = nullptr;
  std::size_t capacity_ = 0;
  char* end_ = nullptr;
  std::size_t room_ = 0;
  int error_ = 0;
  bool regular_file_ = false;
  bool pipe_ = false;
  std::size_t pipe_capacity_ = 0;  // of a pipe, in bytes (0: unknown, every piece small)
  bool (*give_up_)() = nullptr;
  bool signalled_ = false;  // a signal has broken into a write while the run was to end
  std::size_t taken_at_signal_ = 0;
  std::atomic<std::size_t> written_{0};  // bytes written in all
  std::atomic<bool> abandoned_{false};
};

}  // namespace textio
