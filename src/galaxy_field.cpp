#include "galaxy_field.h"

#include "platform/x87.h"

namespace galaxy {
namespace {

// The softened height zeta and num = (zeta + a)^2 + r^2, the square of the potential's
// distance term; the root's argument goes through double.
struct Distance {
  long double zeta;
  long double num;
};

inline Distance distance(long double r, long double z) {
  const long double zeta = x87::dsqrt(z * z + h * h);
  return {zeta, (zeta + a) * (zeta + a) + r * r};
}

}  // namespace

Accel star_accel(long double r, long double z) {
  const auto [zeta, num] = distance(r, z);
  // As zeta's, the argument of sqrt(num) goes through double.
  const long double sqrt_num = x87::dsqrt(num);
  const long double dPr = (M * r) / (sqrt_num * num);
  // The divisor is zeta*num first, then times sqrt(num). dPz comes after dPr, and the
  // centrifugal term after both, faults included: at r = 0, z = inf the invalid INF/INF of
  // dPz is the fault, not the centrifugal term's division by zero.
  const long double zd = x87::after(dPr, z);
  const long double dPz = ((zeta + a) * (M * zd)) / (sqrt_num * (zeta * num));
  const long double rc = x87::after(dPz, r);
  Accel acc;
  acc.ar = x87::negate(dPr) + L2 / ((rc * rc) * rc);
  acc.az = x87::negate(dPz);
  return acc;
}

long double star_potential(long double r, long double z) {
  return -M / x87::dsqrt(distance(r, z).num) + L2 / (2.0L * (r * r));
}

}  // namespace galaxy
