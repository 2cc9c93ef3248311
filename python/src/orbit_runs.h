// The runs of the Python module: a record from the text of an input, one orbit run to its
// end with its rows kept (a fault, the divide error and a stop request end it as values),
// and many orbits on a pool of threads. Nothing here knows Python; module.cpp is the face.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "galaxy_field.h"
#include "orbit_files.h"
#include "platform/extended.h"
#include "platform/faults.h"

namespace pyrun {

// A record and what its reading says: the reader's message when it is incomplete, the
// fault when a value overflowed while being read, the warnings of a complete one.
struct ReadResult {
  orbit_files::Record rec;
  bool complete = false;
  std::string message;  // "read 1 of 7 values ...", then "\nhint: ..." when there is one
  std::optional<faults::Fault> fault;
  std::vector<std::string> warnings;
};

// Reads the record from text, as tarnwel reads its input file.
ReadResult read_text(std::string_view text);

// How a run ended. kFault: an arithmetic fault in step `step` (0: the start, before any
// step); kDivideError: the remainder by S = 0 in step `step` = 2; kInterrupted: a stop
// request after step `step`; kOutOfMemory: the rows no longer fit in memory after step
// `step` (the rows before are kept); kCompleted: after the N steps (`step` = N, 0 for N <= 0).
enum class End { kCompleted, kFault, kDivideError, kInterrupted, kOutOfMemory };

struct RunResult {
  std::vector<orbit_files::Row> rows;
  End end = End::kCompleted;
  std::optional<faults::Fault> fault;
  std::int32_t step = 0;
};

// The orbit of rec in model, to its end or to the first step after stop is set.
RunResult run_orbit(const orbit_files::Record& rec, const galaxy::Model& model,
                    const std::atomic<bool>& stop);

// Each record's run, on `threads` threads; results in the order of the records. With stop
// set, the runs going on end after their step and the others do not start (kInterrupted,
// no rows).
std::vector<RunResult> run_orbits(const std::vector<orbit_files::Record>& recs,
                                  const galaxy::Model& model, unsigned threads,
                                  const std::atomic<bool>& stop);

// "Floating point error: Overflow." and the like, or "Divide error".
std::string end_text(const RunResult& result);

}  // namespace pyrun
