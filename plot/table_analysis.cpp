#include "table_analysis.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <string_view>

#include "core/faults.h"
#include "core/figure_text.h"
#include "core/stop_texts.h"
#include "followed_run.h"
#include "picture_sets.h"
#include "platform/fault_trap.h"
#include "table_lines.h"

namespace tarnwel_plot {
namespace {

// A printed position is within half a unit of its third decimal of the true one; a series
// of them has moved only when it has moved by more than both roundings and a margin.
constexpr long double kPrintedNoise = 1.5e-3L;

// The input beside the table: its record into result (record, input_path, and rerun_problem
// when there is none), or the record given with a table in memory.
void find_input(TableResult& result, const std::optional<orbit_files::Record>& given) {
  if (given) {
    result.record = given;
    return;
  }
  result.input_path = input_beside(result.path);
  if (!result.input_path) {
    result.rerun_problem = "no input file beside the table";
    return;
  }
  result.record = read_record_file(*result.input_path, &result.rerun_problem);
}

// The figures from the table's printed digits, with the step they need, which is known once
// the first row and the last have been seen.
class PrintedDigits {
 public:
  PrintedDigits(const galaxy::Model& model, const TimeWindow& window)
      : model_(model), figures_(kPrintedNoise, model) {
    figures_.set_window(window);
  }

  // A usable row; the first chooses the step (into result.step) from it, the table's last
  // usable row and the input's step.
  void add(const TableRow& row, const TableEnds& ends, std::optional<long double> input_eps,
           TableResult& result) {
    if (!step_known_) {
      result.step = choose_step(row, ends.last ? *ends.last : row, input_eps);
      step_known_ = true;
    }
    const long double eps = result.step.eps;
    const long double e = row_energy(row, eps, model_);
    const long double floor = row_energy_floor(row, eps);
    if (!started_) figures_.start(e, floor);
    started_ = true;
    figures_.add(row.t, row.r, row.z, tarnwel::velocity_at_t(row.vr, row.ar, eps), e, floor);
  }
  // After the last row: the step of a table without usable rows.
  void finish(std::optional<long double> input_eps, TableResult& result) const {
    if (!step_known_) result.step = choose_step(TableRow{}, TableRow{}, input_eps);
  }

  FigureSource& figures() { return figures_; }
  const FigureSource& figures() const { return figures_; }

 private:
  galaxy::Model model_;
  FigureSource figures_;
  bool step_known_ = false, started_ = false;
};

// The rows taken into result's counts, ends and extremes.
void count_row(TableResult& result, const TableRow& row) {
  if (result.rows++ == 0) {
    result.first_row = row;
    result.first_index = row.step;
    result.t_first = row.t;
    result.r_min = result.r_max = row.r;
    result.z_min = result.z_max = row.z;
  }
  result.last_index = row.step;
  result.t_last = row.t;
  // Usable rows hold no NaN: plain comparisons, not the library's fmin and fmax.
  if (row.r < result.r_min) result.r_min = row.r;
  if (row.r > result.r_max) result.r_max = row.r;
  if (row.z < result.z_min) result.z_min = row.z;
  if (row.z > result.z_max) result.z_max = row.z;
}

// The figures' source, the run's while it is followed to the end, else the digits': its
// energy, advice, figures and section, and the run's curves from every step.
void choose_source(TableResult& result, const FigureSource& chosen, bool from_run) {
  result.source = from_run ? EnergySource::kRerun : EnergySource::kTableDigits;
  result.energy0 =
      chosen.energy_defined ? chosen.e0 : std::numeric_limits<long double>::quiet_NaN();
  result.energy = chosen.energy;
  result.advice = energy_advice(chosen.energy);
  // Of a run that stopped early nothing says that the step is fine: it is not all there.
  const bool early = result.run_end == RunAfterTable::kFault ||
                     result.run_end == RunAfterTable::kDivideError ||
                     result.run_end == RunAfterTable::kTableEndsEarly;
  if (from_run && early && result.advice.kind != AdviceKind::kUndefined)
    result.advice.kind = AdviceKind::kRunEndedEarly;
  result.energy_series = chosen.energy_series;
  result.figures = chosen.figures.figures();
  // The re-integration places the crossings between steps, which are the orbit itself.
  if (from_run) result.figures.section_sparse = false;
  result.section = section_drawing(chosen.figures);
  // The curves and the orbit from every step of the re-integration, not its rows alone.
  if (from_run && chosen.r_series.count() > 0) {
    result.r_series = chosen.r_series;
    result.z_series = chosen.z_series;
    result.shape_every_step = true;
  }
}

// One table's pass, the stages in the order of run(): the input beside it, the table's ends,
// its lines (each compared with the followed run's row while that run gives them, then
// handed to the stages that take rows), how the run goes on, the figures' source and the
// picture's sets. Owns the order of the stages and the table's lines.
class Analysis {
 public:
  Analysis(const std::string& path, const ModelValues& values, const TimeWindow& window)
      : file_(path),
        digits_(values.model(), window),
        run_(values.model(), window),
        lines_(file_, path) {
    set_up(path, values, window);
  }
  // A table in memory with the record of its run given.
  Analysis(std::string_view text, const std::string& name, const orbit_files::Record& rec,
           const ModelValues& values)
      : file_(text, name),
        given_(rec),
        digits_(values.model(), {}),
        run_(values.model(), {}),
        lines_(file_, name) {
    set_up(name, values, {});
  }
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  TableResult run() {
    find_input(result_, given_);
    ends_ = ends_of(file_);
    pictures_.start_series(ends_.first, ends_.last, result_.window,
                           {&digits_.figures().energy_series, &run_.figures().energy_series,
                            &run_.figures().r_series, &run_.figures().z_series});
    if (result_.record) start_run();
    read_lines();
    pictures_.finish();
    pictures_.give_series(result_);
    digits_.finish(input_eps(), result_);
    const bool from_run = run_.followed();  // to the table's end
    if (from_run) {
      run_.find_end(result_);
      run_.finish();
    }
    choose_source(result_, from_run ? run_.figures() : digits_.figures(), from_run);
    result_.orbit = pictures_.orbit(result_, run_.figures());
    return std::move(result_);
  }

