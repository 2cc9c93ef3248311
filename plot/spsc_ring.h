// A ring of fixed size between two threads, one that puts items in and one that takes them
// out in the same order, without locks: the hand-over between the re-integration, the
// figures and the table's reading. Either side may end it: the producer closes it when it
// has no more, the consumer gives up when it wants no more.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace tarnwel_plot {

// Waits a little, longer the longer it has waited: a few yields, then short sleeps.
class Backoff {
 public:
  void pause() {
    if (++waits_ < 64) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }

 private:
  int waits_ = 0;
};

template <class T>
class SpscRing {
 public:
  // capacity: a power of 2.
  explicit SpscRing(std::size_t capacity) : items_(capacity), mask_(capacity - 1) {}

  // Producer: the slot to fill next, waiting for room; nullptr once the consumer gave up.
  // The consumer's place is read again only when the ring looks full, so that the two sides
  // do not pass a cache line to and fro for every item.
  T* slot() {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    Backoff backoff;
    while (head - tail_seen_ > mask_) {
      tail_seen_ = tail_.load(std::memory_order_acquire);
      if (head - tail_seen_ <= mask_) break;
      if (given_up_.load(std::memory_order_acquire)) return nullptr;
      backoff.pause();
    }
    return &items_[head & mask_];
  }
  void publish() {
    head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  // Producer: there are no more items.
  void close() { closed_.store(true, std::memory_order_release); }

  // Consumer: the next item, waiting for one; nullptr once the ring is closed and empty.
  T* front() {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (head_seen_ != tail) return &items_[tail & mask_];
    Backoff backoff;
    for (;;) {
      // Items published before the close are seen after it.
      const bool closed = closed_.load(std::memory_order_acquire);
      head_seen_ = head_.load(std::memory_order_acquire);
      if (head_seen_ != tail) return &items_[tail & mask_];
      if (closed) return nullptr;
      backoff.pause();
    }
  }
  void pop() { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
  // Consumer: no more items are wanted.
  void give_up() { given_up_.store(true, std::memory_order_release); }
  bool given_up() const { return given_up_.load(std::memory_order_acquire); }

 private:
  std::vector<T> items_;
  std::size_t mask_;
  alignas(64) std::atomic<std::uint64_t> head_{0};
  std::uint64_t tail_seen_ = 0;  // the producer's
  alignas(64) std::atomic<std::uint64_t> tail_{0};
  std::uint64_t head_seen_ = 0;  // the consumer's
  alignas(64) std::atomic<bool> closed_{false};
  std::atomic<bool> given_up_{false};
};

}  // namespace tarnwel_plot
