#include "platform/background.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#include <xmmintrin.h>

#include "core/x87.h"
#endif

namespace background {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == 4 &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the wait words must be plain 32-bit words for futex(2)");

// futex(2) on an atomic word; both calls are plain system calls, safe in a signal handler.
// The wait ends at the latest after timeout, when one is given.
void futex_wait(std::atomic<std::uint32_t>* word, std::uint32_t expected,
                const struct timespec* timeout = nullptr) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected,
            timeout, nullptr, 0);
}
void futex_wake(std::atomic<std::uint32_t>* word) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr,
            nullptr, 0);
}

// a is at or past b, counting modulo 2^32.
bool reached(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(a - b) >= 0;
}

// A short spin before sleeping: the other side is usually a few microseconds away.
constexpr int kSpins = 256;
// The run's thread waits for the thread to finish half the queue, some 30 us of rows when
// every step has one: spinning through that wait, as long as it lasts no more than about
// 0.1 ms, spares both threads the futex calls of a sleep and a wake-up.
constexpr int kRunSpins = 4096;

inline void pause() {
#if defined(__x86_64__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The signal that breaks into the thread's blocked console write: the thread alone takes it,
// its handler does nothing, and without SA_RESTART the write returns.
int wake_signal() {
  return SIGRTMIN;
}
void on_wake_signal(int) {}

// How long the run's thread sleeps at a time while it waits with a give-up test.
constexpr long kWaitSliceMs = 20;

}  // namespace

Writer::~Writer() {
  finish();
  if (thread_ != 0) ::pthread_join(static_cast<pthread_t>(thread_), nullptr);
  delete[] blocks_;
}

bool Writer::start(textio::TextSink* table, textio::TextSink* console, Format format,
                   bool (*give_up)()) {
  table_ = table;
  console_ = console;
  format_ = format;
  give_up_ = give_up;
  struct sigaction act {};
  act.sa_handler = on_wake_signal;
  ::sigfillset(&act.sa_mask);
  ::sigaction(wake_signal(), &act, nullptr);
  blocks_ = new char[kBlocks * kBlockSize];
  block_ = 0;
  fill_ = blocks_;
  room_ = kBlockSize;

  // The thread takes no signals but its own wake_signal(): a stop is the run's thread's to
  // handle.
  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_t thread;
  const bool started = ::pthread_create(&thread, nullptr, thread_main, this) == 0;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!started) {
    delete[] blocks_;
    blocks_ = nullptr;
    return false;
  }
  thread_ = static_cast<unsigned long>(thread);
  running_ = true;
  return true;
}

void Writer::hand_over() {
  // Non-temporal stores write the lines to memory without taking them into this thread's
  // cache, and so without taking them from the other's; the fence orders them before the
  // release that publishes them.
#if defined(__x86_64__)
  for (std::uint32_t k = 0; handed_ != head_; ++k, ++handed_) {
    const auto* from = reinterpret_cast<const __m128i*>(&staged_[k]);
    auto* to = reinterpret_cast<__m128i*>(&jobs_[handed_ % kJobs]);
    for (std::size_t w = 0; w < sizeof(Job) / sizeof(__m128i); ++w)
      _mm_stream_si128(to + w, _mm_load_si128(from + w));
  }
  _mm_sfence();
#else  // plain stores, which the release orders by itself
  for (std::uint32_t k = 0; handed_ != head_; ++k, ++handed_)
    std::memcpy(static_cast<void*>(&jobs_[handed_ % kJobs]), &staged_[k], sizeof(Job));
#endif
  published_.store(handed_, std::memory_order_release);
  // Mostly the thread is busy, and seeing it waiting costs a load. A wake-up missed here
  // (the thread just going to sleep) is made good by the next wait of this thread.
  if (const std::uint32_t sleep = worker_waiting_.load(std::memory_order_relaxed))
    wake_worker(sleep);
}

// Each wait word holds the number of the sleep its thread is in, 0 when it is awake, and is
// set only by that thread. The other ends a sleep by clearing exactly that number, on the
// word the sleeper waits on: a wake-up that comes before the sleep begins is not lost (the
// word has changed), and a later sleep, which has looked at the queue again itself, is left
// alone. (Cleared whatever it held, a later sleep could be cleared unwoken, and both threads
// then slept for good.)
void Writer::wake_worker(std::uint32_t sleep) {
  if (worker_waiting_.compare_exchange_strong(sleep, 0, std::memory_order_seq_cst))
    futex_wake(&worker_waiting_);
}

void Writer::wait_for_tail(std::uint32_t target) {
  hand_over();
  // Orders the hand-over before the look at worker_waiting_ below, against the thread's
  // store to it and its look at published_: one of the two sees the other, so the thread
  // cannot sleep on jobs this thread is about to wait for.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  for (int k = 0; k < kRunSpins && !reached(tail_.load(std::memory_order_acquire), target); ++k)
    pause();
  int idle_ms = 0;  // how long the sink written has taken nothing while the run is to end
  const textio::TextSink* sink = nullptr;
  std::size_t taken = 0;
  for (;;) {
    std::uint32_t tail = tail_.load(std::memory_order_acquire);
    if (reached(tail, target)) break;
    // The thread may have gone to sleep without hand_over() seeing it.
    if (const std::uint32_t sleep = worker_waiting_.load(std::memory_order_seq_cst))
      wake_worker(sleep);
    tail_wanted_.store(target, std::memory_order_seq_cst);
    // A new number for each sleep, so that the thread wakes each one once, not at each batch
    // it does while this thread has yet to wake up.
    if (++run_sleeps_ == 0) ++run_sleeps_;
    run_waiting_.store(run_sleeps_, std::memory_order_seq_cst);
    tail = tail_.load(std::memory_order_seq_cst);
    if (reached(tail, target)) break;
    if (give_up_ == nullptr) {
      futex_wait(&tail_, tail);
      continue;
    }
    // In slices, to see whether the run is to end while the thread makes no headway.
    const struct timespec slice = {0, kWaitSliceMs * 1000000L};
    futex_wait(&tail_, tail, &slice);
    textio::TextSink* now = writing_.load(std::memory_order_acquire);
    // What its reader took, not what the writes returned: a write blocked on a slow reader
    // returns only when the last of it is in.
    const std::size_t now_taken = now != nullptr ? now->taken() : 0;
    if (tail_.load(std::memory_order_acquire) != tail || now != sink || now == nullptr ||
        now_taken != taken || !give_up_()) {
      idle_ms = 0;
      sink = now;
      taken = now_taken;
    } else if ((idle_ms += kWaitSliceMs) >= textio::kGiveUpWaitMs) {
      abandon(now);  // again at each slice: the signal may come just before the write
    }
  }
  run_waiting_.store(0, std::memory_order_relaxed);
  tail_seen_ = tail_.load(std::memory_order_acquire);
}

