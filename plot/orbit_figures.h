// The figures of an orbit read off its samples as they stream past: rperi, rap, zmax, e, the
// radial and vertical periods, the surface of section (vr against r at each upward crossing
// of z = 0), and the band and drift of the energy error with the advice they give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reduction.h"

namespace tarnwel_plot {

struct OrbitFigures {
  bool defined = false;  // at least one sample
  long double rperi = 0, rap = 0, zmax = 0, e = 0;
  bool r_interpolated = false;  // rperi and rap come from fitted extremes (else from samples)
  std::uint64_t pericentres = 0;
  long double radial_period = 0;  // mean time between pericentres; defined for >= 2 of them
  std::uint64_t upward_crossings = 0;
  long double vertical_period = 0;  // mean time between upward crossings of z = 0
};

// Samples of the orbit in time order: the time, the position and the radial velocity at
// that time. Extremes of r and z are placed by the parabola through the sample at the
// extreme and its two neighbours; crossings of z = 0 by the line between two samples.
class FigureTracker {
 public:
  static constexpr std::size_t kSectionPointsKept = 3000;

  void add(long double t, long double r, long double z, long double vr);
  OrbitFigures figures() const;

  // The section: every point while there are at most kSectionPointsKept, and the grid of
  // all of them.
  std::uint64_t section_count() const { return section_count_; }
  const std::vector<Point>& section_points() const { return section_points_; }
  const DensityGrid& section_grid() const { return section_grid_; }

 private:
  struct Sample {
    long double t, r, z, vr;
  };
  // The extreme of the parabola through s0, s1, s2 at s1 (value of `field`), and its time.
  static void vertex(const Sample& s0, const Sample& s1, const Sample& s2,
                     long double Sample::*field, long double& at_t, long double& value);

  Sample s_[3]{};
  int newest_ = 2;  // the latest sample in s_
  std::uint64_t n_ = 0;
  long double r_low_ = 0, r_high_ = 0, abs_z_high_ = 0;
  bool fitted_low_ = false, fitted_high_ = false;
  long double fitted_r_low_ = 0, fitted_r_high_ = 0;
  std::uint64_t pericentres_ = 0;
  long double first_pericentre_ = 0, last_pericentre_ = 0;
  std::uint64_t crossings_ = 0;
  long double first_crossing_ = 0, last_crossing_ = 0;
  std::uint64_t section_count_ = 0;
  std::vector<Point> section_points_;
  DensityGrid section_grid_{512};
};

// The relative energy error (E - E(0)) / |E(0)| as it streams past: the largest in size,
// and the drift, the least-squares line's rise over the time covered.
class EnergyTracker {
 public:
  void add(long double t, long double error);
  bool defined() const { return n_ > 0; }
  long double largest() const { return largest_; }
  long double largest_t() const { return largest_t_; }
  long double drift() const;

 private:
  std::uint64_t n_ = 0;
  long double largest_ = 0, largest_t_ = 0;
  long double t_low_ = 0, t_high_ = 0;
  long double t_first_ = 0, sum_u_ = 0, sum_e_ = 0, sum_uu_ = 0, sum_ue_ = 0;
};

// The band above which the step's error is worth a word, and the one past which it is
// reported on the error output.
inline constexpr long double kLargeEnergyError = 1e-3L;
inline constexpr long double kVeryLargeEnergyError = 1e-2L;

// The advice line from the energy error: fine; or the step is probably too large, because
// the error exceeds kLargeEnergyError or because it drifts.
std::string energy_advice(const EnergyTracker& energy);

}  // namespace tarnwel_plot
