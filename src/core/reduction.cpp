/*
 * Reduces streams of (x, y) points to bounded sets while they arrive, without knowing their range
 * or number beforehand. The column and grid reducers place a point by its offset from the low edge
 * times the inverse width; while that place lies outside, they merge neighbours in pairs, double
 * the width and try again. Memory therefore stays fixed and old points are never revisited. The
 * even-step reducer thins by index instead, dropping every second kept point when full. Reading
 * the results changes no state, so it can happen between additions.
 */
#include "core/reduction.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwel_plot {
namespace {

// The first column or cell width: far below any step, so that the doublings, not this
// guess, decide the final width.
// A power of 2, so that its inverse is exact and a place found by multiplying with it is the
// one a division would give.
double first_width(double value, int below) {
  return std::ldexp(1.0, std::ilogb(std::max(std::fabs(value), 1.0)) - below);
}

// cell += add, held at the largest count rather than wrapping.
void add_counts(std::uint32_t& cell, std::uint32_t add) {
  // The room left is compared, because cell + add would wrap before a test could see it: with cell
  // = 4294967290 and add = 10 the room is 5, so the cell becomes 4294967295.
  cell = add > std::numeric_limits<std::uint32_t>::max() - cell
             ? std::numeric_limits<std::uint32_t>::max()
             : cell + add;
}

}  // namespace

void SeriesReducer::merge(Column& into, const Column& from) {
  if (!from.used) return;
  if (!into.used) {
    into = from;
    return;
  }
  // Arrival order decides first and last, not which column lies further left, since x may also run
  // downwards.
  if (from.first.order < into.first.order) into.first = from.first;
  if (from.last.order > into.last.order) into.last = from.last;
  // Equal y goes to the earlier point, as the strict comparisons in add() do, so a merged column
  // holds what one wide column would have held from the start.
  if (from.low.y < into.low.y || (from.low.y == into.low.y && from.low.order < into.low.order))
    into.low = from.low;
  if (from.high.y > into.high.y ||
      (from.high.y == into.high.y && from.high.order < into.high.order))
    into.high = from.high;
}

void SeriesReducer::widen(bool to_the_left) {
  std::vector<Column> wider(kColumns);
  for (int j = 0; j < kColumns; ++j) {
    // Pairs share a target: widening to the right sends columns 0 and 1 to 0, widening to the left
    // sends them to 1024 and leaves the lower half empty for the new range.
    const int into = (to_the_left ? kColumns / 2 : 0) + j / 2;
    merge(wider[into], columns_[j]);
  }
  columns_.swap(wider);
  // Must come before the doubling: the 1024 new columns of twice the width span 2048 old widths.
  if (to_the_left) x0_ -= kColumns * width_;
  width_ *= 2;
  inverse_width_ = 1 / width_;
}

void SeriesReducer::start(double x_low, double width) {
  columns_.assign(kColumns, Column{});
  x0_ = x_low;
  width_ = width;
  inverse_width_ = 1 / width_;
  started_ = true;
}

void SeriesReducer::add(double x, double y) {
  if (!started_) start(x, first_width(x, 40));
  // For a place in [0, kColumns) the conversion's truncation is the floor.
  double place = (x - x0_) * inverse_width_;
  // Each pass halves the distance in columns: from x0_ = 0 and width 1, x = 5000 has place 5000,
  // then 2500, then 1250, which fits.
  while (!(place >= 0 && place < kColumns)) {
    widen(place < 0);
    place = (x - x0_) * inverse_width_;
  }
  Column& column = columns_[static_cast<std::size_t>(place)];
  const Kept kept{x, y, count_++};
  if (!column.used) {
    column = Column{true, kept, kept, kept, kept};
    return;
  }
  column.last = kept;
  if (y < column.low.y) column.low = kept;
  if (y > column.high.y) column.high = kept;
}

std::vector<Point> SeriesReducer::points() const {
  std::vector<Kept> kept;
  for (const Column& column : columns_) {
    if (!column.used) continue;
    kept.insert(kept.end(), {column.first, column.low, column.high, column.last});
  }
  // One point may fill several roles in its column; sorting by arrival number puts its copies side
  // by side, so the loop below can drop them. Distinct points with equal coordinates both stay.
  std::sort(kept.begin(), kept.end(),
            [](const Kept& a, const Kept& b) { return a.order < b.order; });
  std::vector<Point> points;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k > 0 && kept[k].order == kept[k - 1].order) continue;
    points.push_back({kept[k].x, kept[k].y});
  }
  return points;
}

void EvenPoints::add(double x, double y) {
  if (seen_++ % stride_ != 0) return;
  // kept_[k] is the point of index k * stride_. When index 32768 arrives at stride 1, the even
  // places move down to 0..16383, the stride becomes 2, and the new point goes in at place 16384.
  if (kept_.size() == kCapacity) {
    for (std::size_t k = 0; 2 * k < kept_.size(); ++k) kept_[k] = kept_[2 * k];
    kept_.resize(kCapacity / 2);
    stride_ *= 2;
    if ((seen_ - 1) % stride_ != 0) return;
  }
  kept_.push_back({x, y});
}

