/*
 * Turns samples into shape figures and a relative energy error, measured against a reference
 * energy e0. Printed rows go through add after a call of start, while a run's states go through
 * the three separate parts, where the first energy sets the reference. Samples at unusable places
 * are dropped on both paths, and the curves take only times inside the window.
 */
#include "figure_source.h"

#include <cmath>

#include "orbit_table.h"

namespace tarnwel_plot {

void FigureSource::start(long double energy0, long double energy0_floor) {
  e0 = energy0;
  floor0 = energy0_floor;
  // e0 becomes a divisor, so a zero or non-finite reference turns off energy errors for the whole
  // source; the shape figures go on.
  energy_defined = std::isfinite(e0) && e0 != 0;
}

namespace {

// As the rows beyond it are left out, so are such states.
bool usable_place(long double r, long double z) {
  // A NaN coordinate fails these comparisons too, so it is rejected along with the large ones.
  return std::fabs(r) <= kLargestUsableValue && std::fabs(z) <= kLargestUsableValue;
}

}  // namespace

void FigureSource::add(long double t, long double r, long double z, long double vr_at_t,
                       long double e, long double floor) {
  if (!usable_place(r, z)) return;
  figures.add(t, r, z, vr_at_t);
  if (!energy_defined || !std::isfinite(e)) return;
  const long double error = (e - e0) / std::fabs(e0);
  // Both energies carry rounding, so their floors add up. With e0 = -2, e = -1.999 and floors of
  // 0.001 each, the error is 0.0005 and its floor 0.001.
  energy.add(t, error, floor > 0 || floor0 > 0 ? (floor + floor0) / std::fabs(e0) : 0);
  if (window.contains(t)) energy_series.add(static_cast<double>(t), static_cast<double>(error));
}

void FigureSource::add_radii(const tarnwel::Orbit& o, long double) {
  if (!usable_place(o.r, o.z)) return;
  figures.add_radii(o.t, o.r, o.z);
  if (trace_shape && window.contains(o.t))
    r_series.add(static_cast<double>(o.t), static_cast<double>(o.r));
}

void FigureSource::add_height(const tarnwel::Orbit& o, long double eps) {
  if (!usable_place(o.r, o.z)) return;
  figures.add_height(o.t, o.r, o.z, tarnwel::velocity_at_t(o.vr, o.ar, eps));
  if (trace_shape && window.contains(o.t)) {
    const double r = static_cast<double>(o.r), z = static_cast<double>(o.z);
    z_series.add(static_cast<double>(o.t), z);
    orbit_line.add(r, z);
    orbit_cells.add(r, z);
  }
}

void FigureSource::add_energy(const tarnwel::Orbit& o, long double eps) {
  const long double e = state_energy(o, eps, model);
  // Comes before the place check, so the first state gives the reference even when it is itself
  // left out.
  if (!started_) start(e);
  started_ = true;
  if (!usable_place(o.r, o.z) || !energy_defined || !std::isfinite(e)) return;
  const long double error = (e - e0) / std::fabs(e0);
  energy.add(o.t, error);
  if (window.contains(o.t)) energy_series.add(static_cast<double>(o.t), static_cast<double>(error));
}

}  // namespace tarnwel_plot
