// The cost of the software extended real: one leapfrog step, written once against the
// number type, timed with the x87's long double and with soft::Extended. Both first run the
// example orbit for 1000 steps and must reach the golden state bit for bit; a path that does
// not is not timed.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "core/soft_extended.h"
#include "core/x87.h"
#include "support.h"

namespace {

// The primitives the step needs beyond + - * /, for each number type.
struct Hardware {
  using Real = long double;
  static Real dsqrt(Real x) { return x87::dsqrt(x); }
  static Real negate(Real x) { return x87::negate(x); }
  static Real from_double(double d) { return d; }
  static Real from_long_double(long double x) { return x; }
  static void settle(Real u, Real v) { x87::settle(u, v); }
  static support::Bits80 bits(Real x) {
    const x87::Bits b = x87::bits_of(x);
    return {b.sign_exp, b.mant};
  }
};

struct Software {
  using Real = soft::Extended;
  static Real dsqrt(Real x) { return soft::dsqrt(x); }
  static Real negate(Real x) { return soft::negate(x); }
  static Real from_double(double d) { return soft::from_double(d); }
  static Real from_long_double(long double x) {
    const x87::Bits b = x87::bits_of(x);
    return {b.mant, b.sign_exp};
  }
  static void settle(Real, Real) {}
  static support::Bits80 bits(Real x) { return {x.sign_exp, x.mant}; }
};

template <class P>
struct Orbit {
  typename P::Real t{}, r{}, z{}, vr{}, vz{}, ar{}, az{};
};

// The force field and the step, in the order of operations of galaxy::star_accel and
// tarnwel::step.
template <class P>
inline void accelerate(Orbit<P>& o) {
  using Real = typename P::Real;
  const Real M = P::from_double(387200.0), a = P::from_double(3.3), h = P::from_double(0.325),
             L2 = P::from_double(3097600.0);
  const Real r = o.r, z = o.z;
  const Real zeta = P::dsqrt(z * z + h * h);
  const Real num = (zeta + a) * (zeta + a) + r * r;
  const Real sqrt_num = P::dsqrt(num);
  const Real dPr = (M * r) / (sqrt_num * num);
  const Real dPz = ((zeta + a) * (M * z)) / (sqrt_num * (zeta * num));
  o.ar = P::negate(dPr) + L2 / ((r * r) * r);
  o.az = P::negate(dPz);
}

template <class P>
inline void step(Orbit<P>& o, typename P::Real eps) {
  o.t = o.t + eps;
  o.r = eps * o.vr + o.r;
  o.z = eps * o.vz + o.z;
  accelerate(o);
  o.vr = eps * o.ar + o.vr;
  o.vz = eps * o.az + o.vz;
  P::settle(o.vr, o.vz);
}

template <class P>
Orbit<P> example_start(typename P::Real eps) {
  Orbit<P> o;
  o.r = P::from_double(8);
  o.z = P::from_double(0.5);
  o.vr = P::from_double(10);
  o.vz = P::from_double(-20);
  accelerate(o);
  const typename P::Real half = eps / P::from_double(2);
  o.vr = half * o.ar + o.vr;
  o.vz = half * o.az + o.vz;
  return o;
}

template <class P>
void BM_Step(benchmark::State& state) {
  const typename P::Real eps = P::from_long_double(support::kExampleEps);
  Orbit<P> o = example_start<P>(eps);
  for (int i = 0; i < 1000; ++i) step(o, eps);
  const typename P::Real got[7] = {o.t, o.r, o.z, o.vr, o.vz, o.ar, o.az};
  for (int k = 0; k < 7; ++k) {
    const support::Bits80 b = P::bits(got[k]), want = support::kThousandSteps[k];
    if (b.sign_exp != want.sign_exp || b.mant != want.mant) {
      state.SkipWithError("1000 steps do not give the golden state");
      return;
    }
  }
  // Steps in a chain, as in a run, on the bound orbit of eps 0.001.
  typename P::Real small = P::from_long_double(0.001L);
  benchmark::DoNotOptimize(small);
  for (auto _ : state) step(o, small);
  benchmark::DoNotOptimize(o);
}
BENCHMARK(BM_Step<Hardware>)->Name("BM_Step/x87");
BENCHMARK(BM_Step<Software>)->Name("BM_Step/soft");

}  // namespace

BENCHMARK_MAIN();
