// One pass over a table, in bounded memory, into the figures of its summary and the reduced
// sets of its picture: from the run of its input, integrated again at every step, when that
// run reproduces every row; else from the table's printed digits. Also the notes that go
// with a table, as values the summaries and the error output share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/galaxy_field.h"
#include "core/orbit_figures.h"
#include "core/reduction.h"
#include "energy_check.h"
#include "figure_source.h"
#include "model_values.h"
#include "orbit_table.h"

namespace tarnwel_plot {

enum class EnergySource {
  kRerun,        // the run integrated again from its input, every step
  kTableDigits,  // the rows as printed, three decimals
};

// How the table ends against the run of its input (when that run gives its rows).
enum class RunAfterTable {
  kNone,            // no run of the input gives the table
  kComplete,        // the table holds every row of the run
  kTableEndsEarly,  // the run writes further rows: it was stopped, or the table was cut
  kFault,           // the run stops on an arithmetic fault after the table's last row
  kDivideError,     // the run stops on S = 0 after the table's last row
  kNotFollowed,     // its next row or its end is over 10^7 steps past the table's last row
};

struct TableResult {
  std::string path;
  ModelValues model;  // the model of its energies and its input's run
  TimeWindow window;  // the times its picture's sets hold
  std::uint64_t rows = 0;
  long first_index = 0, last_index = 0;
  long double t_first = 0, t_last = 0;
  long double r_min = 0, r_max = 0, z_min = 0, z_max = 0;
  std::optional<TableRow> first_row;  // the first usable row
  bool first_row_from_run = false;    // that row is the one its input's run writes
  int left_out_rows = 0, first_left_out_line = 0;
  int cut_line = 0;           // a last line cut short, left out; 0 if none
  int unterminated_line = 0;  // a last line without its line end, a whole row, taken; 0 if none

  std::optional<std::string> input_path;
  std::optional<orbit_files::Record> record;
  std::string rerun_problem;  // why the run of the input does not give this table
  StepChoice step;            // the step for the printed digits

  EnergySource source = EnergySource::kTableDigits;
  RunAfterTable run_end = RunAfterTable::kNone;
  std::int64_t run_end_step = 0;  // the step the run stops in (fault, divide_error)
  std::string run_fault;          // the fault's text (fault)

  long double energy0 = 0;  // E at the first row's time
  EnergyTracker energy;
  Advice advice;
  OrbitFigures figures;

  SeriesReducer r_series, z_series, energy_series;
  PlaneDrawing orbit, section;
  // r_series, z_series and orbit come from every step of the re-integration (else from the
  // rows in the window).
  bool shape_every_step = false;
  std::uint64_t rows_drawn = 0;  // the rows in the window

  bool energy_defined() const;
  bool unbound() const { return energy_defined() && energy0 >= 0; }
  long double step_eps() const;  // the step the figures use
};

// Streams the table at path ("-" for standard input). Throws InputError for a table that
// cannot be read or has a malformed row (other than a cut last line).
// window: the times the picture's sets hold (the figures are the whole table's).
TableResult analyse_table(const std::string& path, const ModelValues& model = {},
                          const TimeWindow& window = {});

// The same for the table of rec's run held in memory as text, named name in its notes: what
// a face that has the run's rows (the Python module) gives as its figures, so that they are
// tarnwel-plot's own for that table with its input beside it.
TableResult analyse_table_text(std::string_view text, const std::string& name,
                               const orbit_files::Record& rec, const ModelValues& model = {});

// Why a table has nothing to summarize, as its summary's error says it: "<table>: no rows
// (the table is empty)" or "<table>: no row with usable values"; "" when it has rows.
std::string nothing_to_summarize(const TableResult& result);

// A note on a table for the error output and the summaries: "<subject>: note: <text>" or,
// for a warning, "<subject>: warning: <text>".
struct Note {
  std::string subject;  // the table, or the input the note is about
  bool warning = false;
  std::string text;
};
std::vector<Note> table_notes(const TableResult& result);

// The figures of one table as the summary lists them, one per line.
std::string format_summary(const TableResult& result);

// The initial conditions and the step as one line ("r = 8, z = 0.5, vr = 10, vz = -20,
// eps = 0.001"), or the step alone when there is no input.
std::string describe_run(const TableResult& result);

// A figure as the summary prints it: fixed point with `decimals`, in exponent form when it
// is too large for that to be read (|value| >= 1e7), and never "-0.000".
std::string figure_text(long double value, int decimals);

}  // namespace tarnwel_plot