void Writer::abandon(textio::TextSink* sink) {
  sink->abandon();
  ::pthread_kill(static_cast<pthread_t>(thread_), wake_signal());
}

void Writer::wait_for_room() {
  tail_seen_ = tail_.load(std::memory_order_acquire);
  // Full: wait until half of it is done, not for each job, so that the two threads do not
  // take turns at every row.
  if (head_ - tail_seen_ == kJobs) wait_for_tail(head_ - kJobs / 2);
}

void Writer::next_block() {
  // Hand the block over, then take the next one once the thread has written it.
  Job& job = claim();
  job.kind = kConsole;
  job.text = blocks_ + block_ * kBlockSize;
  job.size = static_cast<std::size_t>(fill_ - job.text);
  block_job_[block_] = head_++;
  block_queued_[block_] = true;
  hand_over();
  block_ = (block_ + 1) % kBlocks;
  if (block_queued_[block_]) wait_for_tail(block_job_[block_] + 1);
  fill_ = blocks_ + block_ * kBlockSize;
  room_ = kBlockSize;
}

void Writer::finish() {
  if (!running_) return;
  running_ = false;
  if (fill_ != blocks_ + block_ * kBlockSize) next_block();
  Job& job = claim();
  job.kind = kFinish;
  ++head_;
  hand_over();
  wait_for_tail(head_);
}

void* Writer::thread_main(void* self) {
  // The x87 as the run's thread has it, extended precision and rounding to nearest, but with
  // every exception masked: formatting never faults, and here a fault could not stop the
  // run either. Set here rather than taken over from the thread that started this one.
#if defined(__x86_64__)
  x87::mask_all_faults();
#endif
  sigset_t wake;
  ::sigemptyset(&wake);
  ::sigaddset(&wake, wake_signal());
  ::pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
  static_cast<Writer*>(self)->work();
  return nullptr;
}

void Writer::work() {
  // The jobs queued are done in batches of at most kBatch, and the tail is moved on after each
  // batch: every move is a write the other thread sees, and a full barrier.
  constexpr std::uint32_t kBatch = 64;
  // The rows of a batch are made one after another here and handed to the table's sink
  // together, before anything else is written and before the tail moves: one copy of a few
  // KiB instead of one small copy a row.
  static constexpr std::size_t kRowsRoom = 8 * kMaxText;
  char rows[kRowsRoom + kMaxText];
  std::size_t made = 0;
  auto put_rows = [&] {
    if (made == 0) return;
    table_->put(rows, made);
    made = 0;
    if (table_->error() != 0 && table_error() == 0)
      table_error_.store(table_->error(), std::memory_order_relaxed);
  };
  std::uint32_t woken = 0;   // the last sleep of the run's thread this thread woke
  std::uint32_t sleeps = 0;  // of this thread
  for (std::uint32_t tail = 0;;) {
    std::uint32_t head = published_.load(std::memory_order_acquire);
    for (int k = 0; k < kSpins && head == tail; ++k) {
      pause();
      head = published_.load(std::memory_order_acquire);
    }
    if (head == tail) {
      for (;;) {
        if (++sleeps == 0) ++sleeps;
        worker_waiting_.store(sleeps, std::memory_order_seq_cst);
        head = published_.load(std::memory_order_seq_cst);
        if (head != tail) break;
        futex_wait(&worker_waiting_, sleeps);
      }
      worker_waiting_.store(0, std::memory_order_relaxed);
    }

    const std::uint32_t end = head - tail > kBatch ? tail + kBatch : head;
    bool last = false;
    for (; tail != end && !last; ++tail) {
      const Job& job = jobs_[tail % kJobs];
      if (job.kind == kRecord) {
        writing_.store(table_, std::memory_order_release);
        made += format_(rows + made, job.record);
        if (made > kRowsRoom) put_rows();
      } else {
        put_rows();  // the rows before it first (writing_ is still the table's)
        if (job.kind == kConsole) {
          writing_.store(console_, std::memory_order_release);
          console_->put_block(job.text, job.size);
        } else {
          last = true;  // kFinish, the last job there is
        }
      }
    }
    put_rows();

    // After the last job's tail the thread touches nothing but the wait words: the run may
    // go on with table, or end, at once.
    writing_.store(nullptr, std::memory_order_relaxed);
    tail_.store(tail, std::memory_order_seq_cst);
    const std::uint32_t sleep = run_waiting_.load(std::memory_order_seq_cst);
    if (sleep != 0 && sleep != woken &&
        reached(tail, tail_wanted_.load(std::memory_order_seq_cst))) {
      woken = sleep;
      futex_wake(&tail_);
    }
    if (last) return;
  }
}

}  // namespace background
