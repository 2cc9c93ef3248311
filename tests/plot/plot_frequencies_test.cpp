// The periods and frequencies of an orbit: the radial period from the spherical radius's
// pericentres, turning points above the figures' floor, the frequencies against the planar
// energy integral and against the mean periods, and the drift that tells a chaotic orbit from
// a regular one; the advice that knows the digits' floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/frequencies.h"
#include "core/orbit_figures.h"
#include "model_values.h"
#include "reintegration.h"
#include "summary_formats.h"

namespace tarnwel_plot {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// An input's run as tarnwel integrates it, its figures from every step.
struct Orbit {
  double r, z, vr, vz;
  double lz = 1760;
};

RunFigures run_figures(const Orbit& o, double eps, std::int32_t steps, std::int32_t every) {
  orbit_files::Record rec;
  rec.r = o.r;
  rec.z = o.z;
  rec.vr = o.vr;
  rec.vz = o.vz;
  rec.eps = eps;
  rec.N = steps;
  rec.S = every;
  ModelValues model;
  model.lz = o.lz;
  return figures_of_run(rec, model.model());
}

// The figures of t = 0 to 20 at step eps, a row every `every` steps (every = steps: one row).
OrbitFigures figures_at(const Orbit& o, double eps, std::int32_t every = 0) {
  const auto steps = static_cast<std::int32_t>(std::lround(20 / eps));
  return run_figures(o, eps, steps, every == 0 ? steps : every).figures;
}

std::string name_of(const Orbit& o) {
  return std::to_string(o.r) + " " + std::to_string(o.z) + " " + std::to_string(o.vr) + " " +
         std::to_string(o.vz) + " --lz " + std::to_string(o.lz);
}

// Tr is the mean time between pericentres of the spherical radius: for orbits that leave
// the plane it is not the mean time between minima of the cylindrical r, which half and
// third periods of the vertical motion add. Against the same orbit at a step five times
// smaller (the leapfrog's own error shrinks 25 times) and its frequency Omega_r there.
TEST(PlotPeriods, RadialPeriodOfOrbitsOutOfThePlane) {
  const Orbit orbits[] = {
      {15, 12, 0, 0},       // high above the plane: the cylindrical r had 0.366
      {5, 6, 0, 0, 1000},   // --lz 1000: 0.261
      {10, 5, 0, 0},        // -9.5 %
      {10, 0, 0, 30},       // a dip of r 6e-7 deep after an apocentre: -7.3 %
      {9.724236, 0, 0, 8},  // a dip 2.7e-11 deep in step 1
  };
  for (const Orbit& o : orbits) {
    SCOPED_TRACE(name_of(o));
    const OrbitFigures f = figures_at(o, 0.001, 1);
    const OrbitFigures fine = figures_at(o, 0.0002);
    ASSERT_GE(f.pericentres, 2u);
    ASSERT_TRUE(fine.omega_r_defined);
    EXPECT_NEAR(static_cast<double>(f.radial_period), static_cast<double>(fine.radial_period),
                2e-3);
    EXPECT_NEAR(static_cast<double>(f.radial_period), kTwoPi / fine.omega_r, 2e-3);
    EXPECT_EQ(f.pericentres, fine.pericentres);
  }
}

// A turning point within the floor is no turning point: a dip of 1e-6 on the falling side
// of a radius of 10 (a minimum that the next maximum exceeds by 1e-6) moves neither the
// count of pericentres nor their mean gap; without the floor it would.
TEST(PlotPeriods, AWiggleBelowTheFloorIsNoTurn) {
  auto track = [](bool dip, long double relative) {
    ExtremeTracker tracker(0, relative);
    const int samples = 20001;
    for (int k = 0; k < samples; ++k) {
      const long double t = k * 0.001L;
      long double x = 10 + std::cos(2 * std::numbers::pi_v<long double> * t / 0.7L);
      // At t = 5.2, falling: x holds back 1e-6 below the step before, then rises back to it.
      if (dip && (k == 5201 || k == 5202)) {
        const long double before = 10 + std::cos(2 * std::numbers::pi_v<long double> * 5.2L / 0.7L);
        x = k == 5201 ? before - 1e-6L : before;
      }
      tracker.add(t, x);
    }
    return tracker;
  };
  const ExtremeTracker plain = track(false, kTurnFloorRelative);
  const ExtremeTracker dipped = track(true, kTurnFloorRelative);
  EXPECT_EQ(plain.minima(), 29u);  // at t = 0.35, 1.05, ..., 19.95
  EXPECT_EQ(dipped.minima(), plain.minima());
  EXPECT_NEAR(static_cast<double>(dipped.mean_minimum_gap()), 0.7, 1e-6);
  EXPECT_EQ(dipped.mean_minimum_gap(), plain.mean_minimum_gap());
  // Without a floor the dip is a pericentre of its own.
  EXPECT_EQ(track(true, 0).minima(), plain.minima() + 1);
}

// The radial period of an orbit in the plane z = 0 from the energy integral:
// Tr = 2 * integral from rperi to rap of dr / sqrt(2 (E - Phi(r, 0) - Lz^2 / (2 r^2))).
double planar_radial_period(const Orbit& o) {
  const double M = 387200, a = 3.3, h = 0.325;
  auto effective = [&](double r) {
    return -M / std::sqrt(r * r + (a + h) * (a + h)) + o.lz * o.lz / (2 * r * r);
  };
  const double E = 0.5 * o.vr * o.vr + effective(o.r);
  auto root = [&](double low, double high) {  // E - effective changes sign on [low, high]
    const bool rising = E - effective(low) < 0;
    for (int k = 0; k < 200; ++k) {
      const double mid = 0.5 * (low + high);
      if ((E - effective(mid) < 0) == rising)
        low = mid;
      else
        high = mid;
    }
    return 0.5 * (low + high);
  };
  // The circular radius, where the effective potential is least, lies between the turns.
  double least = o.r;
  for (double r = 0.05; r < 200; r *= 1.0001)
    if (effective(r) < effective(least)) least = r;
  const double rperi = root(1e-3, least), rap = root(least, 1e4);
  // r = c - d cos(theta): the integrand d sin(theta) / sqrt(2 (E - effective)) is smooth.
  const double c = 0.5 * (rap + rperi), d = 0.5 * (rap - rperi);
  const int n = 200000;
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    const double theta = std::numbers::pi * (k + 0.5) / n;
    const double r = c - d * std::cos(theta);
    sum += d * std::sin(theta) / std::sqrt(2 * (E - effective(r)));
  }
  return 2 * sum * std::numbers::pi / n;
}

