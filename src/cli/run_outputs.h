// tarnwel's run of the steps: its two outputs, straight into the table and the console (a
// terminal's), or through the background writer's thread (anything else), and run(), which
// chooses one and turns a run that ends early into its stop.
#pragma once

#include <cstdint>

#include "cli/progress.h"
#include "core/orbit_run.h"
#include "core/record.h"
#include "core/step_line.h"
#include "core/table_row.h"
#include "platform/background.h"
#include "platform/stops.h"
#include "platform/text_io.h"

namespace tarnwel {

// What both outputs tell the stops: the step that begins, for the message of a fault in it,
// and whether an interrupt waits for the end of the step.
struct StopsWatch {
  static void step_begins(std::int32_t i) { stops::at_step(i); }
  static bool stop_requested() { return stops::interrupt_pending(); }
};

// Output for a console that is a terminal: each row formatted and written into the table's
// sink, each step line written at once, so that it shows as its step ends.
class DirectOutput : public StopsWatch {
 public:
  // table_file: the table's number with the stops (stops::add_file).
  DirectOutput(textio::TextSink& table, int table_file, textio::TextSink& console)
      : table_(table), table_file_(table_file), console_(console) {}
  void row(std::int32_t index, const Orbit& o);
  void line(const StepLine& line) {
    char text[StepLine::kRoom];
    console_.put(text, line.write(text));
  }

 private:
  textio::TextSink& table_;
  int table_file_;
  textio::TextSink& console_;
};

// Output for anything else: rows handed over as values and step lines as blocks of text,
// formatted and written by the background writer's thread while the run goes on.
class BackgroundOutput : public StopsWatch {
 public:
  BackgroundOutput(background::Writer& writer, int table_file)
      : writer_(writer), table_file_(table_file) {}
  void row(std::int32_t index, const Orbit& o) {
    writer_.queue_made([index, &o] { return row_of(index, o); });
    if (writer_.table_error() != 0) [[unlikely]]
      stops::write_failed(table_file_, writer_.table_error());
  }
  void line(const StepLine& line) {
    writer_.console_commit(line.write(writer_.console_space(StepLine::kRoom)));
  }
  // Formats a row that row() queued: the writer's formatter (background::Writer::start).
  static std::size_t format(char* out, const void* record);

 private:
  background::Writer& writer_;
  int table_file_;
};

// What the console shows of a run: the step lines or none (--quiet), and each step counted
// on the progress line when there is one (--progress).
struct ConsoleShows {
  bool step_lines = true;
  ProgressLine* progress = nullptr;
};

// Output's rows and stops, and of its step lines what the console shows: without them, no
// step line is made at all.
template <class Output, bool kStepLines, bool kProgress>
class ShownOutput {
 public:
  ShownOutput(Output& out, ProgressLine* progress) : out_(out), progress_(progress) {}
  void row(std::int32_t index, const Orbit& o) { out_.row(index, o); }
  void step_begins(std::int32_t i) {
    out_.step_begins(i);
    if constexpr (kProgress) progress_->step();
  }
  bool stop_requested() { return out_.stop_requested(); }
  void line(const StepLine& line) requires kStepLines { out_.line(line); }

 private:
  Output& out_;
  ProgressLine* progress_;
};

// The record's orbit in model from its start to the end, with the rows going into table (number
// table_file with the stops) and the step lines into console as shows says: through the
// background writer unless console_is_terminal (and shown there) or no thread can be had.
// Both sinks are the caller's again afterwards, all text handed to them. While the writer
// runs, a stop first waits for it. A run that ends early ends here, in its stop: the divide
// error, or the interrupt.
void run(const galaxy::Model& model, const orbit_files::Record& rec, textio::TextSink& table,
         int table_file, textio::TextSink& console, bool console_is_terminal,
         const ConsoleShows& shows = {});

}  // namespace tarnwel
