#include "cli/run_stops.h"

#include "core/decimal.h"
#include "core/orbit_run.h"
#include "platform/stops.h"

namespace tarnwel {
namespace {

ext::Real g_eps{};
std::int32_t g_N = 0;

ext::Real time_after(std::int32_t k) {
  return tarnwel::time_after(g_eps, k);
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
  }
}

}  // namespace

void now_running(ext::Real eps, std::int32_t N) {
  g_eps = eps;
  g_N = N;
  stops::now_running(say_where);
}

}  // namespace tarnwel