// Orbits in the plane: Tr and 2 pi / Omega_r against the energy integral, to the step's own
// error, which shrinks 4 times when the step is halved; no vertical frequency, and a note.
TEST(PlotFrequencies, PlanarOrbitsAgainstTheEnergyIntegral) {
  const Orbit orbits[] = {
      {8, 0, 10, 0},  // near-circular: an epicycle 0.2 kpc wide
      {8, 0, 80, 0},  // eccentric
      {12, 0, -40, 0, 900},
  };
  for (const Orbit& o : orbits) {
    SCOPED_TRACE(name_of(o));
    const double exact = planar_radial_period(o);
    const OrbitFigures coarse = figures_at(o, 0.002), fine = figures_at(o, 0.001);
    ASSERT_TRUE(coarse.omega_r_defined && fine.omega_r_defined);
    EXPECT_NEAR(static_cast<double>(fine.radial_period), exact, 2e-3);
    const double coarse_error = kTwoPi / coarse.omega_r - exact;
    const double fine_error = kTwoPi / fine.omega_r - exact;
    EXPECT_LT(std::fabs(fine_error), 3e-4 * exact);
    EXPECT_NEAR(coarse_error / fine_error, 4, 0.4) << coarse_error << " " << fine_error;
    EXPECT_FALSE(fine.omega_z_defined);
    EXPECT_NE(fine.frequency_note.find("the orbit stays in z = 0"), std::string::npos);
    // Omega_phi is the mean of Lz / r^2.
    ASSERT_TRUE(fine.omega_phi_defined);
    EXPECT_GT(fine.omega_phi, o.lz / (fine.Rmax * fine.Rmax));
    EXPECT_LT(fine.omega_phi, o.lz / (fine.Rmin * fine.Rmin));
    EXPECT_TRUE(fine.regular());
  }
}

