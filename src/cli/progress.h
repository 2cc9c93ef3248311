// The progress line of --progress: on a terminal, one line on the error output with the step,
// the share of the run done, the rate and the time left, written again a few times a second
// from the run's own thread. The clock is read once every kStepsPerCheck steps, no more often.
#pragma once

#include <cstdint>
#include <ctime>

namespace tarnwel {

class ProgressLine {
 public:
  static constexpr std::int32_t kStepsPerCheck = 4096;
  static constexpr double kInterval = 0.25;  // seconds between two writes of the line

  // The line for a run of N steps, on fd (a terminal). The clock starts now.
  ProgressLine(int fd, std::int32_t N);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // One step done.
  void step() {
    if (--countdown_ == 0) [[unlikely]]
      check();
  }

  // Takes the line off the terminal (blanks over it, the cursor back at its start), so that
  // what comes next starts a clean line. Async-signal-safe.
  void clear();

 private:
  void check();
  void show(const char* text, int length);

  int fd_;
  std::int32_t N_;
  std::int32_t countdown_ = kStepsPerCheck;
  std::int64_t done_ = 0;  // steps done at the last check
  timespec start_{};
  double last_shown_ = 0;   // seconds from the start to the last write of the line
  volatile int shown_ = 0;  // characters of the line now on the terminal
  bool failed_ = false;     // a write failed: the line is given up
};

}  // namespace tarnwel
