// The run of an orbit as every face has it, from the text of its input to how it ended:
// the record read, with what the reading says of it (why it is short, a hint, the warnings,
// a fault while reading), then the start and the N steps into the face's output, and the
// end as one RunEnd. A face gives the trap its faults come back through: Untrapped where the
// process's own stops take them (tarnwel), the platform's or the software real's trap where
// the face lives on (tarnwel-plot's re-integration, the Python module, the browser page).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/faults.h"
#include "core/galaxy_field.h"
#include "core/orbit_run.h"
#include "core/record.h"
#include "core/run_end.h"
#include "core/step_line.h"
#include "core/text_source.h"

namespace tarnwel {

// The trap of a face whose faults stop the process (tarnwel's stops): f() is called, and a
// fault in it never returns here.
struct Untrapped {
  template <class F>
  std::optional<faults::Fault> operator()(F&& f) const {
    f();
    return std::nullopt;
  }
};

// A record as read, and what the reading says of it.
struct ReadInput {
  orbit_files::Record rec;
  orbit_files::ReadOutcome got;
  // A value beyond the extended range faulted while it was read (an overflow); nothing
  // else is then to be used.
  std::optional<faults::Fault> fault;
  // For an incomplete record: why, e.g. "read 1 of 7 values (r z vr vz eps N S); reading
  // stopped at line 1, column 2, at ','", and what to do about it when that is plain.
  std::string message;
  const char* hint = nullptr;
  // For a complete one: what it holds that is very likely not what was meant.
  std::vector<std::string> warnings;

  bool complete() const { return !fault && got.assigned == orbit_files::kRecordFields; }
};

template <class Trap>
ReadInput read_input(textio::TextSource& in, Trap&& trap) {
  ReadInput input;
  input.fault = trap([&] { input.got = orbit_files::read_record(in, &input.rec); });
  if (input.fault) return input;
  if (input.got.assigned < orbit_files::kRecordFields) {
    input.message = orbit_files::describe_short_read(input.got);
    input.hint = orbit_files::short_read_hint(input.got);
  } else {
    input.warnings = orbit_files::record_warnings(input.rec, input.got);
  }
  return input;
}

namespace detail {

// out, and the step that begins noted for a fault in it. Every hook of out is passed on, and
// only those.
template <class Output>
struct NotingStep {
  Output& out;
  volatile std::int32_t* step;
  void started(const Orbit& o) requires requires(Output& x) { x.started(o); }
  { out.started(o); }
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

// The run of rec in model from its start into out (an output of run_steps, which may also
// have started(orbit), called with the orbit at the start, before step 1), its faults
// through trap: o is the orbit at the start, and after a run without a fault the state after
// its steps. After a fault, out has had every row and line before it, and o is not to be
// used. With a trap that returns, out's own work is trapped too: nothing in it may fault.
template <class Output, class Trap>
RunEnd run_record(const orbit_files::Record& rec, const galaxy::Model& model, Orbit& o, Output& out,
                  Trap&& trap) {
  if constexpr (std::is_same_v<std::remove_cvref_t<Trap>, Untrapped>) {
    o = start_orbit(rec, model);
    if constexpr (requires { out.started(o); }) out.started(static_cast<const Orbit&>(o));
    return run_steps(o, model, rec.eps, rec.N, rec.S, out);
  } else {
    RunEnd end;
    volatile std::int32_t step = 0;
    detail::NotingStep<Output> noting{out, &step};
    if (const auto fault = trap([&] {
          o = start_orbit(rec, model);
          if constexpr (requires { noting.started(o); })
            noting.started(static_cast<const Orbit&>(o));
          end = run_steps(o, model, rec.eps, rec.N, rec.S, noting);
        })) {
      return {RunEnd::How::kFault, step, fault};
    }
    return end;
  }
}

}  // namespace tarnwel
