#include "reintegration.h"

#include <algorithm>
#include <limits>

#include "platform/fault_trap.h"

namespace tarnwel_plot {

// The run's output: each row formatted into the rows' ring, each state up to figure_steps
// into the states' ring; a stop once the reader wants no more rows. Nothing here computes
// with the state: the run is trapped, and only the run's own arithmetic may fault.
struct Reintegration::Output {
  Reintegration& self;
  std::int32_t at = 0;  // the step under way, where a fault is

  void step_begins(std::int32_t i) { at = i; }
  void row(std::int32_t index, const tarnwel::Orbit& o) {
    ExpectedRow* slot = self.rows_.slot();
    if (slot == nullptr) return;
    slot->index = index;
    slot->o = o;
    const std::size_t n = orbit_files::format_row(slot->text, tarnwel::row_of(index, o));
    slot->length = n >= 2 ? n - 2 : n;  // without CR LF
    self.rows_.publish();
  }
  void stepped(std::int64_t i, const tarnwel::Orbit& o) {
    if (i > self.figure_steps_) return;
    for (SpscRing<tarnwel::Orbit>* states : {&self.shape_states_, &self.energy_states_}) {
      if (tarnwel::Orbit* slot = states->slot()) {
        *slot = o;
        states->publish();
      }
      if (i == self.figure_steps_) states->close();
    }
  }
  bool stop_requested() const { return self.rows_.given_up(); }
};

Reintegration::Reintegration(const orbit_files::Record& rec, const galaxy::Model& model,
                             std::int64_t figure_steps, FigureSource& figures)
    : rec_(rec), model_(model), figure_steps_(figure_steps), figures_(figures) {
  producer_ = std::thread([this] { produce(); });
  shape_keeper_ = std::thread([this] { keep_figures(shape_states_, &FigureSource::add_shape); });
  energy_keeper_ = std::thread([this] { keep_figures(energy_states_, &FigureSource::add_energy); });
}

Reintegration::~Reintegration() {
  stop();
  for (std::thread* thread : {&producer_, &shape_keeper_, &energy_keeper_}) {
    if (thread->joinable()) thread->join();
  }
}

void Reintegration::produce() {
  Output out{*this};
  tarnwel::Orbit o;
  tarnwel::RunEnd end{tarnwel::RunEnd::How::kCompleted, 0};
  bool started = false;
  const std::optional<faults::Fault> fault = faults::trap_faults([&] {
    o = tarnwel::start_orbit(rec_, model_);
    started = true;
    out.stepped(0, o);
    end = tarnwel::run_steps(o, model_, rec_.eps, rec_.N, rec_.S, out);
  });
  if (fault) {
    stop_ = {RunStop::How::fault, started ? out.at : 0, fault};
  } else if (end.how == tarnwel::RunEnd::How::kDivideError) {
    stop_ = {RunStop::How::divide_error, end.steps + 1, std::nullopt};
  } else if (end.how == tarnwel::RunEnd::How::kStopRequested) {
    stop_ = {RunStop::How::stopped, end.steps, std::nullopt};
  } else {
    stop_ = {RunStop::How::completed, end.steps, std::nullopt};
  }
  shape_states_.close();
  energy_states_.close();
  rows_.close();
}

void Reintegration::keep_figures(SpscRing<tarnwel::Orbit>& states,
                                 void (FigureSource::*add)(const tarnwel::Orbit&, long double)) {
  while (const tarnwel::Orbit* o = states.front()) {
    (figures_.*add)(*o, rec_.eps);
    states.pop();
  }
}

const ExpectedRow* Reintegration::next_row() {
  if (popped_) rows_.pop();
  const ExpectedRow* row = rows_.front();
  popped_ = row != nullptr;
  return row;
}

void Reintegration::stop() {
  rows_.give_up();
  shape_states_.give_up();
  energy_states_.give_up();
}

void Reintegration::finish_figures() {
  for (std::thread* thread : {&shape_keeper_, &energy_keeper_}) {
    if (thread->joinable()) thread->join();
  }
}

RunFigures figures_of_run(const orbit_files::Record& rec, const galaxy::Model& model) {
  FigureSource source(0, model);
  RunFigures result;
  Reintegration run(rec, model, std::numeric_limits<std::int64_t>::max(), source);
  while (run.next_row() != nullptr) {
  }
  run.finish_figures();
  const RunStop& stop = run.stop_reason();
  result.steps =
      stop.how == RunStop::How::completed ? stop.step : std::max<std::int64_t>(stop.step - 1, 0);
  if (stop.fault) result.fault = faults::fault_message(*stop.fault);
  if (stop.how == RunStop::How::divide_error) result.fault = "Divide error";
  result.figures = source.figures.figures();
  result.energy0 =
      source.energy_defined ? source.e0 : std::numeric_limits<long double>::quiet_NaN();
  result.energy = source.energy;
  result.advice = energy_advice(source.energy);
  return result;
}

}  // namespace tarnwel_plot
