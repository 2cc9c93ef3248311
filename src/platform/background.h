// Output in the background: a second thread formats the table's records, which the run hands
// over as values, with the formatter it is given, and writes them, and writes the console's
// text in blocks, so that the run's own thread does little more than step. Everything keeps
// its order; finish() waits for all of it and may be called from a signal handler. A sink
// that takes nothing while the run is to end is given up, so that a pipe nobody reads cannot
// hold the run (see start()).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/text_io.h"

namespace background {

class Writer {
 public:
  static constexpr std::uint32_t kJobs = 512;       // rows and blocks queued, at most
  static constexpr std::uint32_t kRowsAtOnce = 16;  // rows handed over together
  // Console text handed over at once: 256 KiB, a hand-over (and mostly a wake-up of the thread)
  // every 30000 or so steps, so that a sampled run pays little for the thread beside it.
  static constexpr std::size_t kBlockSize = 256 * 1024;
  static constexpr std::size_t kBlocks = 2;
  static constexpr std::size_t kRecordSize = 128;  // of a record, at most
  static constexpr std::size_t kMaxText = 512;     // longest text a record formats to

  // Writes the text of the record at record (a value queue() took) into out, which has room
  // for kMaxText bytes, line ends as CR LF; returns its length. Called on the thread.
  using Format = std::size_t (*)(char* out, const void* record);

  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer();

  // Starts the thread, which from then on owns the table's and the console's sinks until
  // finish(): the records go to table, formatted by format, the console text to console.
  // False if no thread could be started; nothing has changed then. While this thread waits
  // for the other, and give_up() says the run is to end (an interrupt), the sink the thread
  // writes to is given up when it has taken nothing for textio::kGiveUpWaitMs: a write
  // nobody takes (abandoned, its write broken into by a signal of the thread's own, its
  // remaining text dropped). The other sink is still written in full.
  // (format may be null for a writer that is given no record.)
  bool start(textio::TextSink* table, textio::TextSink* console, Format format = nullptr,
             bool (*give_up)() = nullptr);

  // Queues the record make() returns for the table (waiting while the queue is full), made where
  // the queue keeps it: a record made elsewhere and copied would be stored in its fields' widths
  // and loaded back in wider words, which stalls the run's thread at every row.
  template <class Make>
  void queue_made(Make make) {
    using Record = decltype(make());
    static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) <= kRecordSize &&
                  alignof(Record) <= 16);
    Job& job = claim();
    job.kind = kRecord;
    ::new (static_cast<void*>(job.record)) Record(make());
    if (++head_ - handed_ == kRowsAtOnce) hand_over();
  }

  // Console text (whole lines) is written straight into the block being filled: room for n
  // bytes, then console_commit() of as many as were used.
  char* console_space(std::size_t n) {
    if (n > room_) [[unlikely]]
      next_block();
    return fill_;
  }
  void console_commit(std::size_t n) {
    fill_ += n;
    room_ -= n;
  }

  // errno of the table's first failed write, 0 while none has failed. (A failed console write
  // stays in the console's sink.)
  int table_error() const { return table_error_.load(std::memory_order_relaxed); }

  // Hands over the console text so far and waits until the thread has formatted and written
  // everything queued; the thread then ends, and table and console are the caller's again.
  // Async-signal-safe; does nothing when the thread is not running.
  void finish();

 private:
  enum Kind : std::int32_t { kRecord, kConsole, kFinish };
  struct alignas(64) Job {
    std::int32_t kind;
    const char* text;
    std::size_t size;
    alignas(16) unsigned char record[kRecordSize];
  };

  // Jobs are made in a small area of this thread's own and copied into the queue a batch at
  // a time, past the caches (see hand_over): stored straight into the queue, every line
  // would first have to be taken back from the other thread's cache, in the middle of the
  // steps.
  Job& claim() {
    if (head_ - tail_seen_ == kJobs) [[unlikely]]
      wait_for_room();
    return staged_[head_ - handed_];
  }
  void hand_over();
  void wake_worker(std::uint32_t sleep);
  void wait_for_room();
  void next_block();
  void wait_for_tail(std::uint32_t target);
  void abandon(textio::TextSink* sink);
  static void* thread_main(void* self);
  void work();

  // Laid out by who writes what: a line written by one thread and read by the other moves
  // between their caches at each write, so each thread's busy words have lines of their own.

  // Set up by start() and only read afterwards.
  char* blocks_ = nullptr;
  textio::TextSink* table_ = nullptr;
  textio::TextSink* console_ = nullptr;
  Format format_ = nullptr;
  bool (*give_up_)() = nullptr;
  unsigned long thread_ = 0;

  // The run's thread's own.
  alignas(64) std::uint32_t head_ = 0;     // jobs made
  std::uint32_t handed_ = 0;               // jobs copied into the queue and published
  std::uint32_t tail_seen_ = 0;            // tail_ as last read
  char* fill_ = nullptr;                   // where console text goes next
  std::size_t room_ = 0;                   // and how much more fits
  std::size_t block_ = 0;                  // the block being filled
  std::uint32_t block_job_[kBlocks] = {};  // the job that handed each block over, once it has
  bool block_queued_[kBlocks] = {};
  bool running_ = false;
  std::uint32_t run_sleeps_ = 0;  // sleeps of this thread in wait_for_tail, for run_waiting_
  Job staged_[kRowsAtOnce];

  // Written by the run's thread, read by the other.
  alignas(64) std::atomic<std::uint32_t> published_{0};  // handed_, for the thread
  std::atomic<std::uint32_t> tail_wanted_{0};            // what the run's thread waits for
  // Written by the thread: jobs done, every few jobs; and the sink it writes to, or null.
  alignas(64) std::atomic<std::uint32_t> tail_{0};
  std::atomic<textio::TextSink*> writing_{nullptr};
  // Written once, read at every row.
  alignas(64) std::atomic<int> table_error_{0};
  // The number of the sleep each thread is in, 0 while it is awake (see wake_worker).
  alignas(64) std::atomic<std::uint32_t> worker_waiting_{0};
  alignas(64) std::atomic<std::uint32_t> run_waiting_{0};

  Job jobs_[kJobs];
};

}  // namespace background
