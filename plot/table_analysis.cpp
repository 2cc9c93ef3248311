#include "table_analysis.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "orbit_picture.h"

namespace tarnwel_plot {
namespace {

// Up to this many rows the orbit panel draws the line through every row.
constexpr std::size_t kOrbitPointsKept = 20000;
// At most this many dots in the surface of section when its points are drawn as cells.
constexpr std::size_t kSectionDotsDrawn = 4000;
// The largest size of the orbit panel on the page, in pixels.
constexpr double kOrbitPanelWidth = 588, kOrbitPanelHeight = 500;

std::string format(const char* pattern, long double value) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

// The last usable row of a regular file, from its last few kilobytes; empty if there is none
// there or the file is not a regular one.
std::optional<TableRow> last_row_of(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<TableRow> found;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    const off_t size = info.st_size;
    const off_t from = size > 8192 ? size - 8192 : 0;
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    const ssize_t got = ::pread(fd, tail.data(), tail.size(), from);
    if (got > 0) {
      tail.resize(static_cast<std::size_t>(got));
      std::size_t end = tail.size();
      while (end > 0 && !found) {
        std::size_t begin = tail.rfind('\n', end - 1);
        begin = begin == std::string::npos ? 0 : begin + 1;
        if (begin == 0 && from > 0) break;  // the line may start before the tail
        std::string_view line(tail.data() + begin, end - begin);
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        TableRow row;
        try {
          if (parse_row(line, 0, path, &row) == RowParse::row) found = row;
        } catch (const InputError&) {
        }
        end = begin == 0 ? 0 : begin - 1;
      }
    }
  }
  ::close(fd);
  return found;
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

// The energies and figures of one source, as its samples stream past.
struct SourceTrack {
  bool energy_defined = false;
  long double e0 = 0;
  EnergyTracker energy;
  SeriesReducer energy_series;
  FigureTracker figures;

