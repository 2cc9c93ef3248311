// The Python module's runs: the record read from text, the run of one orbit with its
// faults trapped on its own thread, and the pool of threads of many orbits.

#include "orbit_runs.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>

#include "core/faults.h"
#include "core/orbit_run.h"
#include "platform/fault_trap.h"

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

tarnwel::ReadInput read_text(std::string_view text) {
  textio::TextSource in(text);
  return tarnwel::read_input(in, faults::Trapping{});
}

RunResult run_orbit(const Record& rec, const galaxy::Model& model, const std::atomic<bool>& stop) {
  RunResult result;
  KeepRows out{&result, &stop};
  tarnwel::Orbit o;
  result.end = tarnwel::run_record(rec, model, o, out, faults::Trapping{});
  if (out.full && result.end.how == tarnwel::RunEnd::How::kInterrupted) {
    result.end.how = tarnwel::RunEnd::How::kOutOfMemory;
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
        results[k].end = {tarnwel::RunEnd::How::kInterrupted, 0, {}};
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

}  // namespace pyrun
