#include "galaxy_field.h"

#include "platform/x87.h"

namespace galaxy {

Accel star_accel(long double r, long double z) {
  // Softened height; its argument goes through double, as does that of sqrt(num).
  const long double zeta = x87::dsqrt(z * z + h * h);
  const long double num = (zeta + a) * (zeta + a) + r * r;
  const long double sqrt_num = x87::dsqrt(num);
  const long double dPr = (M * r) / (sqrt_num * num);
  // The divisor is zeta*num first, then times sqrt(num).
  const long double dPz = ((zeta + a) * (M * z)) / (sqrt_num * (zeta * num));
  Accel acc;
  acc.ar = x87::negate(dPr) + L2 / ((r * r) * r);
  acc.az = x87::negate(dPz);
  return acc;
}

long double star_potential(long double r, long double z) {
  const long double zeta = x87::dsqrt(z * z + h * h);
  const long double num = (zeta + a) * (zeta + a) + r * r;
  return -M / x87::dsqrt(num) + L2 / (2.0L * (r * r));
}

}  // namespace galaxy
