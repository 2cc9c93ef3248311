#include "cli/run_outputs.h"

#include <cstring>

#include "core/run_service.h"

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

// The stop of a run of N steps that ended early; nothing for one that completed. An interrupt
// honoured at the end of the last step found the run complete: complete it is.
void stop_if_early(const RunEnd& end, std::int32_t N) {
  switch (end.how) {
    case RunEnd::How::kCompleted:
      return;
    case RunEnd::How::kDivideError:
      stops::divide_error();
    case RunEnd::How::kInterrupted:
      if (end.step == N) return;
      [[fallthrough]];
    case RunEnd::How::kFault:  // not here: a fault stops the process as it comes
    case RunEnd::How::kOutOfMemory:
      stops::interrupted();
  }
}

}  // namespace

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

namespace {

// The steps into out, with what the console shows of them; the stop of a run that ends early.
template <class Output>
void run_shown(const galaxy::Model& model, const orbit_files::Record& rec, Output& out,
               const ConsoleShows& shows) {
  RunEnd end;
  Orbit o;
  if (shows.step_lines && shows.progress == nullptr) {
    end = run_record(rec, model, o, out, Untrapped{});
  } else if (shows.step_lines) {
    ShownOutput<Output, true, true> shown(out, shows.progress);
    end = run_record(rec, model, o, shown, Untrapped{});
  } else if (shows.progress != nullptr) {
    ShownOutput<Output, false, true> shown(out, shows.progress);
    end = run_record(rec, model, o, shown, Untrapped{});
  } else {
    ShownOutput<Output, false, false> shown(out, nullptr);
    end = run_record(rec, model, o, shown, Untrapped{});
  }
  stop_if_early(end, rec.N);
}

}  // namespace

void run(const galaxy::Model& model, const orbit_files::Record& rec, textio::TextSink& table,
         int table_file, textio::TextSink& console, bool console_is_terminal,
         const ConsoleShows& shows) {
  // A terminal is shown each step line as it comes; anything else gets its output from the
  // background writer, when a thread can be had.
  background::Writer writer;
  console.flush();
  if ((console_is_terminal && shows.step_lines) ||
      !writer.start(&table, &console, BackgroundOutput::format, stops::interrupt_requested)) {
    DirectOutput out(table, table_file, console);
    run_shown(model, rec, out, shows);
    return;
  }
  const int drain = stops::add_drain({catch_up, &writer, table_file, stops::DrainStep::kCatchUp});
  BackgroundOutput out(writer, table_file);
  // Stopped with the writer's catch-up in the drain, so that the stop writes what it was
  // handed first.
  run_shown(model, rec, out, shows);
  writer.finish();
  stops::remove_drain(drain);
}

}  // namespace tarnwel
