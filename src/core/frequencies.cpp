#include "core/frequencies.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tarnwel_plot {

void EvenSeries::add(long double t, double x) {
  if (seen_ == 0) t_first_ = t;
  if (seen_ % stride_ == 0) {
    if (kept_.size() == kCapacity) {
      for (std::size_t k = 0; 2 * k < kept_.size(); ++k) kept_[k] = kept_[2 * k];
      kept_.resize(kCapacity / 2);
      stride_ *= 2;
    }
    if (seen_ % stride_ == 0) {
      kept_.push_back(x);
      t_last_kept_ = t;
    }
  }
  ++seen_;
}

long double EvenSeries::spacing() const {
  if (kept_.size() < 2) return 0;
  return (t_last_kept_ - t_first_) / static_cast<long double>(kept_.size() - 1);
}

namespace {

using Complex = std::complex<double>;

// In place, the size a power of two: X_j = sum_k x_k e^{-2 pi i j k / size}.
void fft(std::vector<Complex>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const double angle = -2 * std::numbers::pi / static_cast<double>(length);
    for (std::size_t start = 0; start < n; start += length) {
      for (std::size_t k = 0; k < length / 2; ++k) {
        const Complex w = std::polar(1.0, angle * static_cast<double>(k));
        const Complex u = a[start + k], v = a[start + k + length / 2] * w;
        a[start + k] = u + v;
        a[start + k + length / 2] = u - v;
      }
    }
  }
}

// |sum_k y_k e^{-i omega k dt}|, the phase turned by a rotation at each sample and taken
// afresh every 256, so that its rounding does not build up.
double magnitude(const std::vector<double>& y, double omega, double dt) {
  double re = 0, im = 0;
  const double c = std::cos(omega * dt), s = -std::sin(omega * dt);
  for (std::size_t start = 0; start < y.size(); start += 256) {
    const double angle = -omega * dt * static_cast<double>(start);
    double pr = std::cos(angle), pi = std::sin(angle);
    const std::size_t end = std::min(y.size(), start + 256);
    for (std::size_t k = start; k < end; ++k) {
      re += y[k] * pr;
      im += y[k] * pi;
      const double next = pr * c - pi * s;
      pi = pr * s + pi * c;
      pr = next;
    }
  }
  return std::hypot(re, im);
}

}  // namespace

Line strongest_line(const double* x, std::size_t n, double dt, double low, double high) {
  Line line;
  if (n < 16 || !(dt > 0)) return line;
  long double mean = 0;
  for (std::size_t k = 0; k < n; ++k) mean += x[k];
  mean /= static_cast<long double>(n);
  // The samples less their mean, under a Hann window.
  std::vector<double> y(n);
  double weights = 0, spread = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double w =
        0.5 *
        (1 - std::cos(2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n - 1)));
    const double d = static_cast<double>(x[k] - mean);
    y[k] = w * d;
    weights += w;
    spread = std::max(spread, std::fabs(d));
  }
  if (!(spread > 0)) return line;
  // The grid four times finer than the window's main lobe is wide, so that the peak lies
  // within a grid step of the largest value on it.
  std::size_t size = 1;
  while (size < 4 * n) size <<= 1;
  std::vector<Complex> spectrum(size, 0.0);
  for (std::size_t k = 0; k < n; ++k) spectrum[k] = y[k];
  fft(spectrum);
  const double bin = 2 * std::numbers::pi / (static_cast<double>(size) * dt);
  // Leave out the lowest bins, where a trend of the series (not a line) lies.
  std::size_t first = 8, last = size / 2 - 1;
  if (high > 0) {
    first = std::max(first, static_cast<std::size_t>(std::ceil(low / bin)));
    last = std::min(last, static_cast<std::size_t>(std::floor(high / bin)));
  }
  if (first + 2 > last) return line;
  std::size_t best = first;
  for (std::size_t j = first; j <= last; ++j)
    if (std::abs(spectrum[j]) > std::abs(spectrum[best])) best = j;
  // The peak must be a maximum of the transform, not the grid's edge.
  if (best == first || best == last || best == 0) return line;
  // Golden section on [best - 1, best + 1] bins.
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  double a = (static_cast<double>(best) - 1) * bin, b = (static_cast<double>(best) + 1) * bin;
  double c = b - ratio * (b - a), d = a + ratio * (b - a);
  double fc = magnitude(y, c, dt), fd = magnitude(y, d, dt);
  for (int iteration = 0; iteration < 200 && b - a > 1e-13 * b; ++iteration) {
    if (fc > fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - ratio * (b - a);
      fc = magnitude(y, c, dt);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + ratio * (b - a);
      fd = magnitude(y, d, dt);
    }
  }
  line.defined = true;
  line.frequency = 0.5 * (a + b);
  line.amplitude = 2 * std::max(fc, fd) / weights;
  return line;
}

}  // namespace tarnwel_plot
