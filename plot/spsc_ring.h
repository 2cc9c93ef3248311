// Rings of fixed size from one thread that puts items in to others that take each of them
// in the same order, without locks: the hand-over between the re-integration, the figures
// and the table's reading. Either side may end it: the producer closes it when it has no
// more, a reader leaves (gives up) when it wants no more.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace tarnwel_plot {

// Waits a little, longer the longer it has waited: a few yields, then short sleeps (the
// rings hold far more than a sleep's worth of items, and a machine shared with other work
// loses more to a spinning thread than to a sleeping one).
class Backoff {
 public:
  // Whether the next pause sleeps.
  bool sleeps_next() const { return waits_ + 1 >= 4; }
  void pause() {
    if (++waits_ < 4) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }

 private:
  int waits_ = 0;
};

// A ring from one producer to kReaders readers, each of which takes every item in order:
// an item's slot is reused once every reader still reading has taken it. A reader may
// leave, and then holds nothing back.
template <class T, int kReaders>
class BroadcastRing {
 public:
  // capacity: a power of 2.
  explicit BroadcastRing(std::size_t capacity) : items_(capacity), mask_(capacity - 1) {}

  // Producer: the slot to fill next, waiting for room; nullptr once every reader has left.
  T* slot() {
    Backoff backoff;
    while (next_ - least_seen_ > mask_) {
      flush();  // what is filled, for the readers to take
      bool anyone = false;
      std::uint64_t least = next_;
      for (Reader& reader : readers_) {
        if (reader.gone.load(std::memory_order_acquire)) continue;
        anyone = true;
        least = std::min(least, reader.tail.load(std::memory_order_acquire));
      }
      if (!anyone) return nullptr;
      least_seen_ = least;
      if (next_ - least_seen_ <= mask_) break;
      backoff.pause();
    }
    return &items_[next_ & mask_];
  }
  // The slot is filled. The readers see the filled slots kBatch at a time, or at once when
  // one of them waits: a reader right behind the producer would otherwise take the line of
  // the count from it at every item.
  void publish() {
    ++next_;
    if (next_ - head_.load(std::memory_order_relaxed) >= kBatch ||
        hungry_.load(std::memory_order_relaxed))
      flush();
  }
  void close() {
    flush();
    closed_.store(true, std::memory_order_release);
  }

  // Producer: the filled slots handed over now (before it waits for something else).
  void hand_over() { flush(); }

  // Reader r: the next item if there is one now, without waiting.
  const T* poll(int r) {
    Reader& reader = readers_[r];
    const std::uint64_t tail = reader.tail.load(std::memory_order_relaxed);
    if (reader.head_seen == tail) reader.head_seen = head_.load(std::memory_order_acquire);
    return reader.head_seen != tail ? &items_[tail & mask_] : nullptr;
  }

  // Reader r: the next item, waiting for one; nullptr once the ring is closed and empty.
  const T* front(int r) {
    Reader& reader = readers_[r];
    const std::uint64_t tail = reader.tail.load(std::memory_order_relaxed);
    if (reader.head_seen != tail) return &items_[tail & mask_];
    Backoff backoff;
    for (;;) {
      const bool closed = closed_.load(std::memory_order_acquire);
      reader.head_seen = head_.load(std::memory_order_acquire);
      if (reader.head_seen != tail) return &items_[tail & mask_];
      if (closed) return nullptr;
      // Before a sleep, the producer is asked for what it holds.
      if (backoff.sleeps_next() && !hungry_.load(std::memory_order_relaxed))
        hungry_.store(true, std::memory_order_relaxed);
      backoff.pause();
    }
  }
  void pop(int r) {
    Reader& reader = readers_[r];
    reader.tail.store(reader.tail.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  // Reader r takes no more items.
  void leave(int r) { readers_[r].gone.store(true, std::memory_order_release); }
  bool left(int r) const { return readers_[r].gone.load(std::memory_order_acquire); }

 private:
  struct alignas(64) Reader {
    std::atomic<std::uint64_t> tail{0};
    std::atomic<bool> gone{false};
    std::uint64_t head_seen = 0;  // the reader's own
  };
  static constexpr std::uint64_t kBatch = 64;

  void flush() {
    head_.store(next_, std::memory_order_release);
    if (hungry_.load(std::memory_order_relaxed)) hungry_.store(false, std::memory_order_relaxed);
  }

  std::vector<T> items_;
  std::size_t mask_;
  alignas(64) std::atomic<std::uint64_t> head_{0};  // the slots the readers may take
  std::atomic<bool> closed_{false};
  alignas(64) std::uint64_t next_ = 0;           // the producer's: the slots filled
  std::uint64_t least_seen_ = 0;                 // the producer's
  alignas(64) std::atomic<bool> hungry_{false};  // a reader waits
  Reader readers_[kReaders];
};

// The ring of one reader, which gives up when it wants no more.
template <class T>
class SpscRing : public BroadcastRing<T, 1> {
 public:
  using BroadcastRing<T, 1>::BroadcastRing;
  T* front() { return const_cast<T*>(BroadcastRing<T, 1>::front(0)); }
  void pop() { BroadcastRing<T, 1>::pop(0); }
  void give_up() { this->leave(0); }
  bool given_up() const { return this->left(0); }
};

}  // namespace tarnwel_plot
