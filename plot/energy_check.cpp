/*
 * Settles the time step behind a table and computes energies with it, both for printed rows and
 * for unrounded orbit states. The step comes first, since the other functions take it as eps to
 * move velocities back by half a step. Rows and states then share one formula, so their energies
 * can be compared directly, while a separate bound tells how much of a row's energy may be mere
 * rounding.
 */
#include "energy_check.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/galaxy_field.h"

namespace tarnwel_plot {
StepChoice choose_step(const TableRow& first, const TableRow& last,
                       std::optional<long double> input_eps) {
  StepChoice choice;
  // Guards the division below: with equal step indices, times_eps stays 0 and is not offered as a
  // step.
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
      // Two rounded times can put the span off by 0.001 in all, and the rest is slack that grows
      // with the span. For 1000 steps of 0.01, a printed span of 10.001 agrees, while 10.002
      // contradicts the input.
      const long double tolerance = 0.0011L + 1e-9L * std::fabs(printed_span);
      if (std::fabs(*input_eps * steps - printed_span) > tolerance) {
        choice.input_contradicted = true;
        choice.input_eps = *input_eps;
        choice.eps = times_eps;
        choice.source = StepSource::kTableTimes;
        return choice;
      }
    }
    choice.eps = *input_eps;
    choice.source = StepSource::kInputFile;
    return choice;
  }
  if (has_span) {
    choice.eps = times_eps;
    choice.source = StepSource::kTableTimes;
  }
  return choice;
}

namespace {

long double energy_at(long double r, long double z, long double vr, long double vz, long double ar,
                      long double az, long double eps, const galaxy::Model& model) {
  if (r == 0 && model.L2 != 0) return std::numeric_limits<long double>::quiet_NaN();
  const long double wr = tarnwel::velocity_at_t(vr, ar, eps);
  const long double wz = tarnwel::velocity_at_t(vz, az, eps);
  return (wr * wr + wz * wz) / 2 + galaxy::star_potential(model, r, z);
}

}  // namespace

long double row_energy(const TableRow& row, long double eps, const galaxy::Model& model) {
  return energy_at(row.r, row.z, row.vr, row.vz, row.ar, row.az, eps, model);
}

long double row_energy_floor(const TableRow& row, long double eps) {
  constexpr long double kHalfUnit = 5e-4L;
  const long double half_step = std::fabs(eps / 2);
  const long double vr = std::fabs(tarnwel::velocity_at_t(row.vr, row.ar, eps));
  const long double vz = std::fabs(tarnwel::velocity_at_t(row.vz, row.az, eps));
  // First-order error: a velocity brought back carries its own rounding plus half_step times the
  // acceleration's, hence the factor 1 + half_step. With eps = 0.01, vr = 1 and the rest 0, the
  // bound is 0.0005 * 1.005 = 0.0005025.
  return kHalfUnit * ((vr + vz) * (1 + half_step) + std::fabs(row.ar) + std::fabs(row.az));
}

long double state_energy(const tarnwel::Orbit& o, long double eps, const galaxy::Model& model) {
  return energy_at(o.r, o.z, o.vr, o.vz, o.ar, o.az, eps, model);
}

}  // namespace tarnwel_plot
