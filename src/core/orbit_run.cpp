/*
 * Turns a record into the state run_steps advances.
 */
#include "core/orbit_run.h"

namespace tarnwel {

Orbit start_orbit(const orbit_files::Record& rec, const galaxy::Model& model) {
  Orbit o;
  o.r = rec.r;
  o.z = rec.z;
  o.vr = rec.vr;
  o.vz = rec.vz;
  o.t = ext::Real{};  // +0
  // Reads the position and velocities, so it comes last.
  start(o, model, rec.eps);
  return o;
}

}  // namespace tarnwel
