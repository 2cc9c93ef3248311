#include "table_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <string_view>
#include <thread>

#include "core/faults.h"
#include "core/figure_text.h"
#include "core/stop_texts.h"
#include "picture_layout.h"
#include "platform/fault_trap.h"
#include "reintegration.h"
#include "spsc_ring.h"

namespace tarnwel_plot {
namespace {

// Up to this many rows the orbit panel draws the line through every row.
constexpr std::size_t kOrbitPointsKept = 20000;
// At most this many dots in the surface of section when its points are drawn as cells.
constexpr std::size_t kSectionDotsDrawn = 4000;
// A printed position is within half a unit of its third decimal of the true one; a series
// of them has moved only when it has moved by more than both roundings and a margin.
constexpr long double kPrintedNoise = 1.5e-3L;
// The steps tried after the table's last row to see how its input's run goes on.
constexpr std::int64_t kMostStepsProbed = 10000000;

// The table's ends: its first row, its last usable row, and the index of its last row
// (usable or not), a last line cut while written left out.
struct TableEnds {
  std::optional<TableRow> first, last;
  std::optional<long> last_index;
};

TableEnds ends_of(const TableFile& file) {
  TableEnds ends;
  LineReader lines = file.lines();
  std::string_view first_line;
  try {
    while (lines.next(first_line) && !ends.first) {
      TableRow row;
      if (parse_row(first_line, 0, file.name(), &row) == RowParse::kRow) ends.first = row;
    }
  } catch (const InputError&) {
  }
  bool whole = true;
  const std::string tail = file.tail(&whole);
  std::size_t end = tail.size();
  bool last_line = true;
  while (end > 0 && !ends.last) {
    std::size_t begin = tail.rfind('\n', end - 1);
    const bool terminated = end < tail.size() || (!tail.empty() && tail.back() == '\n');
    begin = begin == std::string::npos ? 0 : begin + 1;
    if (begin == 0 && !whole) break;  // the line may start before the tail
    std::string_view line(tail.data() + begin, end - begin);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    TableRow row;
    try {
      bool cut = false;
      const RowParse parsed = parse_row(line, 0, file.name(), &row, &cut);
      if (!(cut && last_line && !terminated) && parsed != RowParse::kBlank) {
        if (!ends.last_index) ends.last_index = row.step;
        if (parsed == RowParse::kRow) ends.last = row;
      }
    } catch (const InputError&) {
    }
    last_line = false;
    end = begin == 0 ? 0 : begin - 1;
  }
  return ends;
}

PlaneDrawing drawing_of(const std::vector<Point>& kept, std::uint64_t count,
                        const DensityGrid& grid) {
  PlaneDrawing drawing;
  drawing.count = count;
  drawing.all_points = count == kept.size();
  if (drawing.all_points) {
    drawing.points = kept;
  } else {
    drawing.runs = grid.runs();
    drawing.x0 = grid.x_low();
    drawing.y0 = grid.y_low();
    drawing.wx = grid.x_width();
    drawing.wy = grid.y_width();
  }
  return drawing;
}

// A line of a table read from its digits, parsed on a thread of its own.
struct ParsedLine {
  TableRow row;
  RowParse parsed = RowParse::kRow;
  int number = 0;            // its line number
  bool maybe_cut = false;    // the last line, without a line end
  bool cut = false;          // its last field short of its width or decimals
  std::exception_ptr error;  // why it cannot be read
};

// One table's pass, in stages: the input beside it, then each line (checked against the
// input's run while that gives the rows, else read as printed digits), then how the run
// goes on after the table, and the reduced sets of the picture.
class Analysis {
 public:
  Analysis(const std::string& path, const ModelValues& values, const TimeWindow& window)
      : model_(values.model()), file_(path), digits_(kPrintedNoise, model_), again_(0, model_) {
    set_up(path, values, window);
  }
  // A table in memory with the record of its run given.
  Analysis(std::string_view text, const std::string& name, const orbit_files::Record& rec,
           const ModelValues& values)
      : model_(values.model()),
        file_(text, name),
        digits_(kPrintedNoise, model_),
        again_(0, model_),
        given_(rec) {
    set_up(name, values, {});
  }

