// The fixed galactic model: a Miyamoto-Nagai potential with a centrifugal term for a fixed
// angular momentum. star_accel gives the accelerations at a point (r, z) of the meridional
// plane; star_potential gives the effective potential energy for energy checks.
#pragma once

#include "platform/extended.h"

namespace galaxy {

using ext::Real;

// Model constants. a and h are the double values 3.3 and 0.325 carried into extended
// precision unchanged, not the extended values nearest to 3.3 and 0.325.
inline constexpr Real M = ext::from_double(387200.0);
inline constexpr Real a = ext::from_double(3.3);
inline constexpr Real h = ext::from_double(0.325);
// Squared angular momentum per unit mass about the galactic axis (1760^2).
inline constexpr Real L2 = ext::from_double(3097600.0);

struct Accel {
  Real ar;
  Real az;
};

// Accelerations at (r, z). Equal inputs give bit-for-bit equal outputs. r = 0 divides by
// zero; |r| or |z| beyond about 1.34e154 overflows the double argument of a square root.
Accel star_accel(Real r, Real z);

// Potential energy per unit mass including the centrifugal term:
// Phi(r, z) + L2 / (2 r^2). Not used by the integration itself.
Real star_potential(Real r, Real z);

}  // namespace galaxy
