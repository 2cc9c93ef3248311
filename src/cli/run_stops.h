// What tarnwel says when a run of N steps of eps stops early: where it was (the step, and t
// as the run summed it), and, for the divide error, what to do about S = 0, in the words of
// core/stop_texts.h. The run's side of the stops, which know nothing of the orbit
// (platform/stops.h).
#pragma once

#include "core/stop_texts.h"

namespace tarnwel {

// The run of place begins: from now on a stop says where it was, and an interrupt ends the
// run at the end of a step (stops::now_running). place must outlive the run.
void now_running(const RunPlace& place);
// The N steps are done: a failed write from now on stops the run after step N.
void now_ended();

}  // namespace tarnwel
