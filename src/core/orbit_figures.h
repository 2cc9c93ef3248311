// The figures of an orbit read off its samples as they stream past: the spherical rperi,
// rap and e, the cylindrical Rmin and Rmax, zmax, the radial and vertical periods, the
// frequencies Omega_r, Omega_z and Omega_phi with their drift between the run's halves, the
// surface of section (vr against r at each upward crossing of z = 0), and the band and
// drift of the energy error with the advice they give, as a value.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/frequencies.h"
#include "core/reduction.h"

namespace tarnwel_plot {

struct OrbitFigures {
  bool defined = false;  // at least one sample
  // Spherical radius sqrt(r^2 + z^2): its least and largest, and e from them.
  long double rperi = 0, rap = 0, e = 0;
  // Cylindrical radius r: its least and largest.
  long double Rmin = 0, Rmax = 0;
  long double zmax = 0;
  bool r_interpolated = false;  // the extremes come from fitted extremes (else from samples)
  // Turning points count only where the motion turns back by more than this floor: the
  // larger of turn_floor_absolute (the digits' rounding; 0 for exact states) and
  // kTurnFloorRelative of the radius there.
  long double turn_floor_absolute = 0;
  std::uint64_t pericentres = 0;  // minima of the spherical radius, as the floor has them
  long double radial_period = 0;  // mean time between them; defined for >= 2 of them
  std::uint64_t upward_crossings = 0;
  long double vertical_period = 0;  // mean time between upward crossings of z = 0
  // The mean time between the two samples that place a crossing of z = 0.
  long double crossing_gap = 0;
  // Whether the samples are too far apart to place the crossings (fewer than
  // kSamplesPerVerticalPeriod in a vertical period): the section is then a scatter.
  bool section_sparse = false;

  // The frequencies (angular: radians per unit of time, km/s/kpc), each from the strongest
  // line of its series over the whole run: Omega_r of the spherical radius, Omega_z of z,
  // and Omega_phi the mean of Lz / r^2. Each is also taken over the run's first and second
  // halves; drift is the larger relative difference of Omega_r's and Omega_z's halves (of
  // those defined): near the step's error for a regular orbit, far above it for a chaotic one.
  bool omega_r_defined = false, omega_z_defined = false, omega_phi_defined = false;
  double omega_r = 0, omega_z = 0, omega_phi = 0;
  bool drift_defined = false;
  double drift = 0;
  std::string frequency_note;  // why a frequency is not given, or what to know of it
  bool regular() const;
};

// Turning points of a radius within this fraction of it are not counted: below the
// figures' own error (the leapfrog at eps = 0.001 places them to about 2e-5 of the radius).
inline constexpr long double kTurnFloorRelative = 1e-5L;
// The model's unit of time, kpc/(km/s), in Myr.
inline constexpr long double kMyrPerTimeUnit = 977.792L;
// Below this drift of the frequencies between the halves of a run an orbit is regular.
inline constexpr double kRegularDrift = 1e-3;

// The times a picture draws (--time FROM:TO): all of them unless set.
struct TimeWindow {
  long double from = -std::numeric_limits<long double>::infinity();
  long double to = std::numeric_limits<long double>::infinity();
  bool contains(long double t) const { return t >= from && t <= to; }
  bool whole() const { return std::isinf(from) && std::isinf(to); }
};

// Below this many samples in a vertical period the line between two of them misplaces a
// crossing of z = 0 by much of the section's scale.
inline constexpr int kSamplesPerVerticalPeriod = 20;

// The extremes of one quantity x(t) as its samples stream past. An extreme is taken once x
// has moved away from it by more than `noise` (0 for exact values; for printed digits
// their rounding), so that the plateaus of rounded values are not counted as extremes;
// it is placed by the parabola through it and its two neighbours.
class ExtremeTracker {
 public:
  // relative: the floor grows with |x| by this fraction (0: noise alone).
  explicit ExtremeTracker(long double noise = 0, long double relative = 0)
      : noise_(noise), relative_(relative) {}
  void add(long double t, long double x);

  bool any() const { return n_ > 0; }
  long double least() const { return fitted_low_ ? std::min(fit_low_, low_) : low_; }
  long double largest() const { return fitted_high_ ? std::max(fit_high_, high_) : high_; }
  bool fitted() const { return fitted_low_ && fitted_high_; }
  std::uint64_t minima() const { return minima_; }
  // Mean time between minima (defined for >= 2).
  long double mean_minimum_gap() const;

 private:
  struct Sample {
    long double t = 0, x = 0;
  };
  void confirm(bool minimum);
  long double floor(long double x) const { return std::max(noise_, relative_ * std::fabs(x)); }

