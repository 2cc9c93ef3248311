#include "galaxy_field.h"

namespace galaxy {
namespace {

// The softened height zeta and num = (zeta + a)^2 + r^2, the square of the potential's
// distance term; the root's argument goes through double.
struct Distance {
  Real zeta;
  Real num;
};

inline Distance distance(Real r, Real z) {
  const Real zeta = ext::dsqrt(z * z + h * h);
  return {zeta, (zeta + a) * (zeta + a) + r * r};
}

}  // namespace

Accel star_accel(Real r, Real z) {
  const auto [zeta, num] = distance(r, z);
  // As zeta's, the argument of sqrt(num) goes through double.
  const Real sqrt_num = ext::dsqrt(num);
  const Real dPr = (M * r) / (sqrt_num * num);
  // The divisor is zeta*num first, then times sqrt(num). dPz comes after dPr, and the
  // centrifugal term after both, faults included: at r = 0, z = inf the invalid INF/INF of
  // dPz is the fault, not the centrifugal term's division by zero.
  const Real zd = ext::after(dPr, z);
  const Real dPz = ((zeta + a) * (M * zd)) / (sqrt_num * (zeta * num));
  const Real rc = ext::after(dPz, r);
  Accel acc;
  acc.ar = ext::negate(dPr) + L2 / ((rc * rc) * rc);
  acc.az = ext::negate(dPz);
  return acc;
}

Real star_potential(Real r, Real z) {
  return -M / ext::dsqrt(distance(r, z).num) + L2 / (ext::from_double(2) * (r * r));
}

}  // namespace galaxy
