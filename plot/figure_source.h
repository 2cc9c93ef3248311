// The figures and energy error of one source as its samples stream past: a run's unrounded
// states (the re-integration), or a table's printed rows with the error their digits allow.
#pragma once

#include <cmath>

#include "core/galaxy_field.h"
#include "core/orbit_figures.h"
#include "core/orbit_run.h"
#include "core/reduction.h"
#include "energy_check.h"

namespace tarnwel_plot {

struct FigureSource {
  // noise: the rounding of the samples' positions (0 for exact states).
  explicit FigureSource(long double noise, const galaxy::Model& in = galaxy::kDefaultModel)
      : model(in), figures(noise, std::sqrt(static_cast<long double>(in.L2))) {}

  galaxy::Model model;
  TimeWindow window;  // the times of energy_series and of the section's points
  bool energy_defined = false;
  long double e0 = 0, floor0 = 0;
  EnergyTracker energy;
  SeriesReducer energy_series;
  // The shape's figures on cache lines apart from the energy's: their threads write both.
  alignas(64) FigureTracker figures;
  // With trace_shape, the curves r(t) and z(t) and the orbit's line and cells from every
  // state in the window (a run's, which has states between its rows): r_series on the radii's
  // thread, the others on the height's.
  bool trace_shape = false;
  SeriesReducer r_series;
  alignas(64) SeriesReducer z_series;
  EvenPoints orbit_line;
  DensityGrid orbit_cells{1024};

  void set_window(const TimeWindow& times) {
    window = times;
    figures.set_window(times);
  }
  // E(0) and the error its digits can make (0 for an exact state).
  void start(long double energy0, long double energy0_floor = 0);
  // A sample: its time, position, radial velocity at t, energy and that energy's floor.
  void add(long double t, long double r, long double z, long double vr_at_t, long double e,
           long double floor = 0);
  // A state of a run with step eps, its velocities brought back to its time, in three parts
  // that touch apart members and may run on threads of their own at once: the radii, the
  // height and the section, and the energy error (whose first state starts it).
  void add_energy(const tarnwel::Orbit& o, long double eps);
  void add_radii(const tarnwel::Orbit& o, long double eps);
  void add_height(const tarnwel::Orbit& o, long double eps);

 private:
  alignas(64) bool started_ = false;  // add_energy's
};

}  // namespace tarnwel_plot
