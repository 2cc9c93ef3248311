// The orbit run's library part: the start of the orbit, the two ways of output, the run of
// the steps, and the banner. main is in tarnwel_main.cpp.

#include "tarnwel.h"

namespace tarnwel {
namespace {

static_assert(orbit_files::kMaxRowChars <= background::Writer::kMaxText);

// A stop's catch-up while the writer runs: every row and block handed over is written, and
// a table write that failed on them came before the stop.
int catch_up(void* writer) {
  auto* w = static_cast<background::Writer*>(writer);
  w->finish();
  return w->table_error();
}

}  // namespace

Orbit start_orbit(const orbit_files::Record& rec) {
  Orbit o;
  o.r = rec.r;
  o.z = rec.z;
  o.vr = rec.vr;
  o.vz = rec.vz;
  o.t = ext::Real{};  // +0
  start(o, rec.eps);
  return o;
}

std::size_t BackgroundOutput::format(char* out, const void* record) {
  orbit_files::Row row;
  std::memcpy(&row, record, sizeof row);
  return orbit_files::format_row(out, row);
}

void DirectOutput::row(std::int32_t index, const Orbit& o) {
  char text[orbit_files::kMaxRowChars];
  table_.put(text, orbit_files::format_row(text, row_of(index, o)));
  if (table_.error() != 0) [[unlikely]]
    stops::write_failed(table_file_, table_.error());
}

void run(Orbit& o, const orbit_files::Record& rec, textio::TextSink& table, int table_file,
         textio::TextSink& console, bool console_is_terminal) {
  // A terminal is shown each step line as it comes; anything else gets its output from the
  // background writer, when a thread can be had.
  background::Writer writer;
  console.flush();
  if (console_is_terminal ||
      !writer.start(&table, &console, BackgroundOutput::format, stops::interrupt_requested)) {
    DirectOutput out(table, table_file, console);
    run_steps(o, rec.eps, rec.N, rec.S, out);
    return;
  }
  const int drain = stops::add_drain({catch_up, &writer, table_file, stops::DrainStep::kCatchUp});
  BackgroundOutput out(writer, table_file);
  run_steps(o, rec.eps, rec.N, rec.S, out);
  writer.finish();
  stops::remove_drain(drain);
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
