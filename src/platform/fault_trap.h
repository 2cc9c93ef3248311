// Faults as values: a function run with the three arithmetic faults trapping on this thread
// only, where its first fault ends it and comes back as a Fault instead of ending the
// process. The traps are the program's own (the x87's and SSE's unmasked, or the software
// real's handler), so that a run trapped here stops on the same fault at the same operation.
#pragma once

#include <optional>
#include <type_traits>

#include "core/faults.h"

namespace faults {

namespace detail {
std::optional<Fault> trap(void (*call)(void*), void* f);
}  // namespace detail

// Runs f() with the faults trapping and returns the first fault, or nothing if f() returned.
// At a fault, f() is left at the operation that faults as by longjmp: nothing in it is
// unwound, so f must hold nothing that needs destroying (keep the results outside it), and
// everything f does traps, its own conversions included (a long double too large for a
// double faults when converted). Afterwards the thread's control words and flags, its
// signal mask and the SIGFPE action are as before, and nothing stays installed. Several
// threads may trap at once, and a trap may hold another. It costs a few system calls: wrap a
// whole run, not each step.
template <class F>
std::optional<Fault> trap_faults(F&& f) {
  using Call = std::remove_reference_t<F>;
  return detail::trap([](void* p) { (*static_cast<Call*>(p))(); },
                      const_cast<void*>(static_cast<const void*>(&f)));
}

// trap_faults as the run service takes a trap (core/run_service.h).
struct Trapping {
  template <class F>
  std::optional<Fault> operator()(F&& f) const {
    return trap_faults(f);
  }
};

}  // namespace faults
