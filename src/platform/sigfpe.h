// The arithmetic fault a SIGFPE stands for, from the si_code the kernel gives it: for the
// stops and the fault trap, which both take the x87's and SSE's faults as signals.
#pragma once

#include <signal.h>

#include "core/faults.h"

namespace faults {

// FPE_FLTDIV a division by zero, FPE_FLTOVF an overflow, anything else an invalid operation.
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
