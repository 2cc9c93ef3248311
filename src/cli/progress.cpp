/*
 * Turns a count of steps into a terminal line that is rewritten in place. Every kStepsPerCheck
 * steps check() adds to the count, and once kInterval has passed it formats the line and hands it
 * to show(). show() and clear() share shown_, the width on the terminal, to know how much to
 * blank.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <initializer_list>

namespace tarnwel {
namespace {

double seconds_since(const timespec& start) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative: from 1.9 s to 3.1 s is 2 - 0.8 = 1.2.
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
}

// A rate in steps per second, in three or four figures and a prefix: "412 k", "2.31 M".
void format_rate(char* out, std::size_t room, double rate) {
  const char* prefix = "";
  for (const char* p : {"k", "M", "G"}) {
    if (rate < 1000) break;
    rate /= 1000;
    prefix = p;
  }
  std::snprintf(out, room,
                rate < 10    ? "%.2f %s"
                : rate < 100 ? "%.1f %s"
                             : "%.0f %s",
                rate, prefix);
}

// A time as H:MM:SS.
void format_time(char* out, std::size_t room, double seconds) {
  // The cap keeps the conversion to long in range; 3725.6 rounds to 3726, shown as 1:02:06.
  const long s = static_cast<long>(std::min(seconds, 1e9) + 0.5);
  std::snprintf(out, room, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
}

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

ProgressLine::ProgressLine(int fd, std::int32_t N) : fd_(fd), N_(N) {
  ::clock_gettime(CLOCK_MONOTONIC, &start_);
}

void ProgressLine::check() {
  countdown_ = kStepsPerCheck;
  done_ += kStepsPerCheck;
  const double elapsed = seconds_since(start_);
  // last_shown_ starts at 0, so elapsed is at least kInterval below and the rate never divides by
  // zero.
  if (failed_ || elapsed - last_shown_ < kInterval) return;
  last_shown_ = elapsed;
  const double rate = static_cast<double>(done_) / elapsed;
  char rate_text[32], left_text[48];
  format_rate(rate_text, sizeof rate_text, rate);
  format_time(left_text, sizeof left_text, static_cast<double>(N_ - done_) / rate);
  char text[128];
  const int length = std::snprintf(
      text, sizeof text, "\rstep %lld of %ld (%.1f%%), %ssteps/s, %s left",
      static_cast<long long>(done_), static_cast<long>(N_),
      100.0 * static_cast<double>(done_) / static_cast<double>(N_), rate_text, left_text);
  show(text, length);
}

void ProgressLine::show(const char* text, int length) {
  // Blanks over what a longer line before left.
  char line[160];
  int n = 0;
  for (; n < length && n < static_cast<int>(sizeof line); ++n) line[n] = text[n];
  const int before = shown_;
  // length counts the leading \r, which takes no column: 61 after a shown_ of 64 adds four blanks.
  for (int k = length - 1; k < before && n < static_cast<int>(sizeof line); ++k) line[n++] = ' ';
  // Set before the write, so that a clear() from a stop interrupting it still finds a line to
  // blank.
  shown_ = length - 1;
  if (!write_all(fd_, line, static_cast<std::size_t>(n))) failed_ = true;
}

void ProgressLine::clear() {
  const int shown = shown_;
  if (shown == 0) return;
  shown_ = 0;
  char line[160];
  int n = 0;
  line[n++] = '\r';
  // One place stays free for the closing \r.
  for (int k = 0; k < shown && n < static_cast<int>(sizeof line) - 1; ++k) line[n++] = ' ';
  line[n++] = '\r';
  write_all(fd_, line, static_cast<std::size_t>(n));
}

}  // namespace tarnwel