void DensityGrid::widen(bool along_x, bool towards_low) {
  std::vector<std::uint32_t> wider(counts_.size(), 0);
  const std::size_t n = static_cast<std::size_t>(cells_);
  const std::size_t shift = towards_low ? n / 2 : 0;
  for (std::size_t row = 0; row < n; ++row) {
    for (std::size_t j = 0; j < n; ++j) {
      // Only the chosen axis is halved and shifted; the other index stays, so a row or column
      // place already found on the other axis remains valid.
      const std::size_t into = along_x ? row * n + shift + j / 2 : (shift + row / 2) * n + j;
      add_counts(wider[into], counts_[row * n + j]);
    }
  }
  counts_.swap(wider);
  double& low = along_x ? x0_ : y0_;
  double& width = along_x ? wx_ : wy_;
  if (towards_low) low -= cells_ * width;
  width *= 2;
  (along_x ? inverse_wx_ : inverse_wy_) = 1 / width;
}

void DensityGrid::add(double x, double y) {
  if (count_ == 0) {
    counts_.assign(static_cast<std::size_t>(cells_) * cells_, 0);
    wx_ = first_width(x, 20);
    wy_ = first_width(y, 20);
    inverse_wx_ = 1 / wx_;
    inverse_wy_ = 1 / wy_;
    // Puts the first point at the middle cell, leaving room on both sides before any widening.
    x0_ = x - cells_ / 2 * wx_;
    y0_ = y - cells_ / 2 * wy_;
  }
  ++count_;
  // For a place in [0, cells_) the conversion's truncation is the floor.
  double column = (x - x0_) * inverse_wx_;
  while (!(column >= 0 && column < cells_)) {
    widen(true, column < 0);
    column = (x - x0_) * inverse_wx_;
  }
  double row = (y - y0_) * inverse_wy_;
  while (!(row >= 0 && row < cells_)) {
    widen(false, row < 0);
    row = (y - y0_) * inverse_wy_;
  }
  std::uint32_t& cell =
      counts_[static_cast<std::size_t>(row) * cells_ + static_cast<std::size_t>(column)];
  if (cell != std::numeric_limits<std::uint32_t>::max()) ++cell;
}

DensityGrid DensityGrid::coarsened(int fx, int fy) const {
  DensityGrid coarse(cells_);
  coarse.count_ = count_;
  coarse.x0_ = x0_;
  coarse.y0_ = y0_;
  coarse.wx_ = wx_ * fx;
  coarse.wy_ = wy_ * fy;
  coarse.inverse_wx_ = 1 / coarse.wx_;
  coarse.inverse_wy_ = 1 / coarse.wy_;
  if (counts_.empty()) return coarse;
  coarse.counts_.assign(counts_.size(), 0);
  for (int row = 0; row < cells_; ++row) {
    for (int column = 0; column < cells_; ++column) {
      // The low corner stays fixed, so the merged cells gather at the low end and the rest stay
      // zero: with 1024 cells and fx = 4, columns 0..1023 land in 0..255.
      std::uint32_t& cell =
          coarse.counts_[static_cast<std::size_t>(row / fy) * cells_ + column / fx];
      const std::uint32_t add = at(column, row);
      add_counts(cell, add);
    }
  }
  return coarse;
}

std::vector<DensityGrid::Run> DensityGrid::runs() const {
  std::vector<Run> runs;
  if (counts_.empty()) return runs;
  const std::uint32_t most = *std::max_element(counts_.begin(), counts_.end());
  // Counts that are not empty hold at least one point, so most >= 1 and the logarithm is above
  // zero.
  const double scale = kShades / std::log1p(static_cast<double>(most));
  for (int row = 0; row < cells_; ++row) {
    int column = 0;
    while (column < cells_) {
      const std::uint32_t count = at(column, row);
      if (count == 0) {
        ++column;
        continue;
      }
      // With most = 100 the scale is about 0.867: a count of 1 gives 0.60 and shade 1, 5 gives
      // 1.55 and shade 2, 10 gives 2.08 and shade 3. The clamp holds the fullest cell at kShades
      // if rounding lifts its product just above 4.
      const int shade =
          std::clamp(static_cast<int>(std::ceil(scale * std::log1p(count))), 1, kShades);
      const int first = column;
      // column stays on the last cell of the run, so an empty cell, another shade or the row's end
      // leaves it ready to be stored as the inclusive end.
      while (column + 1 < cells_ && at(column + 1, row) != 0) {
        const std::uint32_t next = at(column + 1, row);
        const int next_shade =
            std::clamp(static_cast<int>(std::ceil(scale * std::log1p(next))), 1, kShades);
        if (next_shade != shade) break;
        ++column;
      }
      runs.push_back({row, first, column, shade});
      ++column;
    }
  }
  return runs;
}

}  // namespace tarnwel_plot