// A near-circular orbit, an epicycle 1e-3 kpc wide about the circular radius of Lz = 1760
// (where a Staeckel estimate of the frequencies fails): Omega_r is the epicyclic frequency
// kappa, kappa^2 = Phi''(rc) + 3 Lz^2 / rc^4, and Omega_phi is Lz / rc^2, to the epicycle's
// second order and the step's error.
TEST(PlotFrequencies, NearCircularOrbitHasItsEpicyclicFrequency) {
  const double M = 387200, ah = 3.3 + 0.325, lz = 1760;
  auto force = [&](double r) {  // -dPhi_eff/dr in the plane
    return -M * r / std::pow(r * r + ah * ah, 1.5) + lz * lz / (r * r * r);
  };
  double low = 2, high = 30;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (low + high);
    (force(mid) > 0 ? low : high) = mid;
  }
  const double rc = 0.5 * (low + high), dr = 1e-4;
  const double kappa = std::sqrt(-(force(rc + dr) - force(rc - dr)) / (2 * dr));
  const OrbitFigures f = figures_at({rc + 1e-3, 0, 0, 0, lz}, 0.001);
  ASSERT_TRUE(f.omega_r_defined) << f.frequency_note;
  EXPECT_NEAR(f.omega_r / kappa, 1, 2e-5) << f.omega_r << " " << kappa;
  EXPECT_NEAR(f.omega_phi / (lz / (rc * rc)), 1, 2e-5);
  EXPECT_NEAR(static_cast<double>(f.radial_period), kTwoPi / kappa, 2e-3);
  // Exactly circular to the rounding of extended reals: no line, and a note says why.
  const OrbitFigures circular = figures_at({rc, 0, 0, 0, lz}, 0.001);
  EXPECT_FALSE(circular.omega_r_defined) << circular.omega_r;
  EXPECT_NE(circular.frequency_note.find("Omega_r not defined (no oscillation"), std::string::npos)
      << circular.frequency_note;
}

// Regular orbits out of the plane: the frequencies against the mean periods, and the step's
// error in them shrinking 4 times a halving (against a step 8 times smaller: 4.2 times).
TEST(PlotFrequencies, RegularOrbitsAgainstTheirMeanPeriods) {
  const Orbit orbits[] = {
      {8, 0.5, 10, -20}, {15, 12, 0, 0}, {5, 6, 0, 0, 1000}, {10, 5, 0, 0}, {10, 0, 0, 30},
  };
  for (const Orbit& o : orbits) {
    SCOPED_TRACE(name_of(o));
    const OrbitFigures coarse = figures_at(o, 0.001), fine = figures_at(o, 0.0005),
                       finest = figures_at(o, 0.000125);
    ASSERT_TRUE(fine.omega_r_defined && fine.omega_z_defined && fine.drift_defined);
    EXPECT_NEAR(kTwoPi / fine.omega_r, static_cast<double>(fine.radial_period),
                5e-3 * static_cast<double>(fine.radial_period));
    EXPECT_NEAR(kTwoPi / fine.omega_z, static_cast<double>(fine.vertical_period),
                5e-3 * static_cast<double>(fine.vertical_period));
    EXPECT_TRUE(fine.regular()) << fine.drift;
    for (auto omega : {&OrbitFigures::omega_r, &OrbitFigures::omega_z}) {
      const double a = coarse.*omega - finest.*omega, b = fine.*omega - finest.*omega;
      EXPECT_NEAR(a / b, 4, 0.6) << a << " " << b;
    }
  }
}

// The drift between the run's halves tells an orbit whose frequencies wander from one whose
// frequencies hold: the same orbit near the centre (--lz 100) at a step too large for it,
// where the leapfrog's own error makes it chaotic, and at a step five times smaller.
TEST(PlotFrequencies, ADriftingOrbitIsToldFromARegularOne) {
  const Orbit o{8, 1, 100, 0, 100};
  const RunFigures coarse = run_figures(o, 0.0005, 100000, 100000);
  const RunFigures fine = run_figures(o, 0.0001, 500000, 500000);
  ASSERT_TRUE(coarse.figures.drift_defined && fine.figures.drift_defined);
  EXPECT_GT(coarse.figures.drift, 10 * kRegularDrift);
  EXPECT_FALSE(coarse.figures.regular());
  EXPECT_LT(fine.figures.drift, 1e-3 * kRegularDrift);
  EXPECT_TRUE(fine.figures.regular());
}

