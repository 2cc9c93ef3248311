// The run of a table's input followed beside its reading: the re-integration started, its
// rows handed out one by one for the table's lines to be compared with, dropped when they
// stop matching, and, after the table's last row, how the run goes on. Also the figures it
// keeps from every step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/galaxy_field.h"
#include "core/orbit_figures.h"
#include "core/record.h"
#include "figure_source.h"
#include "reintegration.h"

namespace tarnwel_plot {

struct TableResult;

class FollowedRun {
 public:
  // Its figures' model, and the times of their curves and section points.
  FollowedRun(const galaxy::Model& model, const TimeWindow& window);
  FollowedRun(const FollowedRun&) = delete;
  FollowedRun& operator=(const FollowedRun&) = delete;

  // The run of rec, on threads of its own; its figures up to the step figure_steps.
  void start(const orbit_files::Record& rec, long figure_steps);
  // Whether the run is still followed: started, and not dropped.
  bool followed() const { return run_.has_value(); }
  // The run's next row, valid until the next call; nullptr when it writes no further one.
  const ExpectedRow* next_row() { return run_->next_row(); }
  // Why the run has no row for the line line_number.
  std::string no_row_problem(int line_number) const;
  // No longer followed: stops it and waits for its threads.
  void drop() { run_.reset(); }
  // After the table's last row: does the run write more rows, or stop, and where?
  // (result's run_end, run_end_step and run_fault)
  void find_end(TableResult& result);
  // Ends the run where it is and waits for its figures.
  void finish();

  // The figures from every step, the re-integration's threads' until finish().
  FigureSource& figures() { return figures_; }
  const FigureSource& figures() const { return figures_; }

 private:
  galaxy::Model model_;
  FigureSource figures_;
  std::int32_t N_ = 0;                // its input's N
  std::optional<Reintegration> run_;  // last: its threads write figures_
};

}  // namespace tarnwel_plot
