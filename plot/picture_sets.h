// The picture's sets of one table: the curves r(t) and z(t) and the orbit's points and cells
// from the rows in its time window, fed to a drawing thread of their own, and the orbit and
// the surface of section reduced to what the picture draws.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <thread>
#include <vector>

#include "core/orbit_figures.h"
#include "core/reduction.h"
#include "figure_source.h"
#include "orbit_table.h"
#include "spsc_ring.h"

namespace tarnwel_plot {

struct TableResult;

class PictureSets {
 public:
  PictureSets() = default;
  ~PictureSets() { finish(); }  // on an error too
  PictureSets(const PictureSets&) = delete;
  PictureSets& operator=(const PictureSets&) = delete;

  // With the first and the last row known, the curves' columns (its own and those of
  // `others`) are the panels' pixel columns in the window, each in kColumnsPerPixel.
  void start_series(const std::optional<TableRow>& first, const std::optional<TableRow>& last,
                    const TimeWindow& window, std::initializer_list<SeriesReducer*> others);
  // A row in the picture's time window: its place in the curves and the orbit.
  void draw_row(const TableRow& row);
  // Waits for the drawing thread to take every row given.
  void finish();
  // After finish(): the curves from the rows into result (r_series, z_series).
  void give_series(TableResult& result) const;
  // After finish(): the orbit as drawn, at about the size of the panel's pixels, from the
  // rows; or, when result.shape_every_step, from every step of the run (run).
  PlaneDrawing orbit(const TableResult& result, const FigureSource& run) const;

 private:
  void draw_places();  // the drawing thread

  SeriesReducer r_series_, z_series_;
  std::vector<Point> orbit_points_;  // the first rows' places, up to a bound
  DensityGrid orbit_grid_{1024};
  // The rows' places in time and the plane, handed to the drawing's thread.
  struct Place {
    double t, r, z;
  };
  SpscRing<Place> places_{16384};
  std::thread drawer_;
};

// The section's cells, as dots: coarser cells for a scatter that fills much of the plane, so
// that the picture stays small.
PlaneDrawing section_drawing(const FigureTracker& section);

}  // namespace tarnwel_plot
