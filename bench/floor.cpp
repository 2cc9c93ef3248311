// tarnwel-floor: the arithmetic of a tarnwel run and nothing else. It reads the same
// tarnwel.in through the same reader and runs the same start and the same loop of steps
// (tarnwel::run_steps) with the same faults unmasked, into an output that writes nothing: no
// banner, no step lines, no table. The time it takes is the floor that bench/run-e2e.sh
// compares tarnwel with.
//
// Exit status: 0 after the run, 2 when tarnwel.in cannot be read in full; an arithmetic
// fault ends it by SIGFPE.

#include <fcntl.h>
#include <fenv.h>
#include <unistd.h>

#include <cstdint>

#include "core/file_names.h"
#include "core/orbit_run.h"
#include "core/record.h"
#include "platform/text_io.h"

namespace {

// The final state goes here, so that the optimiser cannot drop the loop that makes it.
volatile long double g_sink[7];

}  // namespace

int main() {
  const int fd = ::open(orbit_files::kInputName, O_RDONLY);
  if (fd < 0) return 2;
  orbit_files::Record rec;
  orbit_files::ReadOutcome got;
  {
    textio::TextSource in(textio::read_descriptor, fd);
    got = orbit_files::read_record(in, &rec);
  }
  ::close(fd);
  if (got.assigned < orbit_files::kRecordFields) return 2;

  ::feclearexcept(FE_ALL_EXCEPT);
  ::feenableexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);

  tarnwel::Orbit o = tarnwel::start_orbit(rec, galaxy::kDefaultModel);
  tarnwel::NoOutput nothing;
  tarnwel::run_steps(o, galaxy::kDefaultModel, rec.eps, rec.N, rec.S, nothing);

  const long double state[7] = {o.t, o.r, o.z, o.vr, o.vz, o.ar, o.az};
  for (int k = 0; k < 7; ++k) g_sink[k] = state[k];
  return 0;
}
