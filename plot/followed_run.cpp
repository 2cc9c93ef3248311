/*
 * Follows a re-integration in step with a table and words the outcome for the table's result.
 * After start, rows are drawn one at a time; a missing row is explained from the run's stop
 * reason, and after the last row one more is requested to learn how the run goes on. The run must
 * still be held for all of these calls.
 */
#include "followed_run.h"

#include <cstdint>
#include <cstdlib>

#include "core/faults.h"
#include "core/stop_texts.h"
#include "table_analysis.h"

namespace tarnwel_plot {
namespace {

// The steps tried after the table's last row to see how its input's run goes on.
constexpr std::int64_t kMostStepsProbed = 10000000;

}  // namespace

// The states are unrounded, hence noise 0. Window and tracing are set here, before start hands
// figures_ to the run's threads.
FollowedRun::FollowedRun(const galaxy::Model& model, const TimeWindow& window)
    : model_(model), figures_(0, model) {
  figures_.set_window(window);
  figures_.trace_shape = true;
}

void FollowedRun::start(const orbit_files::Record& rec, long figure_steps) {
  N_ = rec.N;
  run_.emplace(rec, model_, figure_steps, figures_);
}

std::string FollowedRun::no_row_problem(int line_number) const {
  const tarnwel::RunEnd& stop = run_->stop_reason();
  if (stop.how == tarnwel::RunEnd::How::kFault && stop.step == 0)
    return "it stops at the start, before any row: " +
           std::string(faults::fault_message(*stop.fault));
  std::string problem = "line " + std::to_string(line_number) + " is a row its run never writes";
  std::string why;
  if (stop.how == tarnwel::RunEnd::How::kFault) why = faults::fault_message(*stop.fault);
  if (stop.how == tarnwel::RunEnd::How::kDivideError)
    why = std::string(faults::kDivideErrorMessage) + " (" + std::string(tarnwel::kRowIntervalZero) +
          ")";
  return problem + (why.empty() ? std::string(" (it ends before)")
                                : ": it stops in step " + std::to_string(stop.step) + " of " +
                                      std::to_string(N_) + ", " + why);
}

void FollowedRun::find_end(TableResult& result) {
  if (result.cut_line > 0) {
    result.run_end = RunAfterTable::kTableEndsEarly;
    return;
  }
  // A run whose next row, or end, is too many steps away is not followed there.
  const std::int64_t N = result.record->N, taken = result.last_index;
  // Widened before the absolute value is taken, so that negating the most negative 32-bit value
  // cannot overflow.
  const std::int64_t every = std::llabs(static_cast<std::int64_t>(result.record->S));
  // Both distances must be too long, as either a row or the end settles the question. With rows
  // every 20000000 steps, a run with 5000000 left is followed, one with 15000000 left is not.
  if (every > kMostStepsProbed && N - taken > kMostStepsProbed) {
    result.run_end = RunAfterTable::kNotFollowed;
    return;
  }
  // This uses up a row, so it must come after the table's last line has been compared.
  if (run_->next_row() != nullptr) {
    result.run_end = RunAfterTable::kTableEndsEarly;
    return;
  }
  const tarnwel::RunEnd& stop = run_->stop_reason();
  switch (stop.how) {
    case tarnwel::RunEnd::How::kFault:
      result.run_end = RunAfterTable::kFault;
      result.run_end_step = stop.step;
      result.run_fault = faults::fault_message(*stop.fault);
      break;
    case tarnwel::RunEnd::How::kDivideError:
      result.run_end = RunAfterTable::kDivideError;
      result.run_end_step = stop.step;
      break;
    default:
      result.run_end = RunAfterTable::kComplete;
  }
}

// The stop comes first, so that the wait is for figures of the steps already taken and not for the
// rest of the run.
void FollowedRun::finish() {
  run_->stop();
  run_->finish_figures();
}

}  // namespace tarnwel_plot
