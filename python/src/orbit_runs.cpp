// The Python module's runs: the record read from text, the run of one orbit with its
// faults trapped on its own thread, and the pool of threads of many orbits.

#include "orbit_runs.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>

#include "orbit_run.h"
#include "platform/fault_trap.h"
#include "platform/faults.h"
#include "platform/text_io.h"
#include "trapped_run.h"

namespace pyrun {
namespace {

using orbit_files::Record;

// The output of a run: its rows kept and the stop request polled. Written through memory,
// so that a fault's jump out of the run finds what it left. Nothing is thrown through the
// run: rows that no longer fit end it as a stop would.
struct KeepRows {
  RunResult* result;
  const std::atomic<bool>* stop;
  bool full = false;

  [[gnu::noinline]] void row(std::int32_t index, const tarnwel::Orbit& o) noexcept {
    try {
      result->rows.push_back(tarnwel::row_of(index, o));
    } catch (const std::bad_alloc&) {
      full = true;
    }
  }
  bool stop_requested() const { return full || stop->load(std::memory_order_relaxed); }
};

}  // namespace

ReadResult read_text(std::string_view text) {
  ReadResult out;
  orbit_files::ReadOutcome got;
  out.fault = faults::trap_faults([&] {
    textio::TextSource in(text);
    got = orbit_files::read_record(in, &out.rec);
  });
  if (out.fault) return out;
  out.complete = got.assigned == orbit_files::kRecordFields;
  if (!out.complete) {
    out.message = orbit_files::describe_short_read(got);
    if (const char* hint = orbit_files::short_read_hint(got)) {
      out.message += "\nhint: ";
      out.message += hint;
    }
    return out;
  }
  out.warnings = orbit_files::record_warnings(out.rec, got);
  return out;
}

RunResult run_orbit(const Record& rec, const galaxy::Model& model, const std::atomic<bool>& stop) {
  RunResult result;
  KeepRows out{&result, &stop};
  tarnwel::Orbit o;
  const tarnwel::TrappedEnd trapped = tarnwel::run_trapped(rec, model, o, out);
  result.fault = trapped.fault;
  if (result.fault) {
    result.end = End::kFault;
    result.step = trapped.fault_step;
    return result;
  }
  const tarnwel::RunEnd end = trapped.end;
  switch (end.how) {
    case tarnwel::RunEnd::How::kCompleted:
      result.end = End::kCompleted;
      result.step = end.steps;
      break;
    case tarnwel::RunEnd::How::kDivideError:
      result.end = End::kDivideError;
      result.step = end.steps + 1;
      break;
    case tarnwel::RunEnd::How::kStopRequested:
      result.end = out.full ? End::kOutOfMemory : End::kInterrupted;
      result.step = end.steps;
      break;
  }
  return result;
}

std::vector<RunResult> run_orbits(const std::vector<Record>& recs, const galaxy::Model& model,
                                  unsigned threads, const std::atomic<bool>& stop) {
  std::vector<RunResult> results(recs.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < recs.size();) {
      if (stop.load()) {
        results[k].end = End::kInterrupted;
        continue;
      }
      results[k] = run_orbit(recs[k], model, stop);
    }
  };
  std::vector<std::thread> pool;
  const unsigned n = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(recs.size())));
  // As many threads as can be had: the orbits are shared out among those that start.
  try {
    pool.reserve(n);
    for (unsigned k = 1; k < n; ++k) pool.emplace_back(work);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  work();
  for (std::thread& t : pool) t.join();
  return results;
}

std::string end_text(const RunResult& result) {
  switch (result.end) {
    case End::kFault:
      return faults::fault_message(*result.fault);
    case End::kDivideError:
      return faults::kDivideErrorMessage;
    case End::kInterrupted:
      return "interrupted";
    case End::kOutOfMemory:
      return "out of memory for the rows";
    case End::kCompleted:
      break;
  }
  return "";
}

}  // namespace pyrun
