#include "picture_sets.h"

#include <algorithm>
#include <cmath>

#include "picture_layout.h"
#include "table_analysis.h"

namespace tarnwel_plot {
namespace {

// Up to this many rows the orbit panel draws the line through every row.
constexpr std::size_t kOrbitPointsKept = 20000;
// At most this many dots in the surface of section when its points are drawn as cells.
constexpr std::size_t kSectionDotsDrawn = 4000;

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

// The orbit's places kept, or else its cells at about the size of the panel's pixels (its
// equal scales give a pixel the same size in r and z): finer ones would only make the file
// larger.
PlaneDrawing orbit_drawing(const std::vector<Point>& kept, const DensityGrid& grid,
                           const TableResult& result) {
  const double r_extent = std::max(static_cast<double>(result.r_max - result.r_min), 1e-300);
  const double z_extent = std::max(static_cast<double>(result.z_max - result.z_min), 1e-300);
  const double pixels_per_unit =
      std::min(kOrbitPanelWidth / (1.1 * r_extent), kOrbitPanelHeight / (1.1 * z_extent));
  auto factor = [&](double width) {
    int f = 1;
    while (f < grid.cells() && width * f * pixels_per_unit < 1.5) f *= 2;
    return f;
  };
  const bool every_point = grid.count() == kept.size();
  return drawing_of(
      kept, grid.count(),
      every_point ? grid : grid.coarsened(factor(grid.x_width()), factor(grid.y_width())));
}

}  // namespace

// The curves' columns in the panels' pixel columns, so that the extremes of a pixel column
// are those of its rows.
void PictureSets::start_series(const std::optional<TableRow>& first,
                               const std::optional<TableRow>& last, const TimeWindow& window,
                               std::initializer_list<SeriesReducer*> others) {
  if (!first || !last || last->t == first->t) return;
  const long double low = std::max(std::fmin(first->t, last->t), window.from);
  const long double high = std::min(std::fmax(first->t, last->t), window.to);
  if (!(high > low)) return;
  const double width = static_cast<double>(high - low) / (kTimePanelPixels * kColumnsPerPixel);
  r_series_.start(static_cast<double>(low), width);
  z_series_.start(static_cast<double>(low), width);
  for (SeriesReducer* series : others) series->start(static_cast<double>(low), width);
}

void PictureSets::draw_row(const TableRow& row) {
  if (!drawer_.joinable()) drawer_ = std::thread([this] { draw_places(); });
  if (Place* slot = places_.slot()) {
    *slot = {static_cast<double>(row.t), static_cast<double>(row.r), static_cast<double>(row.z)};
    places_.publish();
  }
}

// The drawing's thread: the rows' places into the curves and the orbit's sets.
void PictureSets::draw_places() {
  while (const Place* p = places_.front()) {
    r_series_.add(p->t, p->r);
    z_series_.add(p->t, p->z);
    const Point place{p->r, p->z};
    if (orbit_points_.size() < kOrbitPointsKept) orbit_points_.push_back(place);
    orbit_grid_.add(place.x, place.y);
    places_.pop();
  }
}

void PictureSets::finish() {
  places_.close();
  if (drawer_.joinable()) drawer_.join();
}

void PictureSets::give_series(TableResult& result) const {
  result.r_series = r_series_;
  result.z_series = z_series_;
}

PlaneDrawing PictureSets::orbit(const TableResult& result, const FigureSource& run) const {
  if (result.shape_every_step && run.orbit_line.seen() > 0) {
    // As many rows as a line is drawn through: the line through the steps kept, at most
    // EvenPoints::kCapacity of them; beyond, the cells of every step.
    if (orbit_grid_.count() == orbit_points_.size()) {
      PlaneDrawing line;
      line.count = run.orbit_line.seen();
      line.points = run.orbit_line.points();
      line.all_points = true;
      return line;
    }
    return orbit_drawing({}, run.orbit_cells, result);
  }
  return orbit_drawing(orbit_points_, orbit_grid_, result);
}

PlaneDrawing section_drawing(const FigureTracker& section) {
  DensityGrid cells = section.section_grid();
  for (int f = 2; f <= cells.cells(); f *= 2) {
    std::size_t occupied = 0;
    for (const DensityGrid::Run& run : cells.runs()) occupied += run.last - run.first + 1;
    if (occupied <= kSectionDotsDrawn) break;
    cells = section.section_grid().coarsened(f, f);
  }
  return drawing_of(section.section_points(), section.section_count(), cells);
}

}  // namespace tarnwel_plot