 private:
  void set_up(const std::string& path, const ModelValues& values, const TimeWindow& window) {
    result_.path = path;
    result_.model = values;
    result_.window = window;
  }

  std::optional<long double> input_eps() const {
    if (!result_.record) return std::nullopt;
    return static_cast<long double>(result_.record->eps);
  }

  // The run of the input; its figures up to the table's last row.
  void start_run() {
    run_.start(*result_.record,
               ends_.last_index ? *ends_.last_index : std::numeric_limits<long>::max());
  }

  // The run stops giving the table's rows: the digits are read from the start to here.
  void drop_run(std::string problem, int line_number) {
    result_.rerun_problem = std::move(problem);
    run_.drop();
    LineReader earlier_lines = file_.lines();
    std::string_view earlier;
    while (earlier_lines.next(earlier) && earlier_lines.line_number() < line_number) {
      TableRow row;
      if (parse_row(earlier, earlier_lines.line_number(), result_.path, &row) == RowParse::kRow)
        digits_.add(row, ends_, input_eps(), result_);
    }
  }

  // The run's row for the line line_number; nullptr (the run dropped) if it has none.
  const ExpectedRow* run_row(int line_number) {
    const ExpectedRow* expected = run_.next_row();
    if (expected == nullptr) drop_run(run_.no_row_problem(line_number), line_number);
    return expected;
  }

  void read_lines() {
    if (!run_.followed()) {
      read_parsed_lines();
      return;
    }
    LineReader lines = file_.lines();
    std::string_view line;
    while (lines.next(line)) {
      if (line.find_first_not_of(" \t\r\v\f") == std::string_view::npos) continue;
      if (!take_line(line, lines.line_number(), lines.unterminated())) break;
    }
    if (run_.followed() && result_.rows + result_.left_out_rows == 0) {
      result_.rerun_problem = "the table has no rows";
      run_.drop();
    }
  }

  // One line that is not blank, checked against the run's row while the run is followed;
  // false at a cut last line, which ends the table.
  bool take_line(std::string_view line, int number, bool maybe_cut) {
    const ExpectedRow* expected = run_.followed() ? run_row(number) : nullptr;
    TableRow row;
    RowParse parsed = RowParse::kRow;
    if (expected != nullptr && line == expected->row()) {
      // The row is the run's state as printed: its time and position are the state's.
      row.t = expected->t;
      row.r = expected->r;
      row.z = expected->z;
      row.step = expected->index;
      row.line = number;
      if (!expected->usable) parsed = RowParse::kUnusable;
      if (result_.rows == 0 && parsed == RowParse::kRow) result_.first_row_from_run = true;
    } else {
      if (expected != nullptr && maybe_cut && expected->row().substr(0, line.size()) == line) {
        result_.cut_line = number;  // a run stopped mid-write leaves the start of its row
        return false;
      }
      bool cut = false;
      try {
        parsed = parse_row(line, number, result_.path, &row, &cut);
      } catch (const InputError&) {
        if (!maybe_cut) throw;
        result_.cut_line = number;
        return false;
      }
      if (maybe_cut && cut) {
        result_.cut_line = number;
        return false;
      }
      if (expected != nullptr) {
        drop_run("line " + std::to_string(number) + " differs from its run's row " +
                     quote_line(expected->row()),
                 number);
      }
    }
    if (maybe_cut) result_.unterminated_line = number;
    take_usable(parsed, row, number);
    return true;
  }

