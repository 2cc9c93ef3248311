// How a run ended, as one value for every face: all its steps, an arithmetic fault (which,
// and in which step), the divide error of S = 0, an interrupt or a stop request, or the
// rows no longer kept (a face out of memory), with its name and its message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/faults.h"

namespace tarnwel {

struct RunEnd {
  enum class How { kCompleted, kFault, kDivideError, kInterrupted, kOutOfMemory };
  How how = How::kCompleted;
  // The step it ended in: completed, the N steps (0 for N <= 0); a fault, the step whose
  // arithmetic faulted (0: at the start, before step 1); the divide error, step 2, before any
  // of its arithmetic; interrupted or out of memory, the last step done.
  std::int32_t step = 0;
  std::optional<faults::Fault> fault;  // kFault only

  // The steps done in full before the end.
  std::int32_t steps_done() const {
    if (how == How::kFault || how == How::kDivideError) return step > 0 ? step - 1 : 0;
    return step;
  }
  // Whether the run did all its steps.
  bool completed() const { return how == How::kCompleted; }
  bool operator==(const RunEnd&) const = default;
};

// The end's name, one word as the summaries and the faces' results give it: "complete",
// "fault", "divide_error", "interrupted", "out_of_memory".
constexpr const char* end_name(RunEnd::How how) {
  switch (how) {
    case RunEnd::How::kCompleted:
      return "complete";
    case RunEnd::How::kFault:
      return "fault";
    case RunEnd::How::kDivideError:
      return "divide_error";
    case RunEnd::How::kInterrupted:
      return "interrupted";
    case RunEnd::How::kOutOfMemory:
      return "out_of_memory";
  }
  return "";
}

// The first line of the stop of a run that ended early, as tarnwel writes it:
// "Floating point error: Overflow.", "Divide error", "interrupted", "out of memory for the
// rows"; "" for a completed run.
inline std::string end_message(const RunEnd& end) {
  switch (end.how) {
    case RunEnd::How::kFault:
      return faults::fault_message(*end.fault);
    case RunEnd::How::kDivideError:
      return faults::kDivideErrorMessage;
    case RunEnd::How::kInterrupted:
      return "interrupted";
    case RunEnd::How::kOutOfMemory:
      return "out of memory for the rows";
    case RunEnd::How::kCompleted:
      break;
  }
  return "";
}

}  // namespace tarnwel