// The strongest line of a sum of lines: the largest one's frequency, to far below the step's
// error, and its amplitude.
TEST(PlotFrequencies, StrongestLineOfASumOfLines) {
  std::vector<double> x;
  const double dt = 0.001;
  for (int k = 0; k < 20000; ++k) {
    const double t = k * dt;
    x.push_back(3 + 2 * std::cos(19.3 * t + 0.4) + 0.5 * std::cos(38.6 * t) +
                0.3 * std::sin(7.1 * t));
  }
  const Line line = strongest_line(x.data(), x.size(), dt);
  ASSERT_TRUE(line.defined);
  EXPECT_NEAR(line.frequency, 19.3, 1e-6);  // 5e-8 of it; the step's error is 1e-5
  EXPECT_NEAR(line.amplitude, 2, 1e-3);
  // Within a band, that band's line.
  const Line low = strongest_line(x.data(), x.size(), dt, 5, 10);
  ASSERT_TRUE(low.defined);
  EXPECT_NEAR(low.frequency, 7.1, 1e-5);
  // A constant has none; nor have too few samples.
  const std::vector<double> flat(1000, 2.5);
  EXPECT_FALSE(strongest_line(flat.data(), flat.size(), dt).defined);
  EXPECT_FALSE(strongest_line(x.data(), 10, dt).defined);
}

// A series kept at equal steps: all of it, then every second, fourth, ... sample.
TEST(PlotFrequencies, EvenSeriesKeepsEqualSteps) {
  EvenSeries series;
  const std::uint64_t n = 3 * EvenSeries::kCapacity + 5;
  for (std::uint64_t k = 0; k < n; ++k) series.add(k * 0.5L, static_cast<double>(k));
  const std::vector<double>& kept = series.values();
  ASSERT_GE(kept.size(), EvenSeries::kCapacity / 2);
  ASSERT_LE(kept.size(), EvenSeries::kCapacity);
  const double stride = kept[1] - kept[0];
  EXPECT_EQ(stride, 4);
  for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(kept[k], static_cast<double>(k) * stride);
  EXPECT_EQ(series.spacing(), 0.5L * stride);
}

// The advice from the digits: too large only where an error exceeds the band by more than
// the digits' floor there; within the floor, or over the band by less than it, the digits
// cannot tell. From exact states (no floor) the band alone decides.
TEST(PlotAdvice, TooLargeOnlyAboveTheDigitsFloor) {
  struct Case {
    const char* name;
    double error, floor;
    AdviceKind kind;
  };
  const Case cases[] = {
      // 8 0 150 20 0.001 20000 1 from its table: 1.51e-3 with a floor of 8.7e-4 (its
      // re-integration gives 8.95e-4: fine).
      {"over the band by less than the floor", 1.51e-3, 8.7e-4, AdviceKind::kDigitsCannotTell},
      {"over the band by more than the floor", 2.5e-3, 8.7e-4, AdviceKind::kStepTooLarge},
      {"within the floor", 5e-4, 8.7e-4, AdviceKind::kDigitsCannotTell},
      {"exact, over the band", 1.51e-3, 0, AdviceKind::kStepTooLarge},
      {"exact, within the band", 8.95e-4, 0, AdviceKind::kFine},
      {"above the floor, within the band", 9e-4, 1e-4, AdviceKind::kFine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnergyTracker energy;
    for (int k = 0; k < 1000; ++k) {
      const double t = k * 0.02;
      // An error that swings between 0 and -c.error and does not drift.
      energy.add(t, -c.error * 0.5 * (1 - std::cos(t * 19)), c.floor);
    }
    const Advice advice = energy_advice(energy);
    EXPECT_EQ(advice.kind, c.kind) << advice_text(advice);
    EXPECT_EQ(advice_word(advice.kind), std::string(advice_word(c.kind)));
  }
}

// No two of the summary's columns differ only in case (SQL imports, spreadsheets and
// str.lower() take them for one): the model's options are model_lz, model_mass, model_a and
// model_h, apart from the orbit's figures Lz, energy and e.
TEST(PlotSummary, ColumnNamesDifferInAnyCase) {
  auto lower = [](std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
  };
  std::vector<std::string> names;
  for (const std::string& name : summary_columns()) names.push_back(lower(name));
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  for (const char* option : {"mass", "a", "h"})
    EXPECT_EQ(std::count(names.begin(), names.end(), option), 0) << option;
  for (const char* column : {"model_lz", "lz", "energy", "e", "omega_r", "omega_z", "omega_phi",
                             "freq_drift", "regular", "turn_floor"})
    EXPECT_EQ(std::count(names.begin(), names.end(), column), 1) << column;
}

}  // namespace
}  // namespace tarnwel_plot
