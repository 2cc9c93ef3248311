// A run whose arithmetic fault comes back as a value, for the faces that have no process of
// their own to stop (tarnwel-plot's re-integration, the Python module): the start and the
// steps of a record under trap_faults, and where the fault came, as tarnwel's stop says it.
#pragma once

#include <cstdint>
#include <optional>

#include "galaxy_field.h"
#include "orbit_files.h"
#include "orbit_run.h"
#include "platform/fault_trap.h"
#include "platform/faults.h"
#include "step_line.h"

namespace tarnwel {

// How a trapped run ended: on a fault, at the start (fault_step 0, before step 1) or in step
// fault_step; otherwise as run_steps says (end).
struct TrappedEnd {
  std::optional<faults::Fault> fault;
  std::int32_t fault_step = 0;
  RunEnd end = {RunEnd::How::kCompleted, 0};
};

namespace detail {

// out, and the step that begins noted for a fault in it. Every hook of out is passed on, and
// only those.
template <class Output>
struct NotingStep {
  Output& out;
  volatile std::int32_t* step;
  void step_begins(std::int32_t i) {
    *step = i;
    if constexpr (requires { out.step_begins(i); }) out.step_begins(i);
  }
  void row(std::int32_t index, const Orbit& o) { out.row(index, o); }
  void stepped(std::int32_t i, const Orbit& o) requires requires(Output& x) { x.stepped(i, o); }
  { out.stepped(i, o); }
  void line(const StepLine& l) requires requires(Output& x) { x.line(l); }
  { out.line(l); }
  bool stop_requested() requires requires(Output& x) { x.stop_requested(); }
  { return out.stop_requested(); }
};

}  // namespace detail

// The run of rec in model from its start, into out (an output of run_steps), with the faults
// trapping on this thread: o is the orbit at the start, and after a run without a fault the
// state after its steps. After a fault, out has had every row and line before it, and o is
// not to be used. out's own work is trapped too (see fault_trap.h): nothing in it may fault.
template <class Output>
TrappedEnd run_trapped(const orbit_files::Record& rec, const galaxy::Model& model, Orbit& o,
                       Output& out) {
  TrappedEnd result;
  volatile std::int32_t step = 0;
  detail::NotingStep<Output> noting{out, &step};
  result.fault = faults::trap_faults([&] {
    o = start_orbit(rec, model);
    result.end = run_steps(o, model, rec.eps, rec.N, rec.S, noting);
  });
  result.fault_step = step;
  return result;
}

}  // namespace tarnwel
