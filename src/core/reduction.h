// The reduced sets a picture is drawn from, of fixed size whatever the table's length: the
// first, least, largest and last point of each column of a time series, and the counts of
// points in the cells of a grid over a plane, both widened by doubling as the data reach out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwel_plot {

struct Point {
  double x, y;
};

// A time series reduced to kColumns columns of equal width in x (time). Each column keeps
// the first, least, largest and last of its points, so that the line through the kept
// points, in the order they came, reaches the same extremes in every column as the line
// through all of them.
class SeriesReducer {
 public:
  static constexpr int kColumns = 2048;

  // Sets the columns before the first point: from x_low on, each width wide. Without it the
  // first point starts them, with a tiny width that doubles as the points reach beyond.
  void start(double x_low, double width);
  void add(double x, double y);
  std::uint64_t count() const { return count_; }
  // The kept points, in the order they came.
  std::vector<Point> points() const;
  // The columns' range in x: [x_low(), x_low() + kColumns * width()).
  double x_low() const { return x0_; }
  double width() const { return width_; }
  // The least and largest y of every column that holds a point (kColumns entries; columns
  // without points hold low > high).

 private:
  struct Kept {
    double x, y;
    std::uint64_t order;
  };
  struct Column {
    bool used = false;
    Kept first, low, high, last;
  };
  void widen(bool to_the_left);
  static void merge(Column& into, const Column& from);

  std::vector<Column> columns_;
  bool started_ = false;
  double x0_ = 0, width_ = 0, inverse_width_ = 0;
  std::uint64_t count_ = 0;
};

// Points of a line at equal steps, kept in bounded memory: every point until kCapacity,
// then every second one, and so on, so that between half and all of kCapacity are kept, at
// equal steps, whatever the line's length.
class EvenPoints {
 public:
  static constexpr std::size_t kCapacity = std::size_t{1} << 15;

  void add(double x, double y);
  std::uint64_t seen() const { return seen_; }
  const std::vector<Point>& points() const { return kept_; }

 private:
  std::vector<Point> kept_;
  std::uint64_t seen_ = 0, stride_ = 1;
};

// Counts of points in a grid of kCells x kCells cells. The grid starts tiny around the
// first point and doubles its cells in x or y (merging pairs) until every point falls
// inside, so at the end the data span more than half of its cells in each direction.
class DensityGrid {
 public:
  explicit DensityGrid(int cells = 1024) : cells_(cells) {}

  void add(double x, double y);
  std::uint64_t count() const { return count_; }
  int cells() const { return cells_; }
  double x_low() const { return x0_; }
  double y_low() const { return y0_; }
  double x_width() const { return wx_; }
  double y_width() const { return wy_; }
  // Count in cell (column, row); saturates at the largest uint32.
  std::uint32_t at(int column, int row) const {
    return counts_.empty() ? 0 : counts_[static_cast<std::size_t>(row) * cells_ + column];
  }

  // A run of neighbouring cells of one row with the same shade.
  struct Run {
    int row, first, last;  // cells first..last of the row
    int shade;             // 1 (fewest points) .. kShades (most)
  };
  static constexpr int kShades = 4;
  // The cells holding points, as runs, shaded by the logarithm of their counts.
  std::vector<Run> runs() const;
  // The grid with fx x fy cells merged into one (fx, fy powers of 2 up to cells()).
  DensityGrid coarsened(int fx, int fy) const;

 private:
  // Doubles the cells' width in x (along_x) or y, merging pairs, towards the low end or the
  // high one.
  void widen(bool along_x, bool towards_low);

  int cells_;
  std::vector<std::uint32_t> counts_;
  double x0_ = 0, y0_ = 0, wx_ = 0, wy_ = 0, inverse_wx_ = 0, inverse_wy_ = 0;
  std::uint64_t count_ = 0;
};

// A set of points in a plane as it is drawn: every point when there are few, else the
// cells of the grid of their counts.
struct PlaneDrawing {
  std::uint64_t count = 0;
  std::vector<Point> points;  // all of them when all_points
  bool all_points = false;
  std::vector<DensityGrid::Run> runs;  // else these cells
  double x0 = 0, y0 = 0, wx = 0, wy = 0;
};

}  // namespace tarnwel_plot
