// Faults as values for a face on the software real with no signals (the browser page, on
// WebAssembly): a function run with the soft real's fault handler set on this thread, where
// its first fault ends it by longjmp and comes back as a Fault. Standard C's setjmp alone,
// no OS header. Only for a build on the software real: the x87's faults are signals, which
// platform/fault_trap.h takes.
#pragma once

#include <optional>
#include <type_traits>

#include "core/faults.h"

namespace faults {

namespace detail {
std::optional<Fault> soft_trap(void (*call)(void*), void* f);
}  // namespace detail

// Runs f() with the soft real's faults trapping and returns the first fault, or nothing if
// f() returned. As with trap_faults, nothing in f is unwound at a fault: f must hold
// nothing that needs destroying. The handler before is restored afterwards; traps nest.
struct SoftTrapping {
  template <class F>
  std::optional<Fault> operator()(F&& f) const {
    using Call = std::remove_reference_t<F>;
    return detail::soft_trap([](void* p) { (*static_cast<Call*>(p))(); },
                             const_cast<void*>(static_cast<const void*>(&f)));
  }
};

}  // namespace faults
