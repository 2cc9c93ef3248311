#include "energy_check.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "galaxy_field.h"

namespace tarnwel_plot {
StepChoice choose_step(const std::vector<TableRow>& rows, std::optional<long double> input_eps) {
  if (rows.empty()) return choose_step(TableRow{}, TableRow{}, input_eps);
  return choose_step(rows.front(), rows.back(), input_eps);
}

StepChoice choose_step(const TableRow& first, const TableRow& last,
                       std::optional<long double> input_eps) {
  StepChoice choice;
  const bool has_span = last.step != first.step;
  long double times_eps = 0;
  if (has_span) {
    const auto steps = static_cast<long double>(last.step - first.step);
    times_eps = (last.t - first.t) / steps;
  }
  if (input_eps) {
    if (has_span) {
      // Each printed time is within half a unit of the third decimal of the true one.
      const long double steps = static_cast<long double>(last.step - first.step);
      const long double printed_span = last.t - first.t;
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
  return (vr * vr + vz * vz) / 2 + galaxy::star_potential(galaxy::kDefaultModel, row.r, row.z);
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

long double state_energy(const tarnwel::Orbit& o, long double eps) {
  if (o.r == 0) return std::numeric_limits<long double>::quiet_NaN();
  const long double half_step = eps / 2;
  const long double vr = o.vr - half_step * o.ar;
  const long double vz = o.vz - half_step * o.az;
  return (vr * vr + vz * vz) / 2 + galaxy::star_potential(galaxy::kDefaultModel, o.r, o.z);
}

Rerun::Rerun(const orbit_files::Record& record)
    : eps_(record.eps), N_(record.N), schedule_(record.S) {
  fault_ = watch_faults([&] { o_ = tarnwel::start_orbit(record, galaxy::kDefaultModel); });
  fault_at_start_ = fault_.has_value();
}

std::string fault_message(RunFault fault) {
  switch (fault) {
    case RunFault::divide_by_zero:
      return "Floating point error: Divide by 0.";
    case RunFault::overflow:
      return "Floating point error: Overflow.";
    case RunFault::invalid:
      break;
  }
  return "Floating point error: Domain.";
}

std::size_t Rerun::format_row(char* out) const {
  return orbit_files::format_row(out, tarnwel::row_of(static_cast<std::int32_t>(steps_), o_));
}

}  // namespace tarnwel_plot
