// The energy of a table: the step of the run, the energy of each row from its printed
// digits with the error those digits allow, and the energy of a run's unrounded state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/galaxy_field.h"
#include "core/orbit_run.h"
#include "core/table_row.h"
#include "orbit_table.h"

namespace tarnwel_plot {

enum class StepSource {
  kInputFile,   // the fifth value of tarnwel.in beside the table
  kTableTimes,  // (t_last - t_first) / (i_last - i_first)
  kUnknown      // a single step index: no step can be derived; velocities used as printed
};

struct StepChoice {
  long double eps = 0;
  StepSource source = StepSource::kUnknown;
  // Set when tarnwel.in gave a step that the table's times contradict (a file of another
  // run); the step then comes from the times.
  bool input_contradicted = false;
  long double input_eps = 0;
};

// Chooses the step from the first and the last row: the input file's when given and
// consistent with the table's times (within their printed resolution), otherwise the one
// the times give.
StepChoice choose_step(const TableRow& first, const TableRow& last,
                       std::optional<long double> input_eps);

// E = (vr^2 + vz^2) / 2 + Phi(r, z) + L2 / (2 r^2) in the model at the row's time t, with the
// velocities brought back from t + eps/2: v(t) = v(t + eps/2) - (eps/2) a(t). NaN where it is
// not defined (r = 0 with a centrifugal term).
long double row_energy(const TableRow& row, long double eps, const galaxy::Model& model);

// The largest error in row_energy that the row's printed digits alone can make: each
// printed value is within half a unit of its third decimal, and E moves with the position
// by the force (-ar, -az) and with the velocities by themselves.
long double row_energy_floor(const TableRow& row, long double eps);

// E at the orbit state o of a run with step eps, from the unrounded values, the velocities
// brought back to the state's time as for a row.
long double state_energy(const tarnwel::Orbit& o, long double eps, const galaxy::Model& model);

}  // namespace tarnwel_plot
