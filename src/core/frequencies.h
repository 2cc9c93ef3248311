// Frequency analysis of an orbit's series, in the manner of Laskar's NAFF: a series sampled
// at equal steps is kept in bounded memory (every sample, then every second one as it grows,
// and so on), and its strongest line is found as the peak of its Fourier transform with a
// Hann window, first on the grid of a fast transform, then refined on the continuous
// transform until the frequency stops moving. The frequencies are angular (radians per unit
// of time: km/s/kpc in the model's units).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwel_plot {

// A series x(t) at equal steps of t, kept at equal steps of at most kCapacity samples: when
// it is full every second sample is dropped and from then on every second one is kept.
class EvenSeries {
 public:
  static constexpr std::size_t kCapacity = std::size_t{1} << 16;

  void add(long double t, double x);
  // The kept samples and the time between two of them (0 for fewer than two).
  const std::vector<double>& values() const { return kept_; }
  long double spacing() const;
  std::uint64_t seen() const { return seen_; }

 private:
  std::vector<double> kept_;
  std::uint64_t seen_ = 0, stride_ = 1;
  long double t_first_ = 0, t_last_kept_ = 0;
};

struct Line {
  bool defined = false;
  double frequency = 0;  // angular, > 0
  double amplitude = 0;  // of the line, in the series' units
};

// The strongest line of the n samples x[0..n) dt apart, their mean taken off; within
// [low, high] (angular frequencies) when high > 0. Not defined for fewer than 16 samples, a
// series without variation, or a peak at the grid's ends.
Line strongest_line(const double* x, std::size_t n, double dt, double low = 0, double high = 0);

}  // namespace tarnwel_plot
