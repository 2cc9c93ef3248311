#include "reintegration.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/faults.h"
#include "core/run_service.h"
#include "orbit_table.h"
#include "platform/fault_trap.h"

namespace tarnwel_plot {

// The run's output: each state into the ring, held back one step until it is known whether
// the run writes it as a row; a stop once the reader wants no more rows. Nothing here
// computes with the state: the run is trapped, and only the run's own arithmetic may fault.
struct Reintegration::Output {
  Reintegration& self;
  Step held;  // the latest state, not yet in the ring
  bool holding = false;

  void started(const tarnwel::Orbit& o) { stepped(0, o); }
  void row(std::int32_t, const tarnwel::Orbit&) { held.row = true; }  // the held state's
  void stepped(std::int64_t i, const tarnwel::Orbit& o) {
    pass_on();
    held = {o, i, false};
    holding = true;
  }
  bool stop_requested() const { return self.rows_.given_up(); }
  void pass_on() {
    if (!holding) return;
    if (Step* slot = self.steps_.slot()) {
      *slot = held;
      self.steps_.publish();
    }
    holding = false;
  }
};

Reintegration::Reintegration(const orbit_files::Record& rec, const galaxy::Model& model,
                             std::int64_t figure_steps, FigureSource& figures)
    : rec_(rec), model_(model), figure_steps_(figure_steps), figures_(figures) {
  producer_ = std::thread([this] { produce(); });
  formatter_ = std::thread([this] { format_rows(); });
  keepers_[0] = std::thread([this] { keep_figures(kRadii, &FigureSource::add_radii); });
  keepers_[1] = std::thread([this] { keep_figures(kHeight, &FigureSource::add_height); });
  keepers_[2] = std::thread([this] { keep_figures(kEnergy, &FigureSource::add_energy); });
}

Reintegration::~Reintegration() {
  stop();
  for (std::thread* thread : {&producer_, &formatter_, &keepers_[0], &keepers_[1], &keepers_[2]}) {
    if (thread->joinable()) thread->join();
  }
}

void Reintegration::produce() {
  Output out{*this, {}, false};
  tarnwel::Orbit o;
  stop_ = tarnwel::run_record(rec_, model_, o, out, faults::Trapping{});
  out.pass_on();  // the last state: after the last step, or before the one that faults
  steps_.close();
}

// The rows of the run, formatted for the reader, until it wants no more or the run ends.
void Reintegration::format_rows() {
  for (;;) {
    const Step* step = steps_.poll(kFormatter);
    if (step == nullptr) {
      rows_.hand_over();  // the rows formatted so far, before waiting for the run
      step = steps_.front(kFormatter);
      if (step == nullptr) break;
    }
    if (step->row) {
      ExpectedRow* slot = rows_.slot();
      if (slot == nullptr) break;
      const tarnwel::Orbit& o = step->o;
      slot->index = static_cast<std::int32_t>(step->k);
      slot->t = o.t;
      slot->r = o.r;
      slot->z = o.z;
      const std::size_t n = orbit_files::format_row(slot->text, tarnwel::row_of(slot->index, o));
      slot->length = static_cast<std::uint16_t>(n >= 2 ? n - 2 : n);  // without CR LF
      slot->usable = true;
      for (long double value : {o.t, o.r, o.z, o.vr, o.vz, o.ar, o.az})
        slot->usable = slot->usable && std::fabs(value) <= kLargestUsableValue;
      rows_.publish();
    }
    steps_.pop(kFormatter);
  }
  steps_.leave(kFormatter);
  rows_.close();
}

void Reintegration::keep_figures(Reader reader,
                                 void (FigureSource::*add)(const tarnwel::Orbit&, long double)) {
  while (const Step* step = steps_.front(reader)) {
    if (step->k > figure_steps_) break;
    (figures_.*add)(step->o, rec_.eps);
    steps_.pop(reader);
  }
  steps_.leave(reader);
}

const ExpectedRow* Reintegration::next_row() {
  if (popped_) rows_.pop();
  const ExpectedRow* row = rows_.front();
  popped_ = row != nullptr;
  return row;
}

void Reintegration::stop() {
  rows_.give_up();
}

void Reintegration::finish_figures() {
  for (std::thread& keeper : keepers_) {
    if (keeper.joinable()) keeper.join();
  }
}

RunFigures figures_of_run(const orbit_files::Record& rec, const galaxy::Model& model) {
  // The figures of the states up to the last row, as tarnwel-plot takes them from the table
  // of the run; a run that stops before that row is taken again up to the last it wrote.
  std::int64_t bound = tarnwel::RowSchedule::last_row_index(rec.N, rec.S);
  for (;;) {
    FigureSource source(0, model);
    RunFigures result;
    std::int64_t last_row = -1;
    Reintegration run(rec, model, bound, source);
    while (const ExpectedRow* row = run.next_row()) last_row = row->index;
    run.finish_figures();
    const tarnwel::RunEnd& stop = run.stop_reason();
    if (last_row >= 0 && last_row < bound) {
      bound = last_row;
      continue;
    }
    result.steps = stop.steps_done();
    result.end = stop;
    result.fault = tarnwel::end_message(stop);
    result.figures = source.figures.figures();
    result.energy0 =
        source.energy_defined ? source.e0 : std::numeric_limits<long double>::quiet_NaN();
    result.energy = source.energy;
    result.advice = energy_advice(source.energy);
    return result;
  }
}

}  // namespace tarnwel_plot
