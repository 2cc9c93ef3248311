/*
 * Evaluates the effective potential from the distance term that star_accel also uses.
 */
#include "core/galaxy_field.h"

namespace galaxy {

Real star_potential(const Model& m, Real r, Real z) {
  const Real phi = -m.M / ext::dsqrt(detail::distance(m, r, z).num);
  // Without this return, r = 0 would divide 0 by 0.
  if (detail::is_zero(m.L2)) return phi;
  return phi + m.L2 / (ext::from_double(2) * (r * r));
}

}  // namespace galaxy
