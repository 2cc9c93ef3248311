// The arithmetic faults that stop a tarnwel run (a division by zero, an overflow, an invalid
// operation), seen where tarnwel-plot repeats a run's reading and steps: there the faults
// are masked, and the operations deliver infinities and NaNs where tarnwel stops.
#pragma once

#include <optional>
#include <string>

#include "platform/extended.h"

#if !TARNWEL_X87_EXTENDED
#include "platform/soft_extended.h"
#endif

namespace tarnwel_plot {

enum class RunFault { divide_by_zero, overflow, invalid };

// The first line of tarnwel's stop for the fault, e.g. "Floating point error: Divide by 0.".
std::string fault_message(RunFault fault);

#if TARNWEL_X87_EXTENDED

// Runs f() and returns the fault tarnwel would have stopped on, if any, from the x87's
// exception flags, cleared first. When several are raised, the one that comes first in a
// run's arithmetic is reported: an overflow (whose infinity goes on into divisions and NaNs),
// then a division by zero, then an invalid operation.
template <class F>
std::optional<RunFault> watch_faults(F&& f) {
  asm volatile("fnclex" : : : "memory");
  f();
  unsigned short status;
  asm volatile("fnstsw %0" : "=m"(status) : : "memory");
  if (status & 0x08) return RunFault::overflow;
  if (status & 0x04) return RunFault::divide_by_zero;
  if (status & 0x01) return RunFault::invalid;
  return std::nullopt;
}

#else

namespace detail {
struct Faulted {
  soft::Fault fault;
};
[[noreturn]] inline void throw_fault(soft::Fault fault) {
  throw Faulted{fault};
}
}  // namespace detail

// Runs f() with the software real's faults caught at the operation that faults, as tarnwel
// stops there; f() ends at it.
template <class F>
std::optional<RunFault> watch_faults(F&& f) {
  soft::set_fault_handler(detail::throw_fault);
  try {
    f();
  } catch (const detail::Faulted& faulted) {
    soft::set_fault_handler(nullptr);
    switch (faulted.fault) {
      case soft::Fault::kDivideByZero:
        return RunFault::divide_by_zero;
      case soft::Fault::kOverflow:
        return RunFault::overflow;
      case soft::Fault::kInvalid:
        return RunFault::invalid;
    }
  }
  soft::set_fault_handler(nullptr);
  return std::nullopt;
}

#endif

}  // namespace tarnwel_plot
