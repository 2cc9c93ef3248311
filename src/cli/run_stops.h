// What tarnwel says when a run of N steps of eps stops early: where it was (the step, and t
// as the run summed it), and, for the divide error, what to do about S = 0. The run's side of
// the stops, which know nothing of the orbit (platform/stops.h).
#pragma once

#include <cstdint>

#include "core/extended.h"

namespace tarnwel {

// The run of N steps of eps from t = 0 begins: from now on a stop says where it was, and an
// interrupt ends the run at the end of a step (stops::now_running).
void now_running(ext::Real eps, std::int32_t N);
// The N steps are done: a failed write from now on stops the run after step N.
void now_ended();

}  // namespace tarnwel
