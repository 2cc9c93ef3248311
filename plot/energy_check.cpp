#include "energy_check.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "galaxy_field.h"

namespace tarnwel_plot {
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

long double row_energy_floor(const TableRow& row, long double eps) {
  constexpr long double kHalfUnit = 5e-4L;
  const long double half_step = std::fabs(eps / 2);
  const long double vr = std::fabs(row.vr - (eps / 2) * row.ar);
  const long double vz = std::fabs(row.vz - (eps / 2) * row.az);
  return kHalfUnit * ((vr + vz) * (1 + half_step) + std::fabs(row.ar) + std::fabs(row.az));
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