  void set_up(const std::string& path, const ModelValues& values, const TimeWindow& window) {
    result_.path = path;
    result_.model = values;
    result_.window = window;
    digits_.set_window(window);
    again_.set_window(window);
    again_.trace_shape = true;
  }

  ~Analysis() {  // on an error too
    stop_parsing();
    finish_drawing();
  }
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  TableResult run() {
    find_input();
    ends_ = ends_of(file_);
    start_series();
    if (result_.record) start_rerun();
    read_lines();
    finish_drawing();
    finish_digits();
    if (rerun_) find_run_end();
    choose_source();
    reduce_orbit();
    return std::move(result_);
  }

 private:
  void find_input() {
    if (given_) {
      result_.record = given_;
      input_eps_ = given_->eps;
      return;
    }
    result_.input_path = input_beside(result_.path);
    if (!result_.input_path) {
      result_.rerun_problem = "no input file beside the table";
      return;
    }
    result_.record = read_record_file(*result_.input_path, &result_.rerun_problem);
    if (result_.record) input_eps_ = result_.record->eps;
  }

  // With the first and the last row known, the curves' columns are the panels' pixel
  // columns, each in kColumnsPerPixel, so that the extremes of a pixel column are those of
  // its rows.
  void start_series() {
    if (!ends_.first || !ends_.last || ends_.last->t == ends_.first->t) return;
    const TimeWindow& window = result_.window;
    const long double low = std::max(std::fmin(ends_.first->t, ends_.last->t), window.from);
    const long double high = std::min(std::fmax(ends_.first->t, ends_.last->t), window.to);
    if (!(high > low)) return;
    const double width = static_cast<double>(high - low) / (kTimePanelPixels * kColumnsPerPixel);
    for (SeriesReducer* series : {&result_.r_series, &result_.z_series, &digits_.energy_series,
                                  &again_.energy_series, &again_.r_series, &again_.z_series}) {
      series->start(static_cast<double>(low), width);
    }
  }

  // The run of the input, on threads of its own; its figures up to the table's last row.
  void start_rerun() {
    const long figure_steps =
        ends_.last_index ? *ends_.last_index : std::numeric_limits<long>::max();
    rerun_.emplace(*result_.record, model_, figure_steps, again_);
  }

  // The printed digits: the step is known once the first row and the last have been seen.
  void digits_row(const TableRow& row) {
    const long double eps = result_.step.eps;
    const long double e = row_energy(row, eps, model_);
    const long double floor = row_energy_floor(row, eps);
    if (!digits_started_) digits_.start(e, floor);
    digits_started_ = true;
    digits_.add(row.t, row.r, row.z, tarnwel::velocity_at_t(row.vr, row.ar, eps), e, floor);
  }

  void feed_digits(const TableRow& row) {
    if (!step_known_) {
      result_.step = choose_step(row, ends_.last ? *ends_.last : row, input_eps_);
      step_known_ = true;
    }
    digits_row(row);
  }

  // The run stops giving the table's rows: the digits are read from the start to here.
  void drop_rerun(std::string problem, int line_number) {
    result_.rerun_problem = std::move(problem);
    rerun_.reset();  // stops it and waits for its threads
    LineReader earlier_lines = file_.lines();
    std::string_view earlier;
    while (earlier_lines.next(earlier) && earlier_lines.line_number() < line_number) {
      TableRow row;
      if (parse_row(earlier, earlier_lines.line_number(), result_.path, &row) == RowParse::kRow)
        feed_digits(row);
    }
  }

  // Why the run has no row for a line.
  std::string no_row_problem(int line_number) const {
    const tarnwel::RunEnd& stop = rerun_->stop_reason();
    if (stop.how == tarnwel::RunEnd::How::kFault && stop.step == 0)
      return "it stops at the start, before any row: " +
             std::string(faults::fault_message(*stop.fault));
    std::string problem = "line " + std::to_string(line_number) + " is a row its run never writes";
    std::string why;
    if (stop.how == tarnwel::RunEnd::How::kFault) why = faults::fault_message(*stop.fault);
    if (stop.how == tarnwel::RunEnd::How::kDivideError)
      why = std::string(faults::kDivideErrorMessage) + " (" +
            std::string(tarnwel::kRowIntervalZero) + ")";
    return problem + (why.empty() ? std::string(" (it ends before)")
                                  : ": it stops in step " + std::to_string(stop.step) + " of " +
                                        std::to_string(result_.record->N) + ", " + why);
  }

