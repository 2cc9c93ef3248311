// The three arithmetic faults that end a run (a division by zero, an overflow, an invalid
// operation), their names and texts, and the divide error's text, once for every one who
// reports them: the stops, the software extended real, fault_trap.h, tarnwel-plot and the
// Python module.
#pragma once

namespace faults {

enum class Fault { kDivideByZero, kOverflow, kInvalid };

namespace detail {
struct FaultText {
  const char* name;
  const char* message;
};
inline constexpr FaultText kFaultTexts[] = {
    {"Divide by 0", "Floating point error: Divide by 0."},
    {"Overflow", "Floating point error: Overflow."},
    {"Domain", "Floating point error: Domain."},
};
}  // namespace detail

// The fault's name as the stop's message gives it: "Divide by 0", "Overflow", "Domain".
constexpr const char* fault_name(Fault fault) {
  return detail::kFaultTexts[static_cast<int>(fault)].name;
}

// The first line of the stop: "Floating point error: <name>." (without a line end).
constexpr const char* fault_message(Fault fault) {
  return detail::kFaultTexts[static_cast<int>(fault)].message;
}

// The message of the other stop of a run, the integer division by zero of the row check.
inline constexpr const char* kDivideErrorMessage = "Divide error";

}  // namespace faults
