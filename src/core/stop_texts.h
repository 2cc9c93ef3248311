// What a run that stops early says of where it was, as text for every face: the step and t
// as the run summed it, or the start; and what to do about S = 0. Written into a buffer of
// the caller's, with no heap, so that a signal handler may write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/extended.h"

namespace tarnwel {

// A run of N steps of eps, as a stop speaks of it.
struct RunPlace {
  ext::Real eps{};
  std::int32_t N = 0;
};

// t after k steps as the run sums it: one addition of eps a step from 0 (a second or so for
// 10^9 steps). The run made the first k - 1 of them without a fault; if the last overflows,
// it is the one that faulted, and t kept the value before it.
ext::Real time_after(ext::Real eps, std::int32_t k);

// Room for stopped_line's text.
inline constexpr std::size_t kStoppedLineRoom = 128;

// The line after a fault's or the divide error's message, in step k (0: at the start),
// when t has had `additions` additions of eps (the divide error comes before its step's
// own): "tarnwel: stopped in step 2 of 100 (t = 0.001)" or "tarnwel: stopped at the start,
// before step 1 (t = 0.000)", with an LF, into out; returns its length.
std::size_t stopped_line(char* out, const RunPlace& place, std::int32_t k, std::int32_t additions);

// What the divide error of S = 0 is, and what to do about it: the line after the stop's.
inline constexpr std::string_view kRowIntervalZero = "S = 0: a row interval of 0";
inline constexpr std::string_view kRowIntervalAdvice =
    "tarnwel: S = 0: a row interval of 0; give S >= 1\n";

}  // namespace tarnwel
