/*
 * Reduces an orbit to a few figures while its samples stream past, so that memory does not grow
 * with the length of the run. FigureTracker::add compares each new sample with the two before it
 * to find turning points and upward crossings of z = 0, and figures() can be read at any moment
 * from the totals so far. EnergyTracker keeps the largest error and the running sums of a
 * straight-line fit, which energy_advice turns into a sentence. Samples must arrive in time order,
 * forwards or backwards.
 */
#include "orbit_figures.h"

#include <cmath>
#include <cstdio>

namespace tarnwel_plot {

void FigureTracker::vertex(const Sample& s0, const Sample& s1, const Sample& s2,
                           long double Sample::*field, long double& at_t, long double& value) {
  // r = r1 + b u + a u^2 with u = t - t1, through the three samples.
  const long double u0 = s0.t - s1.t, u2 = s2.t - s1.t;
  // The middle sample is the answer whenever no parabola can be fitted: times out of order or
  // equal, or three values on a line.
  at_t = s1.t;
  value = s1.*field;
  // Time runs either way (a negative step runs it backwards), but the samples are apart.
  if (!((u0 < 0 && u2 > 0) || (u0 > 0 && u2 < 0))) return;
  const long double d0 = (s0.*field - s1.*field) / u0;
  const long double d2 = (s2.*field - s1.*field) / u2;
  // d0 and d2 are the chords' slopes, b + a u0 and b + a u2, so their difference gives a. Values
  // 3, 1, 2 at t = 0, 1, 2 give d0 = -2, d2 = 1, a = 1.5, b = -0.5: the extreme is 0.958 at t =
  // 1.167.
  const long double a = (d2 - d0) / (u2 - u0);
  if (a == 0) return;
  const long double b = d0 - a * u0;
  long double u = -b / (2 * a);
  const long double u_low = u0 < u2 ? u0 : u2, u_high = u0 < u2 ? u2 : u0;
  if (u < u_low) u = u_low;
  if (u > u_high) u = u_high;
  at_t = s1.t + u;
  value = s1.*field + b * u + a * u * u;
}

void FigureTracker::add(long double t, long double r, long double z, long double vr) {
  const Sample now{t, r, z, vr};
  if (n_ == 0) {
    r_low_ = r_high_ = r;
    abs_z_high_ = std::fabs(z);
  } else {
    if (r < r_low_) r_low_ = r;
    if (r > r_high_) r_high_ = r;
    if (std::fabs(z) > abs_z_high_) abs_z_high_ = std::fabs(z);
  }
  // The slot at0 holds a real sample only once n_ is 2 or more.
  const int at1 = newest_, at0 = newest_ == 0 ? 2 : newest_ - 1;  // the last two samples
  if (n_ >= 1) {
    const Sample& before = s_[at1];
    // Strict on one side only, so a sample exactly at z = 0 counts once. From z = -1 at t = 10 to
    // z = 3 at t = 14, f is 0.25 and the crossing is at t = 11.
    if (before.z < 0 && z >= 0) {
      const long double f = -before.z / (z - before.z);
      const long double at = before.t + f * (t - before.t);
      const long double sr = before.r + f * (r - before.r);
      const long double svr = before.vr + f * (vr - before.vr);
      if (crossings_ == 0) first_crossing_ = at;
      last_crossing_ = at;
      ++crossings_;
      const Point point{static_cast<double>(sr), static_cast<double>(svr)};
      if (section_points_.size() < kSectionPointsKept) section_points_.push_back(point);
      section_grid_.add(point.x, point.y);
      ++section_count_;
    }
  }
  if (n_ >= 2) {
    const Sample& s0 = s_[at0];
    const Sample& s1 = s_[at1];
    long double at = 0, value = 0;
    // The turning point is s1, known only now that its successor is here. The mixed < and <= count
    // a flat bottom such as 3, 1, 1, 2 once.
    if (s1.r < s0.r && s1.r <= r) {
      vertex(s0, s1, now, &Sample::r, at, value);
      if (!fitted_low_ || value < fitted_r_low_) fitted_r_low_ = value;
      fitted_low_ = true;
      if (pericentres_ == 0) first_pericentre_ = at;
      last_pericentre_ = at;
      ++pericentres_;
    } else if (s1.r > s0.r && s1.r >= r) {
      vertex(s0, s1, now, &Sample::r, at, value);
      if (!fitted_high_ || value > fitted_r_high_) fitted_r_high_ = value;
      fitted_high_ = true;
    }
    if ((s1.z > s0.z && s1.z >= z) || (s1.z < s0.z && s1.z <= z)) {
      vertex(s0, s1, now, &Sample::z, at, value);
      abs_z_high_ = std::fmax(abs_z_high_, std::fabs(value));
    }
  }
  // Overwrites the oldest slot, so it must follow every use of s0 and s1.
  newest_ = newest_ == 2 ? 0 : newest_ + 1;
  s_[newest_] = now;
  ++n_;
}

OrbitFigures FigureTracker::figures() const {
  OrbitFigures f;
  if (n_ == 0) return f;
  f.defined = true;
  // The run may start or end beyond any fitted extreme, so the samples' own bound still counts.
  f.rperi = fitted_low_ ? std::fmin(fitted_r_low_, r_low_) : r_low_;
  f.rap = fitted_high_ ? std::fmax(fitted_r_high_, r_high_) : r_high_;
  f.r_interpolated = fitted_low_ && fitted_high_;
  f.zmax = abs_z_high_;
  f.e = (f.rap + f.rperi) != 0 ? (f.rap - f.rperi) / (f.rap + f.rperi) : 0;
  f.pericentres = pericentres_;
  // Four pericentres bound three periods, hence the division by one less than the count.
  if (pericentres_ >= 2)
    f.radial_period = std::fabs(last_pericentre_ - first_pericentre_) / (pericentres_ - 1);
  f.upward_crossings = crossings_;
  if (crossings_ >= 2)
    f.vertical_period = std::fabs(last_crossing_ - first_crossing_) / (crossings_ - 1);
  return f;
}

void EnergyTracker::add(long double t, long double error) {
  // One NaN or infinity would spoil the sums for good.
  if (!std::isfinite(error)) return;
  if (n_ == 0) {
    largest_ = error;
    largest_t_ = t;
    t_low_ = t_high_ = t;
  } else {
    if (std::fabs(error) > std::fabs(largest_)) {
      largest_ = error;
      largest_t_ = t;
    }
    if (t < t_low_) t_low_ = t;
    if (t > t_high_) t_high_ = t;
  }
  ++n_;
  // Sums for the least-squares line, the time taken from the first sample's: in extended
  // precision they keep the slope's digits over many millions of samples.
  if (n_ == 1) t_first_ = t;
  const long double u = t - t_first_;
  sum_u_ += u;
  sum_e_ += error;
  sum_uu_ += u * u;
  sum_ue_ += u * error;
}

long double EnergyTracker::drift() const {
  if (n_ < 2) return 0;
  const long double n = static_cast<long double>(n_);
  // The spread of the times about their mean, times n; zero when they all coincide, and then no
  // slope exists.
  const long double m2 = sum_uu_ - sum_u_ * sum_u_ / n;
  if (!(m2 > 0)) return 0;
  // Slope times the time covered: errors 0, 1, 2 at t = 0, 1, 2 give 2 / 2 * 2 = 2.
  return (sum_ue_ - sum_u_ * sum_e_ / n) / m2 * (t_high_ - t_low_);
}

std::string energy_advice(const EnergyTracker& energy) {
  char text[256];
  if (!energy.defined()) return "none (the energy error is not defined)";
  const long double band = std::fabs(energy.largest());
  const long double drift = energy.drift();
  // Size is tested before growth. Below the limit, a drift over half the band counts as growth:
  // with a band of 1e-5, 6e-6 does and 4e-6 does not. Bands up to 1e-9 pass whatever their drift.
  if (band > kLargeEnergyError) {
    std::snprintf(text, sizeof text,
                  "the step is probably too large: the energy error exceeds 1e-3 (%.2Le); "
                  "try a step several times smaller",
                  energy.largest());
  } else if (std::fabs(drift) > 0.5L * band && band > 1e-9L) {
    std::snprintf(text, sizeof text,
                  "the step is probably too large: the energy error grows (drift of %.2Le "
                  "over the run)",
                  drift);
  } else {
    std::snprintf(text, sizeof text,
                  "fine: the energy error stays within %.2Le and does not drift (%.2Le over "
                  "the run)",
                  band, drift);
  }
  return text;
}

}  // namespace tarnwel_plot