  void start(long double energy0) {
    e0 = energy0;
    energy_defined = std::isfinite(e0) && e0 != 0;
  }
  void add(long double t, long double r, long double z, long double vr_at_t, long double e) {
    if (!std::isfinite(r) || !std::isfinite(z)) return;
    figures.add(t, r, z, vr_at_t);
    if (!energy_defined || !std::isfinite(e)) return;
    const long double error = (e - e0) / std::fabs(e0);
    energy.add(t, error);
    energy_series.add(static_cast<double>(t), static_cast<double>(error));
  }
};

}  // namespace

TableResult analyse_table(const std::string& path) {
  TableResult result;
  result.path = path;
  LineReader lines(path);
  result.input_path = input_beside(path);
  std::optional<long double> input_eps;
  if (result.input_path) {
    result.record = read_record_file(*result.input_path, &result.rerun_problem);
    input_eps = result.record ? std::optional<long double>(result.record->eps)
                              : read_step_from_input(*result.input_path);
  } else {
    result.rerun_problem = "no input file beside the table";
  }
  const std::optional<TableRow> last = lines.regular_file() ? last_row_of(path) : std::nullopt;

  // The printed digits: the step is known once the first row (and the last, or else the
  // second) has been seen; until then a first row waits.
  SourceTrack digits;
  bool step_known = false;
  std::optional<TableRow> waiting;
  bool digits_started = false;
  auto digits_row = [&](const TableRow& row) {
    const long double eps = result.step.eps;
    const long double e = row_energy(row, eps);
    if (!digits_started) digits.start(e);
    digits_started = true;
    digits.add(row.t, row.r, row.z, row.vr - (eps / 2) * row.ar, e);
  };
  DensityGrid orbit_grid(1024);
  auto feed_digits = [&](const TableRow& row) {
    if (step_known) {
      digits_row(row);
    } else if (last || waiting) {
      result.step = choose_step(waiting ? *waiting : row, last ? *last : row, input_eps);
      step_known = true;
      if (waiting) {
        digits_row(*waiting);
        waiting.reset();
      }
      digits_row(row);
    } else {
      waiting = row;
    }
  };

  // The run of the input, while its rows are the table's.
  std::optional<Rerun> rerun;
  SourceTrack again;
  if (result.record) {
    rerun.emplace(*result.record);
    const tarnwel::Orbit& o = rerun->orbit();
    again.start(state_energy(o, rerun->eps()));  // its first state is added with the first row
  }
  const long double rerun_eps = rerun ? rerun->eps() : 0;
  auto visit = [&](const tarnwel::Orbit& o) {
    again.add(o.t, o.r, o.z, o.vr - (rerun_eps / 2) * o.ar, state_energy(o, rerun_eps));
  };
  // While the run gives the table's rows, the printed digits are not needed: in a file that
  // can be read again they are taken only if the run stops giving them, from the start.
  const bool defer_digits = lines.regular_file();
  auto drop_rerun = [&](std::string problem, int line_number) {
    result.rerun_problem = std::move(problem);
    rerun.reset();
    if (!defer_digits) return;
    LineReader again_lines(path);
    std::string_view earlier;
    while (again_lines.next(earlier) && again_lines.line_number() < line_number) {
      TableRow row;
      if (parse_row(earlier, again_lines.line_number(), path, &row) == RowParse::row)
        feed_digits(row);
    }
  };
  char expected[orbit_files::kMaxRowChars];
  std::string_view expected_row;
  // Moves the run on to its next row; false (with the reason kept) if it has none.
  auto rerun_next = [&](int line_number) {
    if (!rerun->advance(visit)) {
      // A run that stops on a fault writes no row from there on, as tarnwel stops.
      std::string problem;
      if (rerun->fault_at_start()) {
        problem = "it stops at the start, before any row: " + fault_message(*rerun->fault());
      } else {
        problem = "line " + std::to_string(line_number) + " is a row its run never writes";
        std::string stop;
        if (rerun->fault()) stop = fault_message(*rerun->fault());
        if (rerun->divide_error()) stop = "Divide error (S = 0: a row interval of 0)";
        problem += stop.empty() ? std::string(" (it ends before)")
                                : ": it stops in step " + std::to_string(rerun->fault_step()) +
                                      " of " + std::to_string(rerun->steps()) + ", " + stop;
      }
      drop_rerun(std::move(problem), line_number);
      return false;
    }
    const std::size_t n = rerun->format_row(expected);
    expected_row = std::string_view(expected, n >= 2 ? n - 2 : n);  // without CR LF
    return true;
  };

  bool first_row = true;
  std::string_view line;
  while (lines.next(line)) {
    const int number = lines.line_number();
    const bool maybe_cut = lines.unterminated();
    if (line.find_first_not_of(" \t\r\v\f") == std::string_view::npos) continue;
    TableRow row;
    RowParse parsed = RowParse::row;
    bool matched = false;
    if (rerun && rerun_next(number)) {
      if (line == expected_row) {
        matched = true;
      } else if (maybe_cut && expected_row.substr(0, line.size()) == line) {
        // A run stopped mid-write leaves the start of its next row.
        result.cut_line = number;
        break;
      }
    }
    if (matched && defer_digits) {
      // The row is the run's state as printed: its time and position are the state's.
      const tarnwel::Orbit& o = rerun->orbit();
      row.t = o.t;
      row.r = o.r;
      row.z = o.z;
      row.line = number;
      for (long double value : {o.t, o.r, o.z, o.vr, o.vz, o.ar, o.az}) {
        if (!(std::fabs(value) <= kLargestUsableValue)) parsed = RowParse::unusable;
      }
    } else {
      try {
        parsed = parse_row(line, number, path, &row);
      } catch (const InputError&) {
        if (!maybe_cut) throw;
        result.cut_line = number;
        break;
      }
      if (rerun && !matched) {
        drop_rerun("line " + std::to_string(number) + " differs from its run's row " +
                       quote_line(expected_row),
                   number);
      }
    }
    if (parsed == RowParse::unusable) {
      if (result.left_out_rows == 0) result.first_left_out_line = number;
      ++result.left_out_rows;
      continue;
    }

    ++result.rows;
    if (first_row) {
      // With the last row known, the curves' columns are the panels' pixel columns, each in
      // kColumnsPerPixel, so that the extremes of a pixel column are those of its rows.
      if (last && last->t != row.t) {
        const double low = static_cast<double>(std::fmin(row.t, last->t));
        const double width =
            std::fabs(static_cast<double>(last->t - row.t)) / (kTimePanelPixels * kColumnsPerPixel);
        for (SeriesReducer* series :
             {&result.r_series, &result.z_series, &digits.energy_series, &again.energy_series}) {
          if (series->count() == 0) series->start(low, width);
        }
      }
      if (rerun) {
        const tarnwel::Orbit& o = rerun->orbit();  // at the first row, the run's start
        again.add(o.t, o.r, o.z, o.vr - (rerun_eps / 2) * o.ar, state_energy(o, rerun_eps));
      }
      result.t_first = row.t;
      result.r_min = result.r_max = row.r;
      result.z_min = result.z_max = row.z;
      first_row = false;
    }
    result.t_last = row.t;
    if (row.r < result.r_min) result.r_min = row.r;
    if (row.r > result.r_max) result.r_max = row.r;
    if (row.z < result.z_min) result.z_min = row.z;
    if (row.z > result.z_max) result.z_max = row.z;
    result.r_series.add(static_cast<double>(row.t), static_cast<double>(row.r));
    result.z_series.add(static_cast<double>(row.t), static_cast<double>(row.z));
    const Point place{static_cast<double>(row.r), static_cast<double>(row.z)};
    if (result.orbit.points.size() < kOrbitPointsKept) result.orbit.points.push_back(place);
    orbit_grid.add(place.x, place.y);

    if (!rerun || !defer_digits) feed_digits(row);
  }
  if (waiting) {  // a single row: the step from the input or unknown
    result.step = choose_step(*waiting, *waiting, input_eps);
    digits_row(*waiting);
  }
  if (rerun && result.rows + result.left_out_rows == 0) {
    result.rerun_problem = "the table has no rows";
    rerun.reset();
  }

  const SourceTrack& chosen = rerun ? again : digits;
  result.source = rerun ? EnergySource::rerun : EnergySource::table_digits;
  result.energy0 =
      chosen.energy_defined ? chosen.e0 : std::numeric_limits<long double>::quiet_NaN();
  result.energy = chosen.energy;
  result.energy_series = chosen.energy_series;
  result.figures = chosen.figures.figures();
  // The orbit's cells at about the size of the panel's pixels (its equal scales give a pixel
  // the same size in r and z): finer ones would only make the file larger.
  const double r_extent = std::max(static_cast<double>(result.r_max - result.r_min), 1e-300);
  const double z_extent = std::max(static_cast<double>(result.z_max - result.z_min), 1e-300);
  const double pixels_per_unit =
      std::min(kOrbitPanelWidth / (1.1 * r_extent), kOrbitPanelHeight / (1.1 * z_extent));
  auto factor = [&](double width) {
    int f = 1;
    while (f < orbit_grid.cells() && width * f * pixels_per_unit < 1.5) f *= 2;
    return f;
  };
  result.orbit = drawing_of(
      result.orbit.points, orbit_grid.count(),
      orbit_grid.count() == result.orbit.points.size()
          ? orbit_grid
          : orbit_grid.coarsened(factor(orbit_grid.x_width()), factor(orbit_grid.y_width())));
  // The section's cells, as dots: coarser cells for a scatter that fills much of the plane,
  // so that the picture stays small.
  const FigureTracker& section = chosen.figures;
  DensityGrid section_cells = section.section_grid();
  for (int f = 2; f <= section_cells.cells(); f *= 2) {
    std::size_t occupied = 0;
    for (const DensityGrid::Run& run : section_cells.runs()) occupied += run.last - run.first + 1;
    if (occupied <= kSectionDotsDrawn) break;
    section_cells = section.section_grid().coarsened(f, f);
  }
  result.section = drawing_of(section.section_points(), section.section_count(), section_cells);
  return result;
}

std::string describe_run(const TableResult& result) {
  if (result.source == EnergySource::rerun) {
    const orbit_files::Record& rec = *result.record;
    return "r = " + format("%.6Lg", rec.r) + ", z = " + format("%.6Lg", rec.z) +
           ", vr = " + format("%.6Lg", rec.vr) + ", vz = " + format("%.6Lg", rec.vz) +
           ", eps = " + format("%.6Lg", rec.eps) + " (N = " + std::to_string(rec.N) +
           ", S = " + std::to_string(rec.S) + ")";
  }
  switch (result.step.source) {
    case StepSource::input_file:
      return "eps = " + format("%.6Lg", result.step.eps) + " (from " +
             result.input_path.value_or("the input") + ")";
    case StepSource::table_times:
      return "eps = " + format("%.6Lg", result.step.eps) + " (from the table's times)";
    case StepSource::unknown:
      break;
  }
  return "eps unknown";
}

std::string format_summary(const TableResult& result) {
  std::string text;
  auto line = [&](const char* label, const std::string& value) {
    char head[32];
    std::snprintf(head, sizeof head, "%-16s", label);
    text += head + value + "\n";
  };
  line("table", result.path);
  line("rows", std::to_string(result.rows));
  line("time span", format("%.3Lf", result.t_first) + " to " + format("%.3Lf", result.t_last) +
                        " (" + format("%.3Lf", result.t_last - result.t_first) + ")");
  if (result.source == EnergySource::rerun) {
    line("input",
         *result.input_path + ": " + describe_run(result) + "; its run reproduces every row");
  } else if (result.input_path) {
    line("input", *result.input_path + ": not this table's (" + result.rerun_problem + ")");
  }
  std::string step;
  switch (result.step.source) {
    case StepSource::input_file:
      step = format("%.6Lg", result.step.eps) + " (from " + *result.input_path + ")";
      break;
    case StepSource::table_times:
      step = format("%.6Lg", result.step.eps) + " (from the table's times)";
      break;
    case StepSource::unknown:
      step = "unknown (one step index only; velocities used as printed)";
      break;
  }
  if (result.source == EnergySource::rerun)
    step = format("%.6Lg", result.record->eps) + " (from " + *result.input_path + ")";
  line("step", step);
  line("r", "min " + format("%.3Lf", result.r_min) + ", max " + format("%.3Lf", result.r_max));
  line("|z|", "max " + format("%.3Lf", std::fmax(-result.z_min, result.z_max)));

  const OrbitFigures& f = result.figures;
  const std::string from =
      result.source == EnergySource::rerun ? "the re-integration, every step" : "the table's rows";
  line("pericentre", "rperi = " + format("%.4Lf", f.rperi) +
                         (f.r_interpolated ? " (interpolated extremes of r, from " + from + ")"
                                           : " (least r of " + from + ")"));
  line("apocentre", "rap = " + format("%.4Lf", f.rap));
  line("largest |z|", "zmax = " + format("%.4Lf", f.zmax));
  line("eccentricity", "e = " + format("%.4Lf", f.e) + " ((rap - rperi)/(rap + rperi))");
  line("radial period", f.pericentres >= 2
                            ? "Tr = " + format("%.4Lf", f.radial_period) + " (mean of " +
                                  std::to_string(f.pericentres - 1) + " between pericentres)"
                            : "not defined (fewer than 2 pericentres)");
  line("vertical period", f.upward_crossings >= 2
                              ? "Tz = " + format("%.4Lf", f.vertical_period) + " (mean of " +
                                    std::to_string(f.upward_crossings - 1) +
                                    " between upward crossings of z = 0)"
                              : "not defined (fewer than 2 upward crossings of z = 0)");
  line("energy", std::isfinite(result.energy0)
                     ? "E = " + format("%.4Lf", result.energy0) +
                           " (per unit mass, at t = 0, from " +
                           (result.source == EnergySource::rerun ? std::string("the input")
                                                                 : std::string("the first row")) +
                           ")"
                     : "not defined");
  line("ang. momentum", "Lz = 1760 (fixed by the model)");
  if (result.energy.defined()) {
    line("energy error",
         "largest (E - E(0))/|E(0)| = " + format("%.3Le", result.energy.largest()) +
             " at t = " + format("%.3Lf", result.energy.largest_t()) + ", drift " +
             format("%.2Le", result.energy.drift()) + " (from " +
             (result.source == EnergySource::rerun
                  ? std::string("the re-integration, every step")
                  : std::string("the table's 3 decimals, which hide errors below about 1e-4")) +
             ")");
  } else {
    line("energy error", "not defined (E(0) is zero or not defined)");
  }
  line("advice", energy_advice(result.energy));
  line("section", std::to_string(result.section.count) +
                      " points (vr against r at upward crossings of z = 0)");
  return text;
}

}  // namespace tarnwel_plot
