// The figures of a table: the step of the run, the energy of each row and its relative
// error, and the summary printed on standard output.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "orbit_table.h"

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

// The lines printed on standard output.
std::string format_summary(const std::string& table_path, const TableSummary& summary,
                           const StepChoice& step);

}  // namespace tarnwel_plot
