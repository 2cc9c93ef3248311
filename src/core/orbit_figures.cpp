/*
 * Turns a stream of orbit samples into figures, section points and a verdict on the energy error,
 * holding running extremes and sums and, for the frequencies, evenly spaced series. FigureTracker
 * passes each sample to its ExtremeTrackers for r, the spherical radius and z, and places the
 * upward crossings of z = 0 itself. Its figures() then gathers the results and has frequencies()
 * measure the spectral lines, so both halves of add() must have finished by then. EnergyTracker
 * works apart from these: energy_advice() reduces it to an Advice, which the advice_ functions put
 * into words. Samples must come in time order, forwards or backwards, since extremes and crossings
 * are placed between neighbours.
 */
#include "core/orbit_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/figure_text.h"

namespace tarnwel_plot {
namespace {

struct Vertex {
  long double t, x;
};

// The extreme of the parabola through three samples (t0, x0), (t1, x1), (t2, x2) near
// (t1, x1), kept between t0 and t2; (t1, x1) itself when they give none.
Vertex vertex(long double t0, long double x0, long double t1, long double x1, long double t2,
              long double x2) {
  // x = x1 + b u + a u^2 with u = t - t1, through the three samples.
  const long double u0 = t0 - t1, u2 = t2 - t1;
  // Time runs either way (a negative step runs it backwards), but the samples are apart.
  if (!((u0 < 0 && u2 > 0) || (u0 > 0 && u2 < 0))) return {t1, x1};
  // d0 and d2 are the slopes from the middle sample to its neighbours, and their difference over
  // the full width is the curvature a. Samples (-1, 1), (0, 0), (1, 2) give d0 = -1, d2 = 2, a =
  // 1.5, b = 0.5, so the extreme lies at u = -1/6 with x about -0.042.
  const long double d0 = (x0 - x1) / u0;
  const long double d2 = (x2 - x1) / u2;
  const long double a = (d2 - d0) / (u2 - u0);
  if (a == 0) return {t1, x1};
  const long double b = d0 - a * u0;
  long double u = -b / (2 * a);
  // The bounds are sorted because u0 is the positive one when time runs backwards. Without the
  // clamp a nearly straight triple would put its extreme far outside the samples.
  const long double u_low = u0 < u2 ? u0 : u2, u_high = u0 < u2 ? u2 : u0;
  if (u < u_low) u = u_low;
  if (u > u_high) u = u_high;
  return {t1 + u, x1 + b * u + a * u * u};
}

}  // namespace

void ExtremeTracker::confirm(bool minimum) {
  // add() fills after_ before it gets here. Were it not filled, the candidate standing in for it
  // would make u2 zero, and vertex() would return the candidate itself.
  const Sample& after = have_after_ ? after_ : candidate_;
  const Vertex v = vertex(before_.t, before_.x, candidate_.t, candidate_.x, after.t, after.x);
  if (minimum) {
    if (!fitted_low_ || v.x < fit_low_) fit_low_ = v.x;
    fitted_low_ = true;
    // The first and last minimum with their count are enough for the mean gap, so no list of times
    // is kept.
    if (minima_ == 0) first_minimum_ = v.t;
    last_minimum_ = v.t;
    ++minima_;
  } else {
    if (!fitted_high_ || v.x > fit_high_) fit_high_ = v.x;
    fitted_high_ = true;
  }
}

void ExtremeTracker::add(long double t, long double x) {
  const Sample now{t, x};
  if (n_++ == 0) {
    low_ = high_ = x;
    first_ = last_ = now;
    return;
  }
  // The raw extremes take in every sample, so a least or largest value at either end of the run
  // counts although no turn ever confirms it.
  low_ = std::min(low_, x);
  high_ = std::max(high_, x);
  // This is the first sample after the candidate, the parabola's third point. It is stored before
  // the tests below so that a turn confirmed by this very sample already has it; if x goes on past
  // the candidate instead, follow() drops it.
  if (direction_ != 0 && !have_after_) {
    after_ = now;
    have_after_ = true;
  }
  // Makes this sample the running extreme. It reads last_ as the sample before, which is why last_
  // is updated only at the end of add().
  auto follow = [&] {
    before_ = last_;
    candidate_ = now;
    have_after_ = false;
  };
  if (direction_ == 0) {
    // The start is compared with the first sample, not the previous one, so that a slow change in
    // small steps still adds up to a direction. The first sample itself is never confirmed as an
    // extreme.
    const long double noise = floor(first_.x);
    if (x < first_.x - noise || x > first_.x + noise) {
      direction_ = x < first_.x ? -1 : 1;
      follow();
    }
  } else if (direction_ < 0) {
    // Only a strictly lower x moves the candidate, so a plateau keeps its first sample. With a
    // floor of 0, x = 5, 3, 3, 4 at t = 0, 1, 2, 3 confirms a minimum at the last sample, and the
    // parabola through the first three places it at t = 1.5, x = 2.75.
    if (x < candidate_.x) {
      follow();
    } else if (x > candidate_.x + floor(candidate_.x)) {
      // The confirmation must come before follow(), which overwrites the candidate and its
      // neighbours.
      confirm(true);
      direction_ = 1;
      follow();
    }
  } else {
    if (x > candidate_.x) {
      follow();
    } else if (x < candidate_.x - floor(candidate_.x)) {
      confirm(false);
      direction_ = -1;
      follow();
    }
  }
  last_ = now;
}

long double ExtremeTracker::mean_minimum_gap() const {
  if (minima_ < 2) return 0;
  // Minima at t = 1, 5 and 9 give 8 / 2 = 4; the absolute value keeps the gap positive when time
  // runs backwards.
  return std::fabs(last_minimum_ - first_minimum_) / static_cast<long double>(minima_ - 1);
}

void FigureTracker::add(long double t, long double r, long double z, long double vr) {
  add_radii(t, r, z);
  add_height(t, r, z, vr);
}

void FigureTracker::add_radii(long double t, long double r, long double z) {
  r_.add(t, r);
  const long double s = std::sqrt(r * r + z * z);
  spherical_.add(t, s);
  spherical_series_.add(t, static_cast<double>(s));
  // With lz_ zero the series stays empty, and Omega_phi is then left undefined. A sample at r = 0
  // is left out, as it would divide by zero.
  if (lz_ != 0 && r != 0) phi_series_.add(t, static_cast<double>(lz_ / (r * r)));
}

void FigureTracker::add_height(long double t, long double r, long double z, long double vr) {
  z_.add(t, z);
  z_series_.add(t, static_cast<double>(z));
  // below_ is cleared by the first z >= 0, so while it is set the sample before had z < 0. The
  // divisor is therefore above 0 and f lies above 0 and at most 1: z going from -2 to 6 gives f =
  // 0.25. Wobbles about zero within the noise do not set below_ and so make no further crossings.
  if (n_ > 0 && below_ && z >= 0) {
    const long double f = -z_before_ / (z - z_before_);
    const long double at = t_before_ + f * (t - t_before_);
    const long double sr = r_before_ + f * (r - r_before_);
    const long double svr = vr_before_ + f * (vr - vr_before_);
    if (crossings_ == 0) first_crossing_ = at;
    last_crossing_ = at;
    gaps_ += std::fabs(t - t_before_);
    ++crossings_;
    below_ = false;
    // The window limits the section alone; the crossing has already counted towards the vertical
    // period. Past kSectionPointsKept only the grid and the count go on growing.
    if (window_.contains(at)) {
      const Point point{static_cast<double>(sr), static_cast<double>(svr)};
      if (section_points_.size() < kSectionPointsKept) section_points_.push_back(point);
      section_grid_.add(point.x, point.y);
      ++section_count_;
    }
  }
  if (z < -noise_ || (noise_ == 0 && z < 0)) below_ = true;
  t_before_ = t;
  r_before_ = r;
  z_before_ = z;
  vr_before_ = vr;
  ++n_;
}

OrbitFigures FigureTracker::figures() const {
  OrbitFigures f;
  if (n_ == 0) return f;
  f.defined = true;
  f.rperi = spherical_.least();
  f.rap = spherical_.largest();
  // Extremes of 2 and 6 give e = 4 / 8 = 0.5; an orbit resting at the origin gives 0 instead of a
  // division by zero.
  f.e = (f.rap + f.rperi) != 0 ? (f.rap - f.rperi) / (f.rap + f.rperi) : 0;
  f.Rmin = r_.least();
  f.Rmax = r_.largest();
  f.r_interpolated = r_.fitted();
  f.zmax = std::max(std::fabs(z_.least()), std::fabs(z_.largest()));
  f.turn_floor_absolute = noise_;
  f.pericentres = spherical_.minima();
  f.radial_period = spherical_.mean_minimum_gap();
  f.upward_crossings = crossings_;
  if (crossings_ >= 2)
    f.vertical_period =
        std::fabs(last_crossing_ - first_crossing_) / static_cast<long double>(crossings_ - 1);
  if (crossings_ > 0) f.crossing_gap = gaps_ / static_cast<long double>(crossings_);
  // A mean gap of 0.01 in a period of 0.15 is sparse, since 20 * 0.01 exceeds 0.15.
  f.section_sparse =
      crossings_ >= 2 && f.crossing_gap * kSamplesPerVerticalPeriod > f.vertical_period;
  // This comes last because it reads rap, zmax, pericentres and radial_period from f.
  frequencies(f);
  return f;
}

bool OrbitFigures::regular() const {
  // An orbit with neither line measured has no drift and so does not count as regular.
  return drift_defined && drift < kRegularDrift;
}

namespace {

// A line measured over a whole series and over its two halves.
struct Measured {
  Line whole;
  double drift = 0;  // relative difference of the halves' lines
  bool halves = false;
  std::string problem;
};

// The strongest line of a series (near hint, if given, when the strongest lies far from it),
// with its halves' near it. least: the smallest amplitude that is a line, not rounding.
Measured measure(const EvenSeries& series, double hint, double least) {
  Measured m;
  const std::vector<double>& x = series.values();
  const double dt = static_cast<double>(series.spacing());
  m.whole = strongest_line(x.data(), x.size(), dt);
  // The hint overrules a stronger line more than 30% away from it: with a hint of 10 and a
  // strongest line at 20, the search is repeated between 7 and 13.
  if (m.whole.defined && hint > 0 && std::fabs(m.whole.frequency - hint) > 0.3 * hint)
    m.whole = strongest_line(x.data(), x.size(), dt, 0.7 * hint, 1.3 * hint);
  if (x.size() < 16) {
    m.problem = "fewer than 16 samples";
    return m;
  }
  // Written as a negated comparison so that an amplitude that is not a number is turned down too.
  if (!m.whole.defined || !(m.whole.amplitude > least)) {
    m.whole.defined = false;
    m.problem = "no oscillation of two periods or more above the samples' rounding";
    return m;
  }
  const double period = 2 * std::numbers::pi / m.whole.frequency;
  if (period < 8 * dt) {
    m.whole.defined = false;
    m.problem = "fewer than 8 kept samples a period";
    return m;
  }
  const double span = dt * static_cast<double>(x.size() - 1);
  if (span < 8 * period) {
    m.whole.defined = false;
    m.problem = "fewer than 8 periods in the run";
    return m;
  }
  // With an odd count the second half takes the extra sample. Both searches stay within 20% of the
  // whole run's frequency, so that the halves are compared on the same line and not on a rival
  // one.
  const std::size_t half = x.size() / 2;
  const double f = m.whole.frequency;
  const Line first = strongest_line(x.data(), half, dt, 0.8 * f, 1.2 * f);
  const Line second = strongest_line(x.data() + half, x.size() - half, dt, 0.8 * f, 1.2 * f);
  if (first.defined && second.defined) {
    m.halves = true;
    // For a line at 10, halves at 10.02 and 9.99 give a drift of 0.003, above kRegularDrift.
    m.drift = std::fabs(first.frequency - second.frequency) / f;
  } else {
    m.halves = true;  // a half without the line: as far from regular as can be
    m.drift = 1;
  }
  return m;
}

}  // namespace

void FigureTracker::frequencies(OrbitFigures& f) const {
  std::string note;
  auto add_note = [&](const std::string& text) {
    if (!note.empty()) note += "; ";
    note += text;
  };
  // A line must stand above the rounding of the samples: the digits' own, or that of
  // extended reals.
  const double least_r = std::max(static_cast<double>(noise_), 1e-12 * static_cast<double>(f.rap));
  // The mean time between pericentres gives the angular frequency to look near; 0 tells measure()
  // to take the strongest line wherever it is.
  const double hint =
      f.pericentres >= 2 && f.radial_period > 0
          ? static_cast<double>(2 * std::numbers::pi_v<long double> / f.radial_period)
          : 0;
  const Measured radial = measure(spherical_series_, hint, least_r);
  if (radial.whole.defined) {
    f.omega_r_defined = true;
    f.omega_r = radial.whole.frequency;
  } else {
    add_note("Omega_r not defined (" + radial.problem + ")");
  }
  const double least_z = std::max(static_cast<double>(noise_), 1e-12 * static_cast<double>(f.rap));
  const Measured vertical = measure(z_series_, 0, least_z);
  if (vertical.whole.defined) {
    f.omega_z_defined = true;
    f.omega_z = vertical.whole.frequency;
  } else {
    add_note(f.zmax == 0 ? std::string("Omega_z not defined (the orbit stays in z = 0)")
                         : "Omega_z not defined (" + vertical.problem + ")");
  }
  const std::vector<double>& phi = phi_series_.values();
  if (!phi.empty()) {
    long double sum = 0;
    for (double value : phi) sum += value;
    f.omega_phi_defined = true;
    f.omega_phi = static_cast<double>(sum / static_cast<long double>(phi.size()));
  }
  if (radial.whole.defined || vertical.whole.defined) {
    f.drift_defined = true;
    // An undefined line adds 0 to the maximum, so the drift comes from whichever lines were
    // measured.
    f.drift = std::max(radial.whole.defined ? radial.drift : 0.0,
                       vertical.whole.defined ? vertical.drift : 0.0);
  }
  f.frequency_note = note;
}

void EnergyTracker::add(long double t, long double error, long double floor) {
  // One infinite or NaN error would spoil the sums for good, so such a sample is dropped whole and
  // does not widen the time covered either.
  if (!std::isfinite(error)) return;
  const long double excess = std::fabs(error) - floor;
  if (n_ == 0) {
    largest_ = error;
    largest_t_ = t;
    t_low_ = t_high_ = t;
    // The first sample sets the excess outright: a maximum taken with the initial 0 could never
    // show that all errors lie below their floors.
    excess_ = excess;
  } else {
    if (std::fabs(error) > std::fabs(largest_)) {
      largest_ = error;
      largest_t_ = t;
    }
    if (t < t_low_) t_low_ = t;
    if (t > t_high_) t_high_ = t;
    excess_ = std::max(excess_, excess);
  }
  floor_high_ = std::max(floor_high_, floor);
  floor_sum_ += floor;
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
  // This is the spread of the times about their mean, zero when all samples share one time, and
  // then there is no slope. Times 0, 1, 2 with errors 0, 1e-6, 2e-6 give a slope of 1e-6 and a
  // drift of 2e-6.
  const long double m2 = sum_uu_ - sum_u_ * sum_u_ / n;
  if (!(m2 > 0)) return 0;
  return (sum_ue_ - sum_u_ * sum_e_ / n) / m2 * (t_high_ - t_low_);
}

Advice energy_advice(const EnergyTracker& energy) {
  Advice advice;
  if (!energy.defined()) return advice;
  advice.band = energy.largest();
  advice.drift = energy.drift();
  advice.floor = energy.floor();
  const long double band = std::fabs(advice.band);
  // A drift of the digits' rounding alone is no drift.
  const long double drift_floor = 2 * energy.mean_floor();
  // Tested first, because errors wholly within the digits' floor can support neither a good
  // verdict nor a bad one, whatever their size.
  if (energy.has_floor() && energy.largest_excess() <= 0) {
    advice.kind = AdviceKind::kDigitsCannotTell;
  } else if (band > kLargeEnergyError) {
    // Too large only where an error exceeds the band by more than the digits' floor there:
    // else the digits' rounding alone may have carried it over.
    if (energy.largest_excess() > kLargeEnergyError) {
      advice.kind = AdviceKind::kStepTooLarge;
    } else {
      // For example, a single error of 1.004e-3 with a floor of 5e-6 has an excess of 0.999e-3,
      // which does not pass the limit.
      advice.kind = AdviceKind::kDigitsCannotTell;
      advice.over_band = true;
    }
  } else if (std::fabs(advice.drift) > 0.5L * band && band > 1e-9L &&
             std::fabs(advice.drift) > drift_floor) {
    // The band is within the limit here, but the drift is more than half of it and above twice the
    // mean floor. Without a floor, a band of 4e-6 with a drift of 3e-6 ends here, and with a drift
    // of 1e-6 is fine; bands up to 1e-9 are not judged by drift.
    advice.kind = AdviceKind::kErrorGrows;
  } else {
    advice.kind = AdviceKind::kFine;
  }
  return advice;
}

std::string advice_verdict(const Advice& advice) {
  switch (advice.kind) {
    case AdviceKind::kFine:
      return "fine";
    case AdviceKind::kStepTooLarge:
    case AdviceKind::kErrorGrows:
      return "the step is probably too large";
    case AdviceKind::kDigitsCannotTell:
      return "the table's digits cannot tell";
    // energy_advice() never gives this kind; a caller that knows the run stopped early has to set
    // it.
    case AdviceKind::kRunEndedEarly:
      return "none: the run ended early";
    case AdviceKind::kUndefined:
      break;
  }
  return "none (the energy error is not defined)";
}

std::string advice_reason(const Advice& advice) {
  switch (advice.kind) {
    case AdviceKind::kFine:
      return "the energy error stays within " + format("%.2Le", std::fabs(advice.band)) +
             " and does not drift";
    case AdviceKind::kStepTooLarge:
      return "the energy error exceeds 1e-3 (" + format("%.2Le", advice.band) + ")";
    case AdviceKind::kErrorGrows:
      return "the energy error grows (drift of " + format("%.2Le", advice.drift) + " over the run)";
    case AdviceKind::kDigitsCannotTell:
      if (advice.over_band)
        return "the energy error seen (largest " + format("%.2Le", advice.band) +
               ") exceeds 1e-3 by less than what its 3 decimals allow (up to " +
               format("%.2Le", advice.floor) + ")";
      return "every energy error seen (largest " + format("%.2Le", advice.band) +
             ") is within what its 3 decimals allow (up to " + format("%.2Le", advice.floor) + ")";
    case AdviceKind::kRunEndedEarly:
      return "the energy error is known only up to its last row (largest " +
             format("%.2Le", advice.band) + ")";
    case AdviceKind::kUndefined:
      break;
  }
  return "";
}

std::string advice_text(const Advice& advice) {
  const std::string reason = advice_reason(advice);
  // The reason is empty only for an undefined error, where the verdict already says everything.
  if (reason.empty()) return advice_verdict(advice);
  std::string text = advice_verdict(advice) + ": " + reason;
  if (advice.kind == AdviceKind::kFine)
    text += " (" + format("%.2Le", advice.drift) + " over the run)";
  if (advice.kind == AdviceKind::kStepTooLarge) text += "; try a step several times smaller";
  if (advice.kind == AdviceKind::kDigitsCannotTell)
    text += "; put the run's input beside the table to measure it";
  return text;
}

// Unlike the verdict, the word keeps a too large step and a growing error apart. The results are
// string literals, so the pointer stays valid and must not be freed.
const char* advice_word(AdviceKind kind) {
  switch (kind) {
    case AdviceKind::kFine:
      return "fine";
    case AdviceKind::kStepTooLarge:
      return "step_too_large";
    case AdviceKind::kErrorGrows:
      return "error_grows";
    case AdviceKind::kDigitsCannotTell:
      return "digits_cannot_tell";
    case AdviceKind::kRunEndedEarly:
      return "run_ended_early";
    case AdviceKind::kUndefined:
      break;
  }
  return "undefined";
}

}  // namespace tarnwel_plot
