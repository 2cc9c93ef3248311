// The run of an orbit: the leapfrog state and its drift, kick and step, the row schedule, and
// run_steps, the one loop of N steps, which hands each row, state and step line to an output
// and returns how it ended. Nothing here writes or stops: the outputs and the stops are the
// caller's.
#pragma once

#include <cstdint>

#include "core/extended.h"
#include "core/galaxy_field.h"
#include "core/record.h"
#include "core/run_end.h"
#include "core/step_line.h"
#include "core/table_row.h"

namespace tarnwel {

// The orbit state. vr and vz lead t by half a step once the first half kick is done.
struct Orbit {
  ext::Real t{}, r{}, z{}, vr{}, vz{}, ar{}, az{};
};

template <class Field>
TARNWEL_STEP_INLINE void accelerate(Orbit& o, const Field& model) {
  const galaxy::Accel acc = galaxy::star_accel(model, o.r, o.z);
  o.ar = acc.ar;
  o.az = acc.az;
}

TARNWEL_STEP_INLINE void half_kick(Orbit& o, ext::Real eps) {
  constexpr ext::Real two = ext::from_double(2);
  o.vr = (eps / two) * o.ar + o.vr;
  o.vz = (eps / two) * o.az + o.vz;
}

TARNWEL_STEP_INLINE void drift(Orbit& o, ext::Real eps) {
  o.r = eps * o.vr + o.r;
  o.z = eps * o.vz + o.z;
}

TARNWEL_STEP_INLINE void kick(Orbit& o, ext::Real eps) {
  o.vr = eps * o.ar + o.vr;
  o.vz = eps * o.az + o.vz;
}

// The start of the integration: the field at the initial position, then the half kick.
inline void start(Orbit& o, const galaxy::Model& model, ext::Real eps) {
  accelerate(o, model);
  half_kick(o, eps);
  ext::settle(o.vr, o.vz);
}

// One step: time, drift, field at the new position, kick. A fault in any of it is raised
// before the step returns. The field is a galaxy::Model or a run's galaxy::Field of one.
template <class Field>
[[gnu::flatten]] inline void step(Orbit& o, const Field& model, ext::Real eps) {
  o.t = o.t + eps;
  drift(o, eps);
  accelerate(o, model);
  kick(o, eps);
  ext::settle(o.vr, o.vz);
}

// Which steps write a table row: step 1, and every step i that S divides. The remainder
// i mod S is counted along rather than divided out, and only whether it is 0 matters, so a
// negative S writes the rows of |S|. With S = 0 there is no remainder: from step 2 on, the
// division by zero stops the run.
class RowSchedule {
 public:
  explicit RowSchedule(std::int32_t S) : every_(interval(S)), phase_(every_ == 1 ? 0 : 1) {}

  // |S|, the steps from one row to the next: 2^31 for S = -2^31.
  static constexpr std::uint32_t interval(std::int32_t S) {
    return S < 0 ? 0u - static_cast<std::uint32_t>(S) : static_cast<std::uint32_t>(S);
  }
  // The index of the last row of a run of all N steps: the rows are those before step 1 and
  // before each step i + 1 that S divides; 0 when there is no row (N <= 0) or none after the
  // first.
  static constexpr std::int64_t last_row_index(std::int32_t N, std::int32_t S) {
    const std::int64_t every = interval(S);
    if (N <= 0 || every == 0 || N < every) return 0;
    return N - N % every - 1;
  }

  // For step i, starting at 1 and one step at a time.
  bool row_due(std::int32_t i) const { return i == 1 || phase_ == 0; }
  // Step i >= 2 takes the remainder by S = 0.
  bool divides_by_zero(std::int32_t i) const { return i != 1 && every_ == 0; }
  // On to the next step.
  void next() {
    if (++phase_ == every_) phase_ = 0;
  }

 private:
  std::uint32_t every_;  // |S|, which for S = -2^31 is 2^31
  std::uint32_t phase_;  // i mod |S|
};

// The orbit of the record at t = 0: its position and velocity, the field there, and the
// first half kick, in the model.
Orbit start_orbit(const orbit_files::Record& rec, const galaxy::Model& model);

// The N steps from o in model: before step i, a row of index i - 1 when the schedule has one;
// after it, the state and the step line of i, and the end of the run if a stop was asked for:
// completed, the divide error in step 2 (the remainder by S = 0, before any of the step's
// arithmetic), or interrupted at the end of the step of the request.
// Output has row(index, orbit), and may have:
//   step_begins(i)         before step i's arithmetic (where a fault then is: in step i);
//   stepped(i, orbit)      after step i, its unrounded state;
//   line(step_line)        after step i, the console's line of i;
//   stop_requested()       polled at the end of each step; true ends the run there.
// An arithmetic fault is not seen here: it traps, or is trapped by the caller (fault_trap.h),
// inside step i. A function of its own with simple control flow, so that the compiler keeps
// the state in registers from one step to the next as in the bare loop.
template <class Output>
[[gnu::noinline]] RunEnd run_steps(Orbit& orbit, const galaxy::Model& model, ext::Real eps,
                                   std::int32_t N, std::int32_t S, Output& out) {
  Orbit o = orbit;
  const galaxy::Field field(model);
  RowSchedule schedule(S);
  StepLine line;
  RunEnd end = {RunEnd::How::kCompleted, N > 0 ? N : 0, {}};
  for (std::int32_t i = 1; i <= N; ++i) {
    if constexpr (requires { out.step_begins(i); }) out.step_begins(i);
    if (schedule.divides_by_zero(i)) [[unlikely]] {
      end = {RunEnd::How::kDivideError, i, {}};
      break;
    }
    if (schedule.row_due(i)) out.row(i - 1, o);
    step(o, field, eps);
    if constexpr (requires { out.stepped(i, o); }) out.stepped(i, static_cast<const Orbit&>(o));
    if constexpr (requires { out.line(line); }) {
      line.next();
      out.line(static_cast<const StepLine&>(line));
    }
    // A stop ends the run here, with the step's row and line handed over.
    if constexpr (requires { out.stop_requested(); }) {
      if (out.stop_requested()) [[unlikely]] {
        end = {RunEnd::How::kInterrupted, i, {}};
        break;
      }
    }
    if (i == N) break;  // N may be the largest long
    schedule.next();
  }
  orbit = o;
  return end;
}

// The velocity at a row's time t, from the leapfrog's of half a step later:
// v(t) = v(t + eps/2) - (eps/2) a(t). In long double, for the figures a face takes of the
// rows; the run itself never needs it.
inline long double velocity_at_t(long double v, long double a, long double eps) {
  return v - (eps / 2) * a;
}

inline orbit_files::Row row_of(std::int32_t index, const Orbit& o) {
  return {index, o.t, o.r, o.z, o.vr, o.vz, o.ar, o.az};
}

// Output that goes nowhere: the run's arithmetic alone, for the benchmarks' floor. It takes
// the step lines, as tarnwel's outputs do, so that the floor counts them too.
struct NoOutput {
  void row(std::int32_t, const Orbit&) {}
  void line(const StepLine&) {}
};

}  // namespace tarnwel
