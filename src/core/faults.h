// The three arithmetic faults that end a run (a division by zero, an overflow, an invalid
// operation), their names and texts, and the divide error's text, once for every one who
// reports them: the stops, the software extended real, fault_trap.h, tarnwel-plot and the
// Python module.
#pragma once

namespace faults {

enum class Fault { kDivideByZero, kOverflow, kInvalid };

// The first line of the stop, "Floating point error: <name>." with the names "Divide by 0",
// "Overflow" and "Domain" (without a line end).
constexpr const char* fault_message(Fault fault) {
  constexpr const char* kMessages[] = {
      "Floating point error: Divide by 0.",
      "Floating point error: Overflow.",
      "Floating point error: Domain.",
  };
  return kMessages[static_cast<int>(fault)];
}

// The line after a fault's message.
inline constexpr const char* kAbnormalTermination = "Abnormal program termination";

// The message of the other stop of a run, the integer division by zero of the row check.
inline constexpr const char* kDivideErrorMessage = "Divide error";

}  // namespace faults