  // A table read from its digits alone: its lines parsed on a thread of their own, handed
  // over in order, while this one keeps the figures.
  void read_parsed_lines() {
    lines_.start();
    while (const ParsedLine* line = lines_.front()) {
      const bool more = take_parsed(*line);
      lines_.pop();
      if (!more) break;
    }
    lines_.stop();
  }

  // One parsed line; false at a cut last line, which ends the table.
  bool take_parsed(const ParsedLine& line) {
    if (line.error && !line.maybe_cut) std::rethrow_exception(line.error);
    if (line.error || (line.maybe_cut && line.cut)) {
      result_.cut_line = line.number;
      return false;
    }
    if (line.maybe_cut) result_.unterminated_line = line.number;
    take_usable(line.parsed, line.row, line.number);
    return true;
  }

  // A row that is no cut last line: left out if unusable, else counted, drawn if in the
  // window, and read for its digits when the run is not followed.
  void take_usable(RowParse parsed, const TableRow& row, int number) {
    if (parsed == RowParse::kUnusable) {
      if (result_.left_out_rows == 0) result_.first_left_out_line = number;
      ++result_.left_out_rows;
      return;
    }
    count_row(result_, row);
    if (result_.window.contains(row.t)) {
      ++result_.rows_drawn;
      pictures_.draw_row(row);
    }
    if (!run_.followed()) digits_.add(row, ends_, input_eps(), result_);
  }

