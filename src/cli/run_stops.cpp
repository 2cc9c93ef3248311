#include "cli/run_stops.h"

#include <atomic>
#include <string_view>

#include "core/stop_texts.h"
#include "platform/stops.h"

namespace tarnwel {
namespace {

// Set once the N steps are done, for a stop that comes after; read in the stop's handler.
volatile bool g_ended = false;

// The line after a fault's or the divide error's message; in step k, t has had k additions
// (the divide error comes before the step's own).
void say_step(stops::Text& out, const RunPlace& place, std::int32_t k, std::int32_t additions) {
  char line[kStoppedLineRoom];
  out << std::string_view(line, stopped_line(line, place, k, additions));
}

void say_where(const void* run, stops::Event event, stops::Text& out) {
  const RunPlace& place = *static_cast<const RunPlace*>(run);
  const std::int32_t k = stops::current_step();
  switch (event) {
    case stops::Event::kFault:
      say_step(out, place, k, k);
      break;
    case stops::Event::kDivideError:
      // The remainder by S = 0, the only integer division of the run.
      say_step(out, place, k, k > 0 ? k - 1 : 0);
      out << kRowIntervalAdvice;
      break;
    case stops::Event::kInterrupt:
      out << " after step " << k << " of " << place.N << "\n";
      break;
    case stops::Event::kWriteInStep:
    case stops::Event::kWriteAfterStep: {
      // In step k the run stopped before its arithmetic, after step k - 1; at the end of step
      // k, or once all are done, after it.
      const bool after = g_ended || event == stops::Event::kWriteAfterStep;
      const std::int32_t done = after ? k : k > 0 ? k - 1 : 0;
      out << " (stopped after step " << done << " of " << place.N << ")";
      break;
    }
  }
}

}  // namespace

void now_running(const RunPlace& place) {
  stops::now_running(say_where, &place);
}

void now_ended() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_ended = true;
}

}  // namespace tarnwel