  // Moves the run on to its next row; false (the run dropped) if it has none.
  bool rerun_next(int line_number) {
    expected_ = rerun_->next_row();
    if (expected_ == nullptr) {
      drop_rerun(no_row_problem(line_number), line_number);
      return false;
    }
    return true;
  }

  void read_lines() {
    if (!rerun_) {
      read_parsed_lines();
      return;
    }
    LineReader lines = file_.lines();
    std::string_view line;
    while (lines.next(line)) {
      if (line.find_first_not_of(" \t\r\v\f") == std::string_view::npos) continue;
      if (!take_line(line, lines.line_number(), lines.unterminated())) break;
    }
    if (rerun_ && result_.rows + result_.left_out_rows == 0) {
      result_.rerun_problem = "the table has no rows";
      rerun_.reset();
    }
  }

  // One line that is not blank; false at a cut last line, which ends the table.
  bool take_line(std::string_view line, int number, bool maybe_cut) {
    TableRow row;
    RowParse parsed = RowParse::kRow;
    bool matched = false;
    if (rerun_ && rerun_next(number)) {
      if (line == expected_->row()) {
        matched = true;
      } else if (maybe_cut && expected_->row().substr(0, line.size()) == line) {
        result_.cut_line = number;  // a run stopped mid-write leaves the start of its row
        return false;
      }
    }
    if (matched) {
      // The row is the run's state as printed: its time and position are the state's.
      row.t = expected_->t;
      row.r = expected_->r;
      row.z = expected_->z;
      row.step = expected_->index;
      row.line = number;
      if (!expected_->usable) parsed = RowParse::kUnusable;
      if (result_.rows == 0 && parsed == RowParse::kRow) result_.first_row_from_run = true;
    } else {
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
      if (rerun_) {
        drop_rerun("line " + std::to_string(number) + " differs from its run's row " +
                       quote_line(expected_->row()),
                   number);
      }
    }
    if (maybe_cut) result_.unterminated_line = number;
    take_usable(parsed, row, number);
    return true;
  }

  // A table read from its digits alone: its lines read and parsed on a thread of their own,
  // handed over in order, while this one keeps the figures.
  void read_parsed_lines() {
    parser_ = std::thread([this] { parse_lines(); });
    while (const ParsedLine* line = parsed_.front()) {
      const bool more = take_parsed(*line);
      parsed_.pop();
      if (!more) break;
    }
    stop_parsing();
  }

  void stop_parsing() {
    parsed_.give_up();
    if (parser_.joinable()) parser_.join();
  }

