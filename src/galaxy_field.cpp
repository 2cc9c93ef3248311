#include "galaxy_field.h"

#include <cstdint>
#include <cstring>

namespace galaxy {
namespace {

// The softened height zeta and num = (zeta + a)^2 + r^2, the square of the potential's
// distance term; the root's argument goes through double.
struct Distance {
  Real zeta;
  Real num;
};

inline Distance distance(const Model& m, Real r, Real z) {
  const Real zeta = ext::dsqrt(z * z + m.h * m.h);
  return {zeta, (zeta + m.a) * (zeta + m.a) + r * r};
}

// x is +0 or -0: its significand, integer bit included, is all zero bits, as no other
// value's is. Read where x is, with no comparison on the x87's stack.
bool is_zero(const Real& x) {
#if TARNWEL_X87_EXTENDED
  std::uint64_t mant;  // the low 8 of the 10 bytes
  std::memcpy(&mant, &x, sizeof mant);
  return mant == 0;
#else
  return x.mant == 0;
#endif
}

}  // namespace

Accel star_accel(const Model& m, Real r, Real z) {
  const auto [zeta, num] = distance(m, r, z);
  // As zeta's, the argument of sqrt(num) goes through double.
  const Real sqrt_num = ext::dsqrt(num);
  const Real dPr = (m.M * r) / (sqrt_num * num);
  // The divisor is zeta*num first, then times sqrt(num). dPz comes after dPr, and the
  // centrifugal term after both, faults included: at r = 0, z = inf the invalid INF/INF of
  // dPz is the fault, not the centrifugal term's division by zero.
  const Real zd = ext::after(dPr, z);
  const Real dPz = ((zeta + m.a) * (m.M * zd)) / (sqrt_num * (zeta * num));
  Accel acc;
  if (is_zero(m.L2)) [[unlikely]] {
    acc.ar = ext::negate(dPr);
  } else {
    const Real rc = ext::after(dPz, r);
    acc.ar = ext::negate(dPr) + m.L2 / ((rc * rc) * rc);
  }
  acc.az = ext::negate(dPz);
  return acc;
}

Real star_potential(const Model& m, Real r, Real z) {
  const Real phi = -m.M / ext::dsqrt(distance(m, r, z).num);
  if (is_zero(m.L2)) return phi;
  return phi + m.L2 / (ext::from_double(2) * (r * r));
}

}  // namespace galaxy
