#include "platform/fault_trap.h"

#include <fenv.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <mutex>

#include "core/extended.h"
#include "core/soft_extended.h"
#include "platform/sigfpe.h"

namespace faults {
namespace {

// The trap this thread is in, innermost first; the jump's value is 1 + the fault.
struct Trap {
  sigjmp_buf jump;
};
thread_local Trap* t_trap = nullptr;

// The SIGFPE action while any thread traps; the one before it, restored by the last to leave.
std::mutex g_mutex;
int g_trapping = 0;
struct sigaction g_previous;

[[noreturn]] void leave(Fault fault) {
  siglongjmp(t_trap->jump, 1 + static_cast<int>(fault));
}

// A SIGFPE not raised by an operation of a trapping thread (another thread's, or one sent by
// kill) is the previous action's.
void pass_on(int sig, siginfo_t* info, void* context) {
  if ((g_previous.sa_flags & SA_SIGINFO) != 0) {
    g_previous.sa_sigaction(sig, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
  } else {
    // As if there were no handler (a fault is not ignored): the default action, once this
    // handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGFPE, &fallback, nullptr);
    ::raise(SIGFPE);
  }
}

void on_sigfpe(int sig, siginfo_t* info, void* context) {
  if (t_trap != nullptr && info->si_code > 0) leave(fault_of_code(info->si_code));
  pass_on(sig, info, context);
}

void start_trapping() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  if (g_trapping++ > 0) return;
  struct sigaction act {};
  act.sa_sigaction = on_sigfpe;
  act.sa_flags = SA_SIGINFO;
  ::sigfillset(&act.sa_mask);
  ::sigaction(SIGFPE, &act, &g_previous);
}

void stop_trapping() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  if (--g_trapping > 0) return;
  ::sigaction(SIGFPE, &g_previous, nullptr);
}

}  // namespace

namespace detail {

std::optional<Fault> trap(void (*call)(void*), void* f) {
  Trap trap;
  Trap* const outer = t_trap;  // also makes this thread's t_trap before the handler reads it
  fenv_t env;
  ::fegetenv(&env);
  sigset_t fpe, mask;
  ::sigemptyset(&fpe);
  ::sigaddset(&fpe, SIGFPE);
  ::pthread_sigmask(SIG_UNBLOCK, &fpe, &mask);  // a blocked fault would end the process
  start_trapping();
  const soft::FaultHandler outer_soft = soft::set_fault_handler(leave);
  const int jumped = sigsetjmp(trap.jump, 1);
  if (jumped == 0) {
    t_trap = &trap;
#if TARNWEL_X87_EXTENDED
    ::feclearexcept(FE_ALL_EXCEPT);
    ::feenableexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
#endif
    call(f);
#if TARNWEL_X87_EXTENDED
    x87::settle();  // a fault of f's last operation, still pending on the x87
#endif
  }
  // After f, or at its fault: the handler's floating-point state (the x87's as a signal
  // handler starts) is replaced by the one before, flags included.
  ::fesetenv(&env);
  t_trap = outer;
  soft::set_fault_handler(outer_soft);
  stop_trapping();
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  if (jumped == 0) return std::nullopt;
  return static_cast<Fault>(jumped - 1);
}

}  // namespace detail
}  // namespace faults
