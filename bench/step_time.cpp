// The run's own step (tarnwel::step on a run's galaxy::Field), N times from the benchmark's
// start (8 0.5 10 -20, eps 0.001 as a double): the time a step and the final r's bits, which
// every build and target must give alike. A plain program, for targets without Google
// Benchmark: bench/wasm-step.sh builds it with em++ and runs it under node beside the native
// software real.
//
//   tarnwel-steptime [N]      (default 3000000)
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/orbit_run.h"

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 3000000;
  tarnwel::Orbit o;
  o.r = ext::from_double(8);
  o.z = ext::from_double(0.5);
  o.vr = ext::from_double(10);
  o.vz = ext::from_double(-20);
  const ext::Real eps = ext::from_double(0.001);
  tarnwel::start(o, galaxy::kDefaultModel, eps);
  const galaxy::Field field(galaxy::kDefaultModel);
  const auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i) tarnwel::step(o, field, eps);
  const auto t1 = std::chrono::steady_clock::now();
  const ext::Bits b = ext::bits_of(o.r);
  std::printf("%.1f ns a step; r after %ld steps %04x:%016llx\n",
              std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(n), n,
              static_cast<unsigned>(b.sign_exp), static_cast<unsigned long long>(b.mant));
  return 0;
}
