// The orbit run: the leapfrog state and its drift, kick and step, the introductory banner,
// and the step counter of the console. main in tarnwel.cpp drives them in the run's order.
#pragma once

#include <cstddef>

#include "galaxy_field.h"
#include "platform/text_io.h"
#include "platform/x87.h"

namespace tarnwel {

// The orbit state. vr and vz lead t by half a step once the first half kick is done.
struct Orbit {
  long double t = 0, r = 0, z = 0, vr = 0, vz = 0, ar = 0, az = 0;
};

inline void accelerate(Orbit& o) {
  const galaxy::Accel acc = galaxy::star_accel(o.r, o.z);
  o.ar = acc.ar;
  o.az = acc.az;
}

inline void half_kick(Orbit& o, long double eps) {
  o.vr = (eps / 2) * o.ar + o.vr;
  o.vz = (eps / 2) * o.az + o.vz;
}

inline void drift(Orbit& o, long double eps) {
  o.r = eps * o.vr + o.r;
  o.z = eps * o.vz + o.z;
}

inline void kick(Orbit& o, long double eps) {
  o.vr = eps * o.ar + o.vr;
  o.vz = eps * o.az + o.vz;
}

// The start of the integration: the field at the initial position, then the half kick.
inline void start(Orbit& o, long double eps) {
  accelerate(o);
  half_kick(o, eps);
  x87::settle(o.vr, o.vz);
}

// One step: time, drift, field at the new position, kick. A fault in any of it is raised
// before the step returns.
inline void step(Orbit& o, long double eps) {
  o.t = o.t + eps;
  drift(o, eps);
  accelerate(o);
  kick(o, eps);
  x87::settle(o.vr, o.vz);
}

// The step number as the console shows it ("%li\n", CR LF), counted up in decimal digits.
class StepLine {
 public:
  StepLine() { std::memcpy(end_, "\r\n", 2); }
  // Moves to the next step number.
  void next() {
    char* d = end_;
    while (d > first_ && d[-1] == '9') *--d = '0';
    if (d > first_) {
      ++d[-1];
    } else {
      *--first_ = '1';
    }
  }
  const char* data() const { return first_; }
  std::size_t size() const { return static_cast<std::size_t>(end_ + 2 - first_); }

 private:
  char buf_[16] = {};
  char* end_ = buf_ + 12;
  char* first_ = end_;
};

// The introductory banner, on the console.
void introd_prog(textio::TextSink& console);

}  // namespace tarnwel
