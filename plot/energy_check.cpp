#include "energy_check.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "galaxy_field.h"

namespace tarnwel_plot {
namespace {

std::string format(const char* pattern, long double value) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

}  // namespace

StepChoice choose_step(const std::vector<TableRow>& rows, std::optional<long double> input_eps) {
  StepChoice choice;
  const bool has_span = rows.size() >= 2 && rows.back().step != rows.front().step;
  long double times_eps = 0;
  if (has_span) {
    const auto steps = static_cast<long double>(rows.back().step - rows.front().step);
    times_eps = (rows.back().t - rows.front().t) / steps;
  }
  if (input_eps) {
    if (has_span) {
      // Each printed time is within half a unit of the third decimal of the true one.
      const long double steps = static_cast<long double>(rows.back().step - rows.front().step);
      const long double printed_span = rows.back().t - rows.front().t;
      const long double tolerance = 0.0011L + 1e-9L * std::fabs(printed_span);
      if (std::fabs(*input_eps * steps - printed_span) > tolerance) {
        choice.input_contradicted = true;
        choice.input_eps = *input_eps;
        choice.eps = times_eps;
        choice.source = StepSource::table_times;
        return choice;
      }
    }
    choice.eps = *input_eps;
    choice.source = StepSource::input_file;
    return choice;
  }
  if (has_span) {
    choice.eps = times_eps;
    choice.source = StepSource::table_times;
  }
  return choice;
}

long double row_energy(const TableRow& row, long double eps) {
  if (row.r == 0) return std::numeric_limits<long double>::quiet_NaN();
  const long double half_step = eps / 2;
  const long double vr = row.vr - half_step * row.ar;
  const long double vz = row.vz - half_step * row.az;
  return (vr * vr + vz * vz) / 2 + galaxy::star_potential(row.r, row.z);
}

std::vector<long double> relative_energy_errors(const std::vector<TableRow>& rows,
                                                long double eps) {
  constexpr long double kUndefined = std::numeric_limits<long double>::quiet_NaN();
  std::vector<long double> errors(rows.size(), kUndefined);
  if (rows.empty()) return errors;
  const long double e0 = row_energy(rows.front(), eps);
  if (!std::isfinite(e0) || e0 == 0) return errors;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const long double energy = row_energy(rows[k], eps);
    if (std::isfinite(energy)) errors[k] = (energy - e0) / std::fabs(e0);
  }
  return errors;
}

TableSummary summarize(const std::vector<TableRow>& rows,
                       const std::vector<long double>& relative_errors) {
  TableSummary summary;
  summary.rows = rows.size();
  if (rows.empty()) return summary;
  summary.t_first = rows.front().t;
  summary.t_last = rows.back().t;
  summary.r_min = summary.r_max = rows.front().r;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const TableRow& row = rows[k];
    summary.r_min = std::fmin(summary.r_min, row.r);
    summary.r_max = std::fmax(summary.r_max, row.r);
    summary.abs_z_max = std::fmax(summary.abs_z_max, std::fabs(row.z));
    if (k < relative_errors.size() && !std::isnan(relative_errors[k])) {
      const long double error = relative_errors[k];
      if (!summary.energy_defined || std::fabs(error) > std::fabs(summary.largest_error)) {
        summary.largest_error = error;
        summary.largest_error_t = row.t;
      }
      summary.energy_defined = true;
    }
  }
  return summary;
}

std::string format_summary(const std::string& table_path, const TableSummary& summary,
                           const StepChoice& step) {
  std::string text;
  text += "table         " + table_path + "\n";
  text += "rows          " + std::to_string(summary.rows) + "\n";
  text += "time span     " + format("%.3Lf", summary.t_first) + " to " +
          format("%.3Lf", summary.t_last) + " (" +
          format("%.3Lf", summary.t_last - summary.t_first) + ")\n";
  text += "step          ";
  switch (step.source) {
    case StepSource::input_file:
      text += format("%.6Lg", step.eps) + " (from tarnwel.in)\n";
      break;
    case StepSource::table_times:
      text += format("%.6Lg", step.eps) + " (from the table's times)\n";
      break;
    case StepSource::unknown:
      text += "unknown (one step index only; velocities used as printed)\n";
      break;
  }
  text += "r             min " + format("%.3Lf", summary.r_min) + ", max " +
          format("%.3Lf", summary.r_max) + "\n";
  text += "|z|           max " + format("%.3Lf", summary.abs_z_max) + "\n";
  text += "energy error  ";
  if (summary.energy_defined) {
    text += "largest (E - E(0))/|E(0)| = " + format("%.3Le", summary.largest_error) +
            " at t = " + format("%.3Lf", summary.largest_error_t) + "\n";
  } else {
    text += "not defined (E(0) is zero or not defined)\n";
  }
  return text;
}

}  // namespace tarnwel_plot
