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

#include "core/extended.h"
#include "core/faults.h"
#include "core/galaxy_field.h"
#include "core/record.h"
#include "core/run_end.h"
#include "core/run_service.h"
#include "core/table_row.h"

namespace pyrun {

// Reads the record from text, as tarnwel reads its input file, its faults trapped.
tarnwel::ReadInput read_text(std::string_view text);

// A run's rows, and how it ended (out of memory: the rows no longer fit after the step
// said; the rows before are kept).
struct RunResult {
  std::vector<orbit_files::Row> rows;
  tarnwel::RunEnd end;
};

// The orbit of rec in model, to its end or to the first step after stop is set.
RunResult run_orbit(const orbit_files::Record& rec, const galaxy::Model& model,
                    const std::atomic<bool>& stop);

// Each record's run, on `threads` threads; results in the order of the records. With stop
// set, the runs going on end after their step and the others do not start (interrupted,
// no rows).
std::vector<RunResult> run_orbits(const std::vector<orbit_files::Record>& recs,
                                  const galaxy::Model& model, unsigned threads,
                                  const std::atomic<bool>& stop);

}  // namespace pyrun