  TableResult result_;
  TableFile file_;
  std::optional<orbit_files::Record> given_;  // the record of a table in memory
  TableEnds ends_;
  PrintedDigits digits_;
  FollowedRun run_;       // before the threads that read the table, so ended after them
  PictureSets pictures_;  // its drawing thread
  ParsedLines lines_;     // its parsing thread
};

std::string source_phrase(const TableResult& result) {
  return result.source == EnergySource::kRerun ? "the re-integration, every step"
                                               : "the table's rows";
}

}  // namespace

bool TableResult::energy_defined() const {
  return std::isfinite(energy0);
}

long double TableResult::step_eps() const {
  return source == EnergySource::kRerun ? static_cast<long double>(record->eps) : step.eps;
}

TableResult analyse_table(const std::string& path, const ModelValues& model,
                          const TimeWindow& window) {
  return Analysis(path, model, window).run();
}

std::string nothing_to_summarize(const TableResult& result) {
  if (result.rows > 0) return "";
  return result.path + ": " +
         (result.left_out_rows > 0 ? "no row with usable values" : "no rows (the table is empty)");
}

TableResult analyse_table_text(std::string_view text, const std::string& name,
                               const orbit_files::Record& rec, const ModelValues& model) {
  return Analysis(text, name, rec, model).run();
}

std::string figure_text(long double value, int decimals) {
  if (std::isfinite(value) && std::fabs(value) >= 1e7L) return format("%.4Le", value);
  // A value that rounds to zero is printed without its sign.
  if (std::fabs(value) < 0.5L * std::pow(10.0L, -decimals)) value = 0;
  char pattern[16];
  std::snprintf(pattern, sizeof pattern, "%%.%dLf", decimals);
  return format(pattern, value);
}

std::string describe_run(const TableResult& result) {
  if (result.source == EnergySource::kRerun) {
    const orbit_files::Record& rec = *result.record;
    return "r = " + format("%.6Lg", rec.r) + ", z = " + format("%.6Lg", rec.z) +
           ", vr = " + format("%.6Lg", rec.vr) + ", vz = " + format("%.6Lg", rec.vz) +
           ", eps = " + format("%.6Lg", rec.eps) + " (N = " + std::to_string(rec.N) +
           ", S = " + std::to_string(rec.S) + ")";
  }
  switch (result.step.source) {
    case StepSource::kInputFile:
      return "eps = " + format("%.6Lg", result.step.eps) + " (from " +
             result.input_path.value_or("the input") + ")";
    case StepSource::kTableTimes:
      return "eps = " + format("%.6Lg", result.step.eps) + " (from the table's times)";
    case StepSource::kUnknown:
      break;
  }
  return "eps unknown";
}

namespace {

// Whether the first row's accelerations are not those of the model at its place, beyond
// the printed digits: a table of another model (tarnwel --lz, --mass, --a, --h). Its place
// is printed to three decimals too, so the model's accelerations are taken over all the
// places it may stand for. A row that the input's run writes is the model's own.
bool other_model(const TableResult& result) {
  if (!result.first_row || result.first_row_from_run) return false;
  const TableRow& row = *result.first_row;
  const galaxy::Model model = result.model.model();
  bool differs = false;
  const std::optional<faults::Fault> fault = faults::trap_faults([&] {
    constexpr long double kHalfDigit = 5e-4L;
    constexpr long double kNone = std::numeric_limits<long double>::infinity();
    long double ar_low = kNone, ar_high = -kNone, az_low = kNone, az_high = -kNone;
    for (const long double dr : {-kHalfDigit, 0.0L, kHalfDigit}) {
      for (const long double dz : {-kHalfDigit, 0.0L, kHalfDigit}) {
        const galaxy::Accel accel = galaxy::star_accel(model, row.r + dr, row.z + dz);
        const long double ar = accel.ar, az = accel.az;
        ar_low = std::fmin(ar_low, ar);
        ar_high = std::fmax(ar_high, ar);
        az_low = std::fmin(az_low, az);
        az_high = std::fmax(az_high, az);
      }
    }
    auto outside = [](long double printed, long double low, long double high) {
      const long double margin = 1e-3L + 1e-9L * std::fabs(printed);
      return !(printed >= low - margin && printed <= high + margin);
    };
    differs = outside(row.ar, ar_low, ar_high) || outside(row.az, az_low, az_high);
  });
  return !fault && differs;
}

}  // namespace

std::vector<Note> table_notes(const TableResult& result) {
  std::vector<Note> notes;
  auto note = [&](std::string text, bool warning = false, std::string subject = "") {
    notes.push_back({subject.empty() ? result.path : subject, warning, std::move(text)});
  };
  if (result.left_out_rows > 0) {
    note(std::to_string(result.left_out_rows) +
         " row(s) with INF, NAN or a magnitude beyond 1e150 left out, the first at line " +
         std::to_string(result.first_left_out_line));
  }
  if (result.cut_line > 0) {
    note("line " + std::to_string(result.cut_line) +
         " is cut short (a run stopped while writing it?); left out");
  }
  if (result.unterminated_line > 0) {
    note("line " + std::to_string(result.unterminated_line) +
         ", the last, has no line end (a table cut, or still being written?); its row is whole "
         "and taken");
  }
  // A table without rows is an error of its own, reported alone.
  if (result.input_path && result.source != EnergySource::kRerun && result.rows > 0) {
    const std::string hint = other_model(result)
                                 ? "; its accelerations are another model's: was it made with "
                                   "--lz, --mass, --a or --h, not given here?"
                                 : "";
    note(result.record
             ? "the run of " + *result.input_path + " does not give this table (" +
                   result.rerun_problem + "); the energy error comes from the table's digits" + hint
             : *result.input_path + " beside it gives no run (" + result.rerun_problem +
                   "); the energy error comes from the table's digits");
  }
  if (result.step.input_contradicted) {
    note("its step " + format("%Lg", result.step.input_eps) +
             " does not match the table's times; using " + format("%Lg", result.step.eps) +
             " from the times",
         false, result.input_path.value_or("input"));
  }
  if (result.source == EnergySource::kRerun) {
    const std::string of_n = " of its input's N = " + std::to_string(result.record->N);
    switch (result.run_end) {
      case RunAfterTable::kTableEndsEarly:
        if (result.cut_line == 0) {
          note("the table stops at step " + std::to_string(result.last_index) + of_n +
               ": its run writes further rows (a run that was stopped, or a table cut short)");
        }
        break;
      case RunAfterTable::kFault:
        note("its input's run stops in step " + std::to_string(result.run_end_step) + of_n +
             ", after the table's last row: " + result.run_fault);
        break;
      case RunAfterTable::kDivideError:
        note("its input's run stops in step " + std::to_string(result.run_end_step) + of_n +
             ", after the table's last row: " + faults::kDivideErrorMessage + " (" +
             std::string(tarnwel::kRowIntervalZero) + ")");
        break;
      case RunAfterTable::kNone:
      case RunAfterTable::kComplete:
      case RunAfterTable::kNotFollowed:
        break;
    }
  }
  if (result.unbound()) {
    note("E = " + figure_text(result.energy0, 4) +
         " >= 0: the orbit is unbound, the star escapes; rap, e and the radial period are not "
         "defined");
  }
  if (result.figures.section_sparse) {
    note("the surface of section comes from rows " + format("%.3Lg", result.figures.crossing_gap) +
         " apart, " +
         format("%.2Lg", result.figures.vertical_period / result.figures.crossing_gap) +
         " to a vertical period: too far apart to place the crossings of z = 0 (put the input "
         "beside the table, or write rows more often)");
  }
  if (result.energy.defined() && std::fabs(result.energy.largest()) > kVeryLargeEnergyError &&
      result.advice.kind != AdviceKind::kDigitsCannotTell) {
    note("the energy error reaches " + format("%.2Le", result.energy.largest()) +
             " (over 1 %): the step is too large for this orbit; try a smaller one",
         true);
  }
  return notes;
}

namespace {

// The text summary's lines, a label in 16 columns and its value.
class SummaryText {
 public:
  void line(const char* label, const std::string& value) {
    char head[32];
    std::snprintf(head, sizeof head, "%-16s", label);
    text_ += head + value + "\n";
  }
  std::string text() const { return text_; }

