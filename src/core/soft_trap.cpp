#include "core/soft_trap.h"

#include <setjmp.h>

#include "core/soft_extended.h"

namespace faults {
namespace {

// The trap this thread is in, innermost; the jump's value is 1 + the fault.
struct Trap {
  jmp_buf jump;
};
thread_local Trap* t_trap = nullptr;

[[noreturn]] void leave(Fault fault) {
  longjmp(t_trap->jump, 1 + static_cast<int>(fault));
}

}  // namespace

namespace detail {

std::optional<Fault> soft_trap(void (*call)(void*), void* f) {
  Trap trap;
  Trap* const outer = t_trap;
  const soft::FaultHandler outer_handler = soft::set_fault_handler(leave);
  t_trap = &trap;
  const int jumped = setjmp(trap.jump);
  if (jumped == 0) call(f);
  t_trap = outer;
  soft::set_fault_handler(outer_handler);
  if (jumped == 0) return std::nullopt;
  return static_cast<Fault>(jumped - 1);
}

}  // namespace detail
}  // namespace faults
