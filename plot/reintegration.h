// The run of an input integrated again exactly as tarnwel integrates it (its run_steps in the
// model, its fault trap), on a thread of its own beside the table's reading. Its every state
// goes once into a ring that four more threads read: one formats the rows the run writes,
// as tarnwel formats them, for the reader to compare in order; three keep the figures (of
// the radii, of the height and the section, of the energy) from the states up to a step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "core/faults.h"
#include "core/orbit_run.h"
#include "core/record.h"
#include "core/run_end.h"
#include "core/table_row.h"
#include "figure_source.h"
#include "spsc_ring.h"

namespace tarnwel_plot {

// A row of the run as tarnwel writes it (without its CR LF), and the time and place of its
// state: what the table's reader takes of it, side by side at the start of the slot, so that
// a usual row is three cache lines.
struct alignas(64) ExpectedRow {
  ext::Real t{}, r{}, z{};
  std::int32_t index = 0;
  std::uint16_t length = 0;
  bool usable = true;  // every value finite and within kLargestUsableValue
  char text[orbit_files::kMaxRowChars];
  std::string_view row() const { return {text, length}; }
};
static_assert(orbit_files::kMaxRowChars <= UINT16_MAX);

class Reintegration {
 public:
  // The states after 0 to figure_steps steps go to figures, which is the figures thread's
  // until finish_figures().
  Reintegration(const orbit_files::Record& rec, const galaxy::Model& model,
                std::int64_t figure_steps, FigureSource& figures);
  ~Reintegration();
  Reintegration(const Reintegration&) = delete;
  Reintegration& operator=(const Reintegration&) = delete;

  // The run's next row, valid until the next call; nullptr when it writes no further one
  // (then stop_reason() says why).
  const ExpectedRow* next_row();
  const tarnwel::RunEnd& stop_reason() const { return stop_; }
  // Ends the run where it is: no more rows are wanted.
  void stop();
  // Waits for the figures thread to take every state it is given.
  void finish_figures();

 private:
  struct Output;
  // A state of the run after k steps, and whether the run writes it as a row.
  struct Step {
    tarnwel::Orbit o;
    std::int64_t k = 0;
    bool row = false;
  };
  enum Reader { kFormatter, kRadii, kHeight, kEnergy, kReaders };
  void produce();
  void format_rows();
  void keep_figures(Reader reader, void (FigureSource::*add)(const tarnwel::Orbit&, long double));

  orbit_files::Record rec_;
  galaxy::Model model_;
  std::int64_t figure_steps_;
  FigureSource& figures_;
  // Every state, once, for the formatter of the rows and the three keepers of the figures.
  BroadcastRing<Step, kReaders> steps_{8192};
  SpscRing<ExpectedRow> rows_{4096};
  bool popped_ = false;   // the row next_row() returned last is still in the ring
  tarnwel::RunEnd stop_;  // written by the producer before it closes steps_
  std::thread producer_, formatter_, keepers_[3];
};

// The figures of a record's run, integrated with tarnwel's own steps, from every step's
// unrounded state up to the run's last row, as tarnwel-plot gives them for the run's table:
// what a face without a table (the Python module) asks for.
struct RunFigures {
  OrbitFigures figures;
  long double energy0 = 0;  // E at t = 0; NaN where not defined
  EnergyTracker energy;     // (E - E(0)) / |E(0)| over those steps
  Advice advice;
  std::int64_t steps = 0;  // the steps taken
  tarnwel::RunEnd end;     // how the run ended
  std::string fault;       // the stop's text if the run stops early, e.g. "Divide error"
};
RunFigures figures_of_run(const orbit_files::Record& rec,
                          const galaxy::Model& model = galaxy::kDefaultModel);

}  // namespace tarnwel_plot