  long double noise_, relative_;
  std::uint64_t n_ = 0;
  long double low_ = 0, high_ = 0;
  bool fitted_low_ = false, fitted_high_ = false;
  long double fit_low_ = 0, fit_high_ = 0;
  int direction_ = 0;  // -1 falling towards a minimum, +1 rising towards a maximum
  Sample first_, last_;
  Sample before_, candidate_, after_;  // the running extreme and its neighbours
  bool have_after_ = false;
  std::uint64_t minima_ = 0;
  long double first_minimum_ = 0, last_minimum_ = 0;
};

// Samples of the orbit in time order: the time, the position and the radial velocity at
// that time. Crossings of z = 0 are placed by the line between two samples.
class FigureTracker {
 public:
  static constexpr std::size_t kSectionPointsKept = 3000;

  // noise: the rounding of the samples' positions (0 for exact ones).
  // lz: the angular momentum, for Omega_phi (0: none).
  explicit FigureTracker(long double noise = 0, long double lz = 0)
      : noise_(noise),
        lz_(lz),
        r_(noise, kTurnFloorRelative),
        spherical_(noise, kTurnFloorRelative),
        z_(noise) {}
  void add(long double t, long double r, long double z, long double vr);
  // Its two halves, which touch apart members and may run on two threads at once: the
  // extremes of the radii, and those of z with the crossings of z = 0 and the section.
  void add_radii(long double t, long double r, long double z);
  void add_height(long double t, long double r, long double z, long double vr);
  OrbitFigures figures() const;

  // The section's points are those in window only.
  void set_window(const TimeWindow& window) { window_ = window; }
  // The section: every point while there are at most kSectionPointsKept, and the grid of
  // all of them.
  std::uint64_t section_count() const { return section_count_; }
  const std::vector<Point>& section_points() const { return section_points_; }
  const DensityGrid& section_grid() const { return section_grid_; }

 private:
  void frequencies(OrbitFigures& f) const;

  long double noise_, lz_;
  TimeWindow window_;
  ExtremeTracker r_, spherical_;  // add_radii's
  EvenSeries spherical_series_, phi_series_;
  // add_height's, on cache lines of their own: the two halves may run on two threads.
  alignas(64) ExtremeTracker z_;
  EvenSeries z_series_;
  std::uint64_t n_ = 0;
  long double t_before_ = 0, r_before_ = 0, z_before_ = 0, vr_before_ = 0;
  bool below_ = false;  // z has been below -noise since the last upward crossing
  std::uint64_t crossings_ = 0;
  long double first_crossing_ = 0, last_crossing_ = 0, gaps_ = 0;
  std::uint64_t section_count_ = 0;
  std::vector<Point> section_points_;
  DensityGrid section_grid_{512};
};

// The relative energy error (E - E(0)) / |E(0)| as it streams past: the largest in size,
// and the drift, the least-squares line's rise over the time covered. Each sample may come
// with its floor, the error its printed digits alone could make.
class EnergyTracker {
 public:
  void add(long double t, long double error, long double floor = 0);
  bool defined() const { return n_ > 0; }
  long double largest() const { return largest_; }
  long double largest_t() const { return largest_t_; }
  long double drift() const;
  // Whether the samples had a floor, and the largest of it.
  bool has_floor() const { return floor_high_ > 0; }
  long double floor() const { return floor_high_; }
  long double mean_floor() const { return n_ > 0 ? floor_sum_ / static_cast<long double>(n_) : 0; }
  // The largest amount by which an error exceeds its floor (negative when none does).
  long double largest_excess() const { return excess_; }

 private:
  std::uint64_t n_ = 0;
  long double largest_ = 0, largest_t_ = 0;
  long double t_low_ = 0, t_high_ = 0;
  long double t_first_ = 0, sum_u_ = 0, sum_e_ = 0, sum_uu_ = 0, sum_ue_ = 0;
  long double floor_high_ = 0, floor_sum_ = 0, excess_ = 0;
};

// The band above which the step's error is worth a word, and the one past which it is
// reported on the error output.
inline constexpr long double kLargeEnergyError = 1e-3L;
inline constexpr long double kVeryLargeEnergyError = 1e-2L;

// What the energy error says of the step.
enum class AdviceKind {
  kFine,              // within kLargeEnergyError and no drift
  kStepTooLarge,      // beyond kLargeEnergyError by more than the digits' floor
  kErrorGrows,        // it drifts
  kDigitsCannotTell,  // the printed digits' floor is above every error seen
  kRunEndedEarly,     // the run stopped early (a fault, S = 0, an interrupt, a cut table)
  kUndefined,         // no energy error
};

struct Advice {
  AdviceKind kind = AdviceKind::kUndefined;
  long double band = 0;   // the largest error, signed
  long double drift = 0;  // over the run
  long double floor = 0;  // the largest floor of the digits (0 from exact values)
  // digits_cannot_tell: the error exceeds kLargeEnergyError, but by no more than the floor.
  bool over_band = false;
};

Advice energy_advice(const EnergyTracker& energy);

// The advice as the summary says it, in one line, and its verdict and reason apart.
std::string advice_text(const Advice& advice);
std::string advice_verdict(const Advice& advice);
std::string advice_reason(const Advice& advice);
// The word a script reads: fine, step_too_large, error_grows, digits_cannot_tell, undefined.
const char* advice_word(AdviceKind kind);

}  // namespace tarnwel_plot