  // The parsing thread: each line that is not blank, parsed, or the error that ends the
  // reading (which goes with its line to the reader, who may find it is a cut last line).
  void parse_lines() {
    try {
      LineReader lines = file_.lines();
      std::string_view text;
      while (!parsed_.given_up() && lines.next(text)) {
        if (text.find_first_not_of(" \t\r\v\f") == std::string_view::npos) continue;
        ParsedLine* line = parsed_.slot();
        if (line == nullptr) break;
        line->number = lines.line_number();
        line->maybe_cut = lines.unterminated();
        line->cut = false;
        line->error = nullptr;
        try {
          line->parsed = parse_row(text, line->number, result_.path, &line->row, &line->cut);
        } catch (const InputError&) {
          line->error = std::current_exception();
        }
        const bool failed = line->error != nullptr;
        parsed_.publish();
        if (failed) break;
      }
    } catch (const InputError&) {  // a line that is no text
      if (ParsedLine* line = parsed_.slot()) {
        line->maybe_cut = false;
        line->error = std::current_exception();
        parsed_.publish();
      }
    }
    parsed_.close();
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

  // A row that is no cut last line: left out if unusable.
  void take_usable(RowParse parsed, const TableRow& row, int number) {
    if (parsed == RowParse::kUnusable) {
      if (result_.left_out_rows == 0) result_.first_left_out_line = number;
      ++result_.left_out_rows;
      return;
    }
    take_row(row);
  }

  void first_row(const TableRow& row) {
    result_.first_row = row;
    result_.first_index = row.step;
    result_.t_first = row.t;
    result_.r_min = result_.r_max = row.r;
    result_.z_min = result_.z_max = row.z;
  }

  void take_row(const TableRow& row) {
    if (result_.rows++ == 0) first_row(row);
    result_.last_index = row.step;
    result_.t_last = row.t;
    // Usable rows hold no NaN: plain comparisons, not the library's fmin and fmax.
    if (row.r < result_.r_min) result_.r_min = row.r;
    if (row.r > result_.r_max) result_.r_max = row.r;
    if (row.z < result_.z_min) result_.z_min = row.z;
    if (row.z > result_.z_max) result_.z_max = row.z;
    if (result_.window.contains(row.t)) {
      ++result_.rows_drawn;
      draw_row(row);
    }
    if (!rerun_) feed_digits(row);
  }

  // A row in the picture's time window: its place in the curves and the orbit.
  void draw_row(const TableRow& row) {
    if (!drawer_.joinable()) drawer_ = std::thread([this] { draw_places(); });
    if (Place* slot = places_.slot()) {
      *slot = {static_cast<double>(row.t), static_cast<double>(row.r), static_cast<double>(row.z)};
      places_.publish();
    }
  }

  // The drawing's thread: the rows' places into the curves and the orbit's sets.
  void draw_places() {
    while (const Place* p = places_.front()) {
      result_.r_series.add(p->t, p->r);
      result_.z_series.add(p->t, p->z);
      const Point place{p->r, p->z};
      if (result_.orbit.points.size() < kOrbitPointsKept) result_.orbit.points.push_back(place);
      orbit_grid_.add(place.x, place.y);
      places_.pop();
    }
  }

  void finish_drawing() {
    places_.close();
    if (drawer_.joinable()) drawer_.join();
  }

  void finish_digits() {
    if (!step_known_) result_.step = choose_step(TableRow{}, TableRow{}, input_eps_);
  }

  // After the table's last row: does the run write more rows, or stop, and where?
  void find_run_end() {
    if (result_.cut_line > 0) {
      result_.run_end = RunAfterTable::kTableEndsEarly;
      return;
    }
    // A run whose next row, or end, is too many steps away is not followed there.
    const std::int64_t N = result_.record->N, taken = result_.last_index;
    const std::int64_t every = std::llabs(static_cast<std::int64_t>(result_.record->S));
    if (every > kMostStepsProbed && N - taken > kMostStepsProbed) {
      result_.run_end = RunAfterTable::kNotFollowed;
      return;
    }
    if (rerun_->next_row() != nullptr) {
      result_.run_end = RunAfterTable::kTableEndsEarly;
      return;
    }
    const tarnwel::RunEnd& stop = rerun_->stop_reason();
    switch (stop.how) {
      case tarnwel::RunEnd::How::kFault:
        result_.run_end = RunAfterTable::kFault;
        result_.run_end_step = stop.step;
        result_.run_fault = faults::fault_message(*stop.fault);
        break;
      case tarnwel::RunEnd::How::kDivideError:
        result_.run_end = RunAfterTable::kDivideError;
        result_.run_end_step = stop.step;
        break;
      default:
        result_.run_end = RunAfterTable::kComplete;
    }
  }

  void choose_source() {
    if (rerun_) {
      rerun_->stop();
      rerun_->finish_figures();
    }
    const FigureSource& chosen = rerun_ ? again_ : digits_;
    result_.source = rerun_ ? EnergySource::kRerun : EnergySource::kTableDigits;
    result_.energy0 =
        chosen.energy_defined ? chosen.e0 : std::numeric_limits<long double>::quiet_NaN();
    result_.energy = chosen.energy;
    result_.advice = energy_advice(chosen.energy);
    // Of a run that stopped early nothing says that the step is fine: it is not all there.
    const bool early = result_.run_end == RunAfterTable::kFault ||
                       result_.run_end == RunAfterTable::kDivideError ||
                       result_.run_end == RunAfterTable::kTableEndsEarly;
    if (rerun_ && early && result_.advice.kind != AdviceKind::kUndefined)
      result_.advice.kind = AdviceKind::kRunEndedEarly;
    result_.energy_series = chosen.energy_series;
    result_.figures = chosen.figures.figures();
    // The re-integration places the crossings between steps, which are the orbit itself.
    if (rerun_) result_.figures.section_sparse = false;
    reduce_section(chosen.figures);
    // The curves and the orbit from every step of the re-integration, not its rows alone.
    if (rerun_ && again_.r_series.count() > 0) {
      result_.r_series = again_.r_series;
      result_.z_series = again_.z_series;
      result_.shape_every_step = true;
    }
  }

  // The orbit's cells at about the size of the panel's pixels (its equal scales give a pixel
  // the same size in r and z): finer ones would only make the file larger.
  void reduce_orbit() {
    if (result_.shape_every_step && again_.orbit_line.seen() > 0) {
      // As many rows as a line is drawn through: the line through the steps kept, at most
      // EvenPoints::kCapacity of them; beyond, the cells of every step.
      if (orbit_grid_.count() == result_.orbit.points.size()) {
        result_.orbit = PlaneDrawing{};
        result_.orbit.count = again_.orbit_line.seen();
        result_.orbit.points = again_.orbit_line.points();
        result_.orbit.all_points = true;
        return;
      }
      orbit_grid_ = again_.orbit_cells;
      result_.orbit.points.clear();
    }
    const double r_extent = std::max(static_cast<double>(result_.r_max - result_.r_min), 1e-300);
    const double z_extent = std::max(static_cast<double>(result_.z_max - result_.z_min), 1e-300);
    const double pixels_per_unit =
        std::min(kOrbitPanelWidth / (1.1 * r_extent), kOrbitPanelHeight / (1.1 * z_extent));
    auto factor = [&](double width) {
      int f = 1;
      while (f < orbit_grid_.cells() && width * f * pixels_per_unit < 1.5) f *= 2;
      return f;
    };
    const bool every_point = orbit_grid_.count() == result_.orbit.points.size();
    result_.orbit = drawing_of(result_.orbit.points, orbit_grid_.count(),
                               every_point ? orbit_grid_
                                           : orbit_grid_.coarsened(factor(orbit_grid_.x_width()),
                                                                   factor(orbit_grid_.y_width())));
  }

  // The section's cells, as dots: coarser cells for a scatter that fills much of the plane,
  // so that the picture stays small.
  void reduce_section(const FigureTracker& section) {
    DensityGrid cells = section.section_grid();
    for (int f = 2; f <= cells.cells(); f *= 2) {
      std::size_t occupied = 0;
      for (const DensityGrid::Run& run : cells.runs()) occupied += run.last - run.first + 1;
      if (occupied <= kSectionDotsDrawn) break;
      cells = section.section_grid().coarsened(f, f);
    }
    result_.section = drawing_of(section.section_points(), section.section_count(), cells);
  }

  galaxy::Model model_;
  TableResult result_;
  TableFile file_;
  std::optional<long double> input_eps_;
  TableEnds ends_;
  FigureSource digits_, again_;
  std::optional<orbit_files::Record> given_;  // the record of a table in memory
  bool step_known_ = false, digits_started_ = false;
  DensityGrid orbit_grid_{1024};
  // The rows' places in time and the plane, handed to the drawing's thread.
  struct Place {
    double t, r, z;
  };
  SpscRing<Place> places_{16384};
  std::thread drawer_;
  // The lines of a table read from its digits, parsed on a thread of their own.
  SpscRing<ParsedLine> parsed_{4096};
  std::thread parser_;
  std::optional<Reintegration> rerun_;  // last: its threads write again_
  const ExpectedRow* expected_ = nullptr;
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
