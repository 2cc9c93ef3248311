// The three arithmetic faults that end a run (a division by zero, an overflow, an invalid
// operation), and their names and texts, once for every one who reports them: the stops, the
// software extended real, fault_trap.h, tarnwel-plot and the Python module.
#pragma once

#include <signal.h>

namespace faults {

enum class Fault { kDivideByZero, kOverflow, kInvalid };

// The fault's name as the stop's message gives it: "Divide by 0", "Overflow", "Domain".
constexpr const char* fault_name(Fault fault) {
  switch (fault) {
    case Fault::kDivideByZero:
      return "Divide by 0";
    case Fault::kOverflow:
      return "Overflow";
    case Fault::kInvalid:
      break;
  }
  return "Domain";
}

// The first line of the stop: "Floating point error: <name>." (without a line end).
constexpr const char* fault_message(Fault fault) {
  switch (fault) {
    case Fault::kDivideByZero:
      return "Floating point error: Divide by 0.";
    case Fault::kOverflow:
      return "Floating point error: Overflow.";
    case Fault::kInvalid:
      break;
  }
  return "Floating point error: Domain.";
}

// The fault of a SIGFPE raised by a floating-point operation, from its si_code: FPE_FLTDIV a
// division by zero, FPE_FLTOVF an overflow, anything else an invalid operation.
constexpr Fault fault_of_code(int si_code) {
  switch (si_code) {
    case FPE_FLTDIV:
      return Fault::kDivideByZero;
    case FPE_FLTOVF:
      return Fault::kOverflow;
    default:
      return Fault::kInvalid;
  }
}

}  // namespace faults
