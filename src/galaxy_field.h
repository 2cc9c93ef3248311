// The fixed galactic model: a Miyamoto-Nagai potential with a centrifugal term for a fixed
// angular momentum. star_accel gives the accelerations at a point (r, z) of the meridional
// plane; star_potential gives the effective potential energy for energy checks.
#pragma once

namespace galaxy {

// Model constants. a and h are the double values 3.3 and 0.325 carried into extended
// precision unchanged, not the extended values nearest to 3.3 and 0.325.
inline constexpr long double M = 387200.0L;
inline constexpr long double a = 3.3;
inline constexpr long double h = 0.325;
// Squared angular momentum per unit mass about the galactic axis (1760^2).
inline constexpr long double L2 = 3097600.0L;

struct Accel {
  long double ar;
  long double az;
};

// Accelerations at (r, z). Equal inputs give bit-for-bit equal outputs. r = 0 divides by
// zero; |r| or |z| beyond about 1.34e154 overflows the double argument of a square root.
Accel star_accel(long double r, long double z);

// Potential energy per unit mass including the centrifugal term:
// Phi(r, z) + L2 / (2 r^2). Not used by the integration itself.
long double star_potential(long double r, long double z);

}  // namespace galaxy
