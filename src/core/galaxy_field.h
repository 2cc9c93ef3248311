// The galactic model: a Miyamoto-Nagai potential (mass M, scale lengths a and h) with the
// centrifugal term of a fixed angular momentum (L2 its square), as a value. star_accel gives
// the accelerations at a point (r, z) of the meridional plane; star_potential the effective
// potential energy, for energy checks.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/extended.h"

namespace galaxy {

using ext::Real;

// The model's constants. L2 is the squared angular momentum per unit mass about the
// galactic axis; L2 = 0 is an orbit in the meridional plane with no centrifugal term at all
// (nothing is divided by r there).
struct Model {
  Real M, a, h, L2;
};

// The model of the program, as doubles: the mass, the scale lengths and the angular momentum
// per unit mass about the axis.
inline constexpr double kDefaultMass = 387200, kDefaultA = 3.3, kDefaultH = 0.325,
                        kDefaultLz = 1760;

// The model of the program: M = 387200, a = 3.3, h = 0.325 and L2 = 1760^2 = 3097600. a and h
// are the double values 3.3 and 0.325 carried into extended precision unchanged, not the
// extended values nearest to 3.3 and 0.325.
inline constexpr Model kDefaultModel = {
    ext::from_double(kDefaultMass), ext::from_double(kDefaultA), ext::from_double(kDefaultH),
    ext::from_double(kDefaultLz* kDefaultLz)};  // 3097600, exact in a double

// m with the angular momentum lz about the axis instead of its own: L2 = lz * lz, one
// extended multiplication (exact for an lz of up to 32 significant bits, as 1760). lz = 0
// has no centrifugal term.
inline Model with_lz(const Model& m, Real lz) {
  return {m.M, m.a, m.h, lz * lz};
}

struct Accel {
  Real ar;
  Real az;
};

namespace detail {

// The softened height zeta, zeta_a = zeta + a and num = zeta_a^2 + r^2, the square of the
// potential's distance term; the root's argument goes through double. zeta + a is one sum,
// made once: the same operands give the same bits and, had it faulted, the first time would
// have stopped the run.
struct Distance {
  Real zeta;
  Real zeta_a;
  Real num;
};

// h^2 where the distance takes it: made there from the model, or (Made) once for a whole run.
struct SquareOfH {
  TARNWEL_STEP_INLINE Real of(const Model& m) const { return m.h * m.h; }
};

TARNWEL_STEP_INLINE Distance distance(const Model& m, Real r, Real z, const auto& h2) {
  const Real zeta = ext::dsqrt(z * z + h2.of(m));
  const Real zeta_a = zeta + m.a;
  return {zeta, zeta_a, zeta_a * zeta_a + r * r};
}

TARNWEL_STEP_INLINE Distance distance(const Model& m, Real r, Real z) {
  return distance(m, r, z, SquareOfH{});
}

// x is +0 or -0: its significand, integer bit included, is all zero bits, as no other
// value's is. Read where x is, with no comparison on the x87's stack.
inline bool is_zero(const Real& x) {
#if TARNWEL_X87_EXTENDED
  std::uint64_t mant;  // the low 8 of the 10 bytes
  std::memcpy(&mant, &x, sizeof mant);
  return mant == 0;
#else
  return x.mant == 0;
#endif
}

}  // namespace detail

// Accelerations at (r, z). Equal inputs give bit-for-bit equal outputs. With L2 != 0, r = 0
// divides by zero; |r| or |z| beyond about 1.34e154 overflows the double argument of a
// square root. Inline, so that the run's loop keeps r and z in registers: a call into another
// file stores them and loads them back in pieces of another width, which stalls the software
// real's step.
TARNWEL_STEP_INLINE Accel star_accel(const Model& m, Real r, Real z, const auto& h2) {
  const auto [zeta, zeta_a, num] = detail::distance(m, r, z, h2);
  // As zeta's, the argument of sqrt(num) goes through double.
  const Real sqrt_num = ext::dsqrt(num);
  const Real dPr = (m.M * r) / (sqrt_num * num);
  // The divisor is zeta*num first, then times sqrt(num). dPz comes after dPr, and the
  // centrifugal term after both, faults included: at r = 0, z = inf the invalid INF/INF of
  // dPz is the fault, not the centrifugal term's division by zero.
  const Real zd = ext::after(dPr, z);
  const Real dPz = (zeta_a * (m.M * zd)) / (sqrt_num * (zeta * num));
  Accel acc;
  if (detail::is_zero(m.L2)) [[unlikely]] {
    acc.ar = ext::negate(dPr);
  } else {
    const Real rc = ext::after(dPz, r);
    acc.ar = ext::negate(dPr) + m.L2 / ((rc * rc) * rc);
  }
  acc.az = ext::negate(dPz);
  return acc;
}

TARNWEL_STEP_INLINE Accel star_accel(const Model& m, Real r, Real z) {
  return star_accel(m, r, z, detail::SquareOfH{});
}

// A model's field as a run takes it, step after step: the model, and h^2, which is the same
// in every step. In the software real h^2 is made once, when it takes the short way (no
// fault, and the very bits each step would make); otherwise, and on the x87, where it is
// one instruction beside others, each step makes it as star_accel does.
class Field {
 public:
  explicit Field(const Model& m) : model_(m) {
#if !TARNWEL_X87_EXTENDED
    made_ = soft::masked::mul_short(m.h, m.h, h2_);
#endif
  }
  const Model& model() const {
    return model_;
  }
#if TARNWEL_X87_EXTENDED
  TARNWEL_STEP_INLINE Real of(const Model& m) const {
    return m.h * m.h;
  }

 private:
  Model model_;
#else
  TARNWEL_STEP_INLINE Real of(const Model& m) const {
    return made_ ? h2_ : m.h * m.h;
  }

 private:
  Model model_;
  Real h2_{};
  bool made_ = false;
#endif
};

TARNWEL_STEP_INLINE Accel star_accel(const Field& f, Real r, Real z) {
  return star_accel(f.model(), r, z, f);
}

// Potential energy per unit mass including the centrifugal term:
// Phi(r, z) + L2 / (2 r^2). Not used by the integration itself.
Real star_potential(const Model& m, Real r, Real z);

}  // namespace galaxy
