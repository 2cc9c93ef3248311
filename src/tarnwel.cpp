// The orbit run's library part: the start of the orbit, the two ways of output, the run of
// the steps, and the banner. main is in tarnwel_main.cpp.

#include "tarnwel.h"

namespace tarnwel {
namespace {

static_assert(orbit_files::kMaxRowChars <= background::Writer::kMaxRow);

[[noreturn, gnu::noinline, gnu::cold]] void table_write_error(int err) {
  stops::fail(stops::kFileError, stops::describe_errno("cannot write", stops::table_name(), err));
}

}  // namespace

Orbit start_orbit(const orbit_files::Record& rec) {
  Orbit o;
  o.r = rec.r;
  o.z = rec.z;
  o.vr = rec.vr;
  o.vz = rec.vz;
  o.t = 0;
  start(o, rec.eps);
  return o;
}

void DirectOutput::row(std::int32_t index, const Orbit& o) {
  char text[orbit_files::kMaxRowChars];
  table_.put(text, orbit_files::format_row(text, row_of(index, o)));
  if (table_.error() != 0) table_write_error(table_.error());
}

void BackgroundOutput::table_write_failed(int err) {
  table_write_error(err);
}

void run(Orbit& o, const orbit_files::Record& rec, textio::TextSink& table,
         textio::TextSink& console, bool console_is_terminal) {
  // A terminal is shown each step line as it comes; anything else gets its output from the
  // background writer, when a thread can be had.
  background::Writer writer;
  console.flush();
  if (console_is_terminal || !writer.start(&table, &console)) {
    DirectOutput out(table, console);
    run_steps(o, rec.eps, rec.N, rec.S, out);
    return;
  }
  stops::watch_background(&writer);
  BackgroundOutput out(writer);
  run_steps(o, rec.eps, rec.N, rec.S, out);
  writer.finish();
  stops::watch_background(nullptr);
}

void introd_prog(textio::TextSink& console) {
  console.put_text(
      "\n\n\nNumerical integration of the movement of a star\n"
      "in the Galaxy starting from the neighbourhood of the Sun\n"
      "given its initial position and velocity in the system (r,z)\n"
      "References: Lectures on Physics Vol 1 pag. 9-6\n"
      "Galactic model: two-author article, 1987, The Astronomical Journal Vol 94, 666\n\n"
      "Input Data: ASCII file 'tarnwel.in' with the following format:\n"
      "  r,z = the galactic cilindrical coordinates of the star at t=0\n"
      "  vr,vz = the galactic velocities of the star at t=0\n"
      "  eps = the time integration step\n"
      "  N = number of steps\n"
      "  S = step write\n\n"
      "Output Data: ASCII file 'tarnwel.out' with the following format:\n"
      "  i = current step\n"
      "  t = current moment of time\n"
      "  r,z = the galactic coordinates of the star at t\n"
      "  vr,vz = the galactic velocities  of the star  at t+eps/2\n"
      "  ar,az = the galactic accelerations of the star at t\n\n");
}

}  // namespace tarnwel
