/*
 * Records the first interrupt in a global while the handlers are in place, then puts the old
 * dispositions back and raises the recorded signal again. The state is shared by the whole
 * process, so a second holder alive at once would overwrite the saved dispositions.
 */
#include "held_interrupts.h"

#include <signal.h>
#include <string.h>

#include <array>
#include <cstddef>

namespace tarnwel_plot {
namespace {

constexpr std::array<int, 10> kInterrupts = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1,
                                             SIGUSR2, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF};

// Written by the handler and read by normal code, which volatile sig_atomic_t permits.
volatile sig_atomic_t g_caught = 0;
// Entry k belongs to kInterrupts[k]; release depends on that pairing.
std::array<struct sigaction, kInterrupts.size()> g_before{};

extern "C" void on_interrupt(int signal) {
  if (g_caught == 0) g_caught = signal;
}

}  // namespace

HeldInterrupts::HeldInterrupts() {
  // Cleared before any handler is installed; later, it could wipe out an interrupt that had just
  // come.
  g_caught = 0;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // Lets system calls that support restarting resume after the handler instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  for (std::size_t k = 0; k < kInterrupts.size(); ++k) {
    ::sigaction(kInterrupts[k], nullptr, &g_before[k]);
    if (g_before[k].sa_handler != SIG_IGN) ::sigaction(kInterrupts[k], &action, nullptr);
  }
}

HeldInterrupts::~HeldInterrupts() {
  release();
}

int HeldInterrupts::caught() const {
  return g_caught;
}

const char* HeldInterrupts::name(int signal) {
  for (const auto& [number, text] :
       {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGHUP, "SIGHUP"},
        std::pair{SIGQUIT, "SIGQUIT"}, std::pair{SIGUSR1, "SIGUSR1"}, std::pair{SIGUSR2, "SIGUSR2"},
        std::pair{SIGXCPU, "SIGXCPU"}, std::pair{SIGALRM, "SIGALRM"},
        std::pair{SIGVTALRM, "SIGVTALRM"}, std::pair{SIGPROF, "SIGPROF"}}) {
    if (number == signal) return text;
  }
  return "a signal";
}

void HeldInterrupts::release() {
  if (released_) return;
  // Makes the destructor's call do nothing after an explicit release, so the signal is not raised
  // twice.
  released_ = true;
  // Restored before the raise, which would otherwise only land in on_interrupt again.
  for (std::size_t k = 0; k < kInterrupts.size(); ++k)
    ::sigaction(kInterrupts[k], &g_before[k], nullptr);
  const int signal = g_caught;
  if (signal == 0) return;
  // Taken at its default now, unblocked: the program ends by it here.
  sigset_t only;
  // A blocked signal would merely stay pending after the raise, so just this one is unblocked.
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
}

}  // namespace tarnwel_plot
