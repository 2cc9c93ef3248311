// The energy of a table: the step of the run, the energy of each row from its printed
// digits, and the run itself integrated again with tarnwel's own steps from its input, which
// gives the energy of the unrounded state at every step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbit_files.h"
#include "orbit_run.h"
#include "orbit_table.h"
#include "run_faults.h"

namespace tarnwel_plot {

enum class StepSource {
  input_file,   // the fifth value of tarnwel.in beside the table
  table_times,  // (t_last - t_first) / (i_last - i_first)
  unknown       // a single step index: no step can be derived; velocities used as printed
};

struct StepChoice {
  long double eps = 0;
  StepSource source = StepSource::unknown;
  // Set when tarnwel.in gave a step that the table's times contradict (a file of another
  // run); the step then comes from the times.
  bool input_contradicted = false;
  long double input_eps = 0;
};

// Chooses the step: the input file's when given and consistent with the table's times
// (within their printed resolution), otherwise the one the times give.
StepChoice choose_step(const std::vector<TableRow>& rows, std::optional<long double> input_eps);
// The same from the first and the last row alone.
StepChoice choose_step(const TableRow& first, const TableRow& last,
                       std::optional<long double> input_eps);

// E = (vr^2 + vz^2) / 2 + Phi(r, z) + L2 / (2 r^2) at the row's time t, with the velocities
// brought back from t + eps/2: v(t) = v(t + eps/2) - (eps/2) a(t). NaN where it is not
// defined (r = 0).
long double row_energy(const TableRow& row, long double eps);

// (E(t) - E(0)) / |E(0)| for each row, E(0) being the first row's energy. NaN entries
// where a row's energy is not defined; all NaN if E(0) is zero or not defined.
std::vector<long double> relative_energy_errors(const std::vector<TableRow>& rows, long double eps);

struct TableSummary {
  std::size_t rows = 0;
  long double t_first = 0, t_last = 0;
  long double r_min = 0, r_max = 0, abs_z_max = 0;
  bool energy_defined = false;      // at least one relative error is defined
  long double largest_error = 0;    // the relative error of largest magnitude, signed
  long double largest_error_t = 0;  // the time of that row
};

TableSummary summarize(const std::vector<TableRow>& rows,
                       const std::vector<long double>& relative_errors);

// E at the orbit state o of a run with step eps, from the unrounded values, the velocities
// brought back to the state's time as for a row.
long double state_energy(const tarnwel::Orbit& o, long double eps);

// The run of an initial-conditions record, integrated again with tarnwel's own start and
// step (the same operations, so the same states bit for bit), row by row as the table has
// them.
class Rerun {
 public:
  explicit Rerun(const orbit_files::Record& record);

  const tarnwel::Orbit& orbit() const { return o_; }
  long double eps() const { return eps_; }

  // The fault tarnwel's run stops on, once the re-integration has reached it, and where:
  // at the start (the first field evaluation, before step 1) or in step fault_step().
  const std::optional<RunFault>& fault() const { return fault_; }
  bool fault_at_start() const { return fault_ && fault_at_start_; }
  std::int64_t fault_step() const { return steps_ + 1; }
  // The run stopped in step fault_step() on the remainder by S = 0, as tarnwel's does.
  bool divide_error() const { return divide_error_; }
  std::int64_t steps() const { return N_; }

  // Steps on to the state of the run's next row, calling visit(orbit) with the state after
  // each step. Returns false if the run writes no further row (it ends, stops on its write
  // interval of 0, or stops on an arithmetic fault: see fault()).
  template <class Visit>
  bool advance(Visit&& visit) {
    if (fault_) return false;
    if (at_row_ && !step_once(visit)) return false;
    at_row_ = false;
    for (;;) {
      const std::int64_t i = steps_ + 1;
      if (i > N_) return false;
      if (schedule_.divides_by_zero(static_cast<std::int32_t>(i))) {
        divide_error_ = true;
        return false;
      }
      if (schedule_.row_due(static_cast<std::int32_t>(i))) break;
      if (!step_once(visit)) return false;
    }
    at_row_ = true;
    return true;
  }

  // The row of the state the last advance() reached, as tarnwel writes it (CR LF included).
  std::size_t format_row(char* out) const;

 private:
  // One step; false, with the fault kept, if tarnwel stops in it (the state is then the
  // masked operations' and no row of the run).
  template <class Visit>
  bool step_once(Visit& visit) {
    fault_ = watch_faults([&] { tarnwel::step(o_, galaxy::kDefaultModel, eps_); });
    if (fault_) return false;
    ++steps_;
    schedule_.next();
    visit(static_cast<const tarnwel::Orbit&>(o_));
    return true;
  }

  tarnwel::Orbit o_;
  long double eps_;
  std::int64_t N_;
  tarnwel::RowSchedule schedule_;
  std::int64_t steps_ = 0;  // steps taken; the state is the one before step steps_ + 1
  bool at_row_ = false;
  std::optional<RunFault> fault_;
  bool fault_at_start_ = false;
  bool divide_error_ = false;
};

}  // namespace tarnwel_plot
