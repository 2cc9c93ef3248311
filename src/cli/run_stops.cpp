#include "cli/run_stops.h"

#include <atomic>

#include "core/decimal.h"
#include "platform/stops.h"

namespace tarnwel {
namespace {

ext::Real g_eps{};
std::int32_t g_N = 0;
volatile bool g_ended = false;  // the N steps are done

// t after k steps, as the run sums it: one addition of eps a step from 0 (a second or so for
// 10^9 steps). The run made the first k - 1 of them without a fault; if the last overflows,
// it is the one that faulted, and t kept the value before it.
ext::Real time_after(std::int32_t k) {
  ext::Real t{};
  for (std::int32_t i = 1; i < k; ++i) t = t + g_eps;
  if (k <= 0) return t;
  const ext::Real last = t + g_eps;
  const bool eps_finite = (ext::bits_of(g_eps).sign_exp & 0x7fff) != 0x7fff;
  return eps_finite && (ext::bits_of(last).sign_exp & 0x7fff) == 0x7fff ? t : last;
}

// The line after a fault's or the divide error's message; in step k, t has had k additions
// (the divide error comes before the step's own).
void say_step(stops::Text& out, std::int32_t k, std::int32_t additions) {
  char t[decimal::kMaxFixedChars];
  const std::string_view t_text(t, decimal::format_fixed3(t, time_after(additions), 0));
  if (k == 0) {
    out << "tarnwel: stopped at the start, before step 1 (t = " << t_text << ")\n";
  } else {
    out << "tarnwel: stopped in step " << k << " of " << g_N << " (t = " << t_text << ")\n";
  }
}

void say_where(stops::Event event, stops::Text& out) {
  const std::int32_t k = stops::current_step();
  switch (event) {
    case stops::Event::kFault:
      say_step(out, k, k);
      break;
    case stops::Event::kDivideError:
      // The remainder by S = 0, the only integer division of the run.
      say_step(out, k, k > 0 ? k - 1 : 0);
      out << "tarnwel: S = 0: a row interval of 0; give S >= 1\n";
      break;
    case stops::Event::kInterrupt:
      out << " after step " << k << " of " << g_N << "\n";
      break;
    case stops::Event::kWriteInStep:
    case stops::Event::kWriteAfterStep: {
      // In step k the run stopped before its arithmetic, after step k - 1; at the end of step
      // k, or once all are done, after it.
      const bool after = g_ended || event == stops::Event::kWriteAfterStep;
      const std::int32_t done = after ? k : k > 0 ? k - 1 : 0;
      out << " (stopped after step " << done << " of " << g_N << ")";
      break;
    }
  }
}

}  // namespace

void now_running(ext::Real eps, std::int32_t N) {
  g_eps = eps;
  g_N = N;
  stops::now_running(say_where);
}

void now_ended() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_ended = true;
}

}  // namespace tarnwel