 private:
  std::string text_;
};

// The table, its input and its step.
void summarize_table(SummaryText& out, const TableResult& result) {
  out.line("table", result.path);
  out.line("rows", std::to_string(result.rows));
  out.line("time span", figure_text(result.t_first, 3) + " to " + figure_text(result.t_last, 3) +
                            " (" + figure_text(result.t_last - result.t_first, 3) + ")");
  if (result.source == EnergySource::kRerun) {
    std::string ends = "its run reproduces every row";
    if (result.run_end == RunAfterTable::kTableEndsEarly)
      ends += ", but the table stops at step " + std::to_string(result.last_index) + " of " +
              std::to_string(result.record->N);
    out.line("input", *result.input_path + ": " + describe_run(result) + "; " + ends);
  } else if (result.input_path) {
    out.line("input", *result.input_path + ": not this table's (" + result.rerun_problem + ")");
  }
  std::string step;
  switch (result.step.source) {
    case StepSource::kInputFile:
      step = format("%.6Lg", result.step.eps) + " (from " + *result.input_path + ")";
      break;
    case StepSource::kTableTimes:
      step = format("%.6Lg", result.step.eps) + " (from the table's times)";
      break;
    case StepSource::kUnknown:
      step = "unknown (one step index only; velocities used as printed)";
      break;
  }
  if (result.source == EnergySource::kRerun)
    step = format("%.6Lg", result.record->eps) + " (from " + *result.input_path + ")";
  out.line("step", step);
  out.line("r", "min " + figure_text(result.r_min, 3) + ", max " + figure_text(result.r_max, 3));
  out.line("|z|", "max " + figure_text(std::fmax(-result.z_min, result.z_max), 3));
}

// A time in the model's units, and in Myr.
std::string time_text(long double t) {
  return figure_text(t, 4) + " (" + figure_text(t * kMyrPerTimeUnit, 1) + " Myr)";
}

// How the turning points are told from a wiggle, as the summary says it.
std::string turn_floor_text(const OrbitFigures& f) {
  std::string text = "turning back by more than " + format("%.0Le", kTurnFloorRelative) + " of it";
  if (f.turn_floor_absolute > 0)
    text += " and the digits' " + format("%.1Le", f.turn_floor_absolute) + " kpc";
  return text;
}

// The orbit's figures.
void summarize_figures(SummaryText& out, const TableResult& result) {
  const OrbitFigures& f = result.figures;
  const bool unbound = result.unbound();
  const std::string not_bound = "not defined (unbound: E >= 0)";
  out.line("pericentre", "rperi = " + figure_text(f.rperi, 4) + " kpc" +
                             (f.r_interpolated ? " (spherical radius, interpolated extremes, from "
                                               : " (spherical radius, least of ") +
                             source_phrase(result) + ")");
  out.line("apocentre", unbound ? "rap " + not_bound : "rap = " + figure_text(f.rap, 4) + " kpc");
  out.line("eccentricity", unbound
                               ? "e " + not_bound
                               : "e = " + figure_text(f.e, 4) + " ((rap - rperi)/(rap + rperi))");
  out.line("cylindrical r",
           "Rmin = " + figure_text(f.Rmin, 4) + ", Rmax = " + figure_text(f.Rmax, 4) + " kpc");
  out.line("largest |z|", "zmax = " + figure_text(f.zmax, 4) + " kpc");
  out.line("radial period", unbound ? "Tr " + not_bound
                            : f.pericentres >= 2
                                ? "Tr = " + time_text(f.radial_period) + ", mean of " +
                                      std::to_string(f.pericentres - 1) +
                                      " between pericentres of the spherical radius (" +
                                      turn_floor_text(f) + ")"
                                : "not defined (fewer than 2 pericentres of the spherical radius)");
  out.line("vertical period", f.upward_crossings >= 2
                                  ? "Tz = " + time_text(f.vertical_period) + ", mean of " +
                                        std::to_string(f.upward_crossings - 1) +
                                        " between upward crossings of z = 0"
                                  : "not defined (fewer than 2 upward crossings of z = 0)");
  auto omega = [](bool defined, double value) {
    return defined ? format("%.6Lg", static_cast<long double>(value)) : std::string("-");
  };
  std::string frequencies = "Omega_r = " + omega(f.omega_r_defined, f.omega_r) +
                            ", Omega_z = " + omega(f.omega_z_defined, f.omega_z) +
                            ", Omega_phi = " + omega(f.omega_phi_defined, f.omega_phi) +
                            " km/s/kpc";
  if (f.omega_r_defined && f.omega_z_defined)
    frequencies +=
        "; Omega_z/Omega_r = " + format("%.6Lg", static_cast<long double>(f.omega_z / f.omega_r));
  frequencies += " (strongest lines of the spherical radius and of z, mean of Lz/r^2; from " +
                 source_phrase(result) + ")";
  out.line("frequencies", frequencies);
  if (!f.frequency_note.empty()) out.line("", f.frequency_note);
  out.line("regularity",
           f.drift_defined
               ? "the frequencies of the run's two halves differ by " +
                     format("%.2Le", static_cast<long double>(f.drift)) +
                     (f.regular() ? ": regular" : ": not regular (chaotic, or not yet settled)") +
                     " (regular below " + format("%.0Le", static_cast<long double>(kRegularDrift)) +
                     ")"
               : "not defined (no frequency)");
}

// The energy, the model, the energy error and the advice, and the section.
void summarize_energy(SummaryText& out, const TableResult& result) {
  const bool from_run = result.source == EnergySource::kRerun;
  out.line("energy",
           result.energy_defined()
               ? "E = " + figure_text(result.energy0, 4) +
                     " (km/s)^2 (per unit mass, at t = " + figure_text(result.t_first, 3) +
                     ", from " + (from_run ? "the input" : "the first row") + ")" +
                     (result.unbound() ? ": unbound, the star escapes" : "")
               : "not defined");
  if (result.model.is_default()) {
    out.line("ang. momentum", "Lz = 1760 kpc km/s (fixed by the model)");
  } else {
    out.line("model", "M = " + format("%.10Lg", result.model.mass) +
                          ", a = " + format("%.10Lg", result.model.a) +
                          ", h = " + format("%.10Lg", result.model.h) + " (from the options)");
    out.line("ang. momentum",
             "Lz = " + format("%.10Lg", result.model.lz) + " kpc km/s (from the options)");
  }
  if (result.energy.defined()) {
    out.line("energy error",
             "largest (E - E(0))/|E(0)| = " + format("%.3Le", result.energy.largest()) +
                 " at t = " + figure_text(result.energy.largest_t(), 3) + ", drift " +
                 format("%.2Le", result.energy.drift()) + " (from " +
                 (from_run ? std::string("the re-integration, every step")
                           : "the table's 3 decimals, whose rounding alone makes up to " +
                                 format("%.1Le", result.energy.floor())) +
                 ")");
  } else {
    out.line("energy error", "not defined (E(0) is zero or not defined)");
  }
  out.line("advice", advice_text(result.advice));
  out.line("section",
           std::to_string(result.figures.upward_crossings) +
               " points (vr against r at upward crossings of z = 0)" +
               (result.figures.section_sparse ? "; from samples too far apart to place them" : ""));
}

}  // namespace

std::string format_summary(const TableResult& result) {
  SummaryText out;
  summarize_table(out, result);
  summarize_figures(out, result);
  summarize_energy(out, result);
  return out.text();
}

}  // namespace tarnwel_plot
