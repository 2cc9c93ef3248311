// One pass over a table, in bounded memory, into the figures of its summary and the reduced
// sets of its picture: from the run of its input, integrated again at every step, when that
// run reproduces every row; else from the table's printed digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "energy_check.h"
#include "orbit_figures.h"
#include "orbit_table.h"
#include "reduction.h"

namespace tarnwel_plot {

enum class EnergySource {
  rerun,         // the run integrated again from its input, every step
  table_digits,  // the rows as printed, three decimals
};

struct TableResult {
  std::string path;
  std::uint64_t rows = 0;
  long double t_first = 0, t_last = 0;
  long double r_min = 0, r_max = 0, z_min = 0, z_max = 0;
  int left_out_rows = 0, first_left_out_line = 0;
  int cut_line = 0;  // a last line cut short, left out; 0 if none

  std::optional<std::string> input_path;
  std::optional<orbit_files::Record> record;
  std::string rerun_problem;  // why the run of the input does not give this table
  StepChoice step;            // the step for the printed digits

  EnergySource source = EnergySource::table_digits;
  long double energy0 = 0;  // E(0)
  EnergyTracker energy;
  OrbitFigures figures;

  SeriesReducer r_series, z_series, energy_series;
  PlaneDrawing orbit, section;
};

// Streams the table at path. Throws InputError for a table that cannot be read or has a
// malformed row (other than a cut last line).
TableResult analyse_table(const std::string& path);

// The figures of one table as the summary lists them, one per line.
std::string format_summary(const TableResult& result);

// The initial conditions and the step as one line ("r = 8, z = 0.5, vr = 10, vz = -20,
// eps = 0.001"), or the step alone when there is no input.
std::string describe_run(const TableResult& result);

}  // namespace tarnwel_plot
