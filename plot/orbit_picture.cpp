#include "orbit_picture.h"

#include <fcntl.h>
#include <limits.h>
#include <plplot.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "held_interrupts.h"
#include "platform/test_pause.h"

namespace tarnwel_plot {
namespace {

// The body text's font size on the default page (1400 x 1000 pt), in points: 0.58 of
// PLplot's default character height there (24 pt), a font size being 4/3 of a character
// height. The title's is kTitleText times it.
constexpr double kDefaultTextPt = 0.58 * 24 * 4 / 3;
constexpr double kTitleText = 0.85 / 0.58;
// On a page of a chosen size the body text is a 75th of its width, at least kLeastTextPt
// (readable in a 3.5 in column) and at most the default page's.
constexpr double kLeastTextPt = 6.5;
// A PNG of a chosen size has this many pixels to an inch.
constexpr double kPngDpi = 300;
// The least width of a chosen page that holds the figures block; a narrower one is compact.
constexpr double kFullPageWidthPt = 9.5 * 72;
// A character of the sans-serif font (digits, most letters) is about 0.64 of the font size
// wide: 0.86 of a character height.
constexpr double kCharWidth = 0.86;

// The page being drawn: its size in device units (points for SVG and PDF, pixels for PNG),
// how many of them make a point of the page as printed, the body text's size in points,
// and whether it is too small for the figures block (the compact layout).
struct Page {
  double width = kPageWidth, height = kPageHeight;
  double units_per_pt = 1;
  double text_pt = kDefaultTextPt;
  bool compact = false;
  double width_pt() const { return width / units_per_pt; }
  double height_pt() const { return height / units_per_pt; }
};
Page g_page;

// Text at factor times the body's size.
// The width of lines: PLplot's 1 on the default page, half of it on a chosen page (where a
// device unit is a point as printed, or a pixel at 300 to an inch).
double line_width() {
  return g_page.text_pt < kDefaultTextPt ? 0.5 * g_page.units_per_pt : 1.0;
}

// Text at factor times the body's size, never below kLeastTextPt.
void text_size(double factor = 1) {
  const double pt = std::max(kLeastTextPt, g_page.text_pt * factor);
  // PLplot takes the device's units for points (72 to an inch) and heights in mm.
  plschr(0.75 * pt * g_page.units_per_pt * 25.4 / 72, 1.0);
}

// Colour map 0: the fixed colours, then those of the tables.
enum Colour : PLINT {
  kWhite = 0,
  kBlack = 1,
  kGrey = 2,
  kStart = 3,
  kRadius = 4,
  kHeight = 5,
  kEnergy = 6,
  kSection = 7,
  kFirstTable = 8
};
// Per table: its line colour, then its density shades from light to full.
constexpr int kSlotsPerTable = 1 + DensityGrid::kShades;
constexpr int kMostTables = 8;
constexpr Rgb kTableColours[kMostTables] = {
    kOrbitColour,       {0xc0, 0x39, 0x2b}, {0x1e, 0x84, 0x49}, {0xe6, 0x7e, 0x22},
    {0x6c, 0x34, 0x83}, {0x11, 0x7a, 0x8c}, {0x7e, 0x51, 0x09}, {0x55, 0x55, 0x55}};

PLINT table_colour(std::size_t table) {
  return kFirstTable + static_cast<PLINT>(table % kMostTables) * kSlotsPerTable;
}

const char* device_name(PictureFormat format) {
  switch (format) {
    case PictureFormat::kPng:
      return "pngcairo";
    case PictureFormat::kPdf:
      return "pdfcairo";
    case PictureFormat::kSvg:
      break;
  }
  return "svg";
}

// The units in which the axes are read: the model's constants make the program's units kpc
// for lengths and km/s for velocities, and so kpc/(km/s) for time.
constexpr const char* kLengthUnit = "kpc";
constexpr const char* kVelocityUnit = "km/s";
constexpr const char* kTimeLabel = "t (kpc/(km/s) = 0.978 Gyr)";

std::string label(const char* name, const char* unit) {
  return std::string(name) + " (" + unit + ")";
}

// The axes of the panel being framed, for its tick labels.
struct Axes {
  double x_span = 1, y_span = 1;
  bool log_y = false;  // y holds log10 values, labelled by their decades
};

// Tick labels written in full ("2e-05", "0.5", "1e4"), so that PLplot adds no "(x10^n)" of
// its own beside the axis, where it would lie over the axis label; a log axis's 1e-5.
void tick_label(PLINT axis, PLFLT value, PLCHAR_NC_VECTOR text, PLINT length, PLPointer data) {
  const Axes& axes = *static_cast<const Axes*>(data);
  const auto room = static_cast<std::size_t>(length);
  if (axis == PL_Y_AXIS && axes.log_y) {
    std::snprintf(text, room, "1e%d", static_cast<int>(std::lround(value)));
    return;
  }
  const double span = axis == PL_Y_AXIS ? axes.y_span : axes.x_span;
  if (std::fabs(value) < 1e-9 * span) value = 0;
  std::snprintf(text, room, std::fabs(value) < 1e6 ? "%.6g" : "%.3g", value);
}

// PLplot ends the process on an error of its own (plexit). Nothing has been written to the
// picture's file yet; leave with the program's status for file errors, in one line.
std::string g_picture_path;
int on_plplot_exit(PLCHAR_VECTOR message) {
  std::fprintf(stderr, "tarnwel-plot: cannot draw %s: %s\n", g_picture_path.c_str(),
               message != nullptr ? message : "PLplot error");
  std::_Exit(2);
}

struct Range {
  double low = 0, high = 0;
  bool empty = true;
  void take(double value) {
    if (!std::isfinite(value)) return;
    if (empty) {
      low = high = value;
      empty = false;
    } else {
      low = std::min(low, value);
      high = std::max(high, value);
    }
  }
};

// Widens a range by a margin on each side so that no point lies on the frame; an empty
// range gets a width of its own.
Range padded(Range range, double margin = 0.05) {
  if (range.empty) range = {0, 1, false};
  double width = range.high - range.low;
  if (!(width > 0)) width = std::max(std::fabs(range.high) * 0.1, 1.0);
  return {range.low - margin * width, range.high + margin * width, false};
}

void widen_to(Range& range, double width) {
  const double centre = 0.5 * (range.low + range.high);
  range.low = centre - 0.5 * width;
  range.high = centre + 0.5 * width;
}

void draw_line(const std::vector<Point>& points, PLINT colour) {
  if (points.empty()) return;
  std::vector<PLFLT> x(points.size()), y(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    x[k] = points[k].x;
    y[k] = points[k].y;
  }
  plcol0(colour);
  plline(static_cast<PLINT>(x.size()), x.data(), y.data());
}

// The size in world units of a pixel of the page in the current panel, in x and in y.
Point pixel_size() {
  PLFLT dx0, dx1, dy0, dy1, wx0, wx1, wy0, wy1;
  plgvpd(&dx0, &dx1, &dy0, &dy1);
  plgvpw(&wx0, &wx1, &wy0, &wy1);
  return {(wx1 - wx0) / ((dx1 - dx0) * g_page.width), (wy1 - wy0) / ((dy1 - dy0) * g_page.height)};
}

// Dots as small squares of the same size in x and y on the page, whatever the panel's
// scales (in an SVG a path each, a fraction of a symbol's glyph).
void draw_dots(const std::vector<Point>& points, PLINT colour) {
  plcol0(colour);
  const Point pixel = pixel_size();
  // 1.5 pixels of the default page, scaled with the text on a page of a chosen size.
  const double half = 1.5 * g_page.units_per_pt * g_page.text_pt / kDefaultTextPt;
  const double hx = half * pixel.x, hy = half * pixel.y;
  for (const Point& p : points) {
    PLFLT xs[4] = {p.x - hx, p.x + hx, p.x + hx, p.x - hx};
    PLFLT ys[4] = {p.y - hy, p.y - hy, p.y + hy, p.y + hy};
    plfill(4, xs, ys);
  }
}

// Every cell of the runs, as rectangles shaded from the colour's lightest to its full.
// With coarse > 1 (an overlay of tables, which would make a large file), every coarse-th row
// of cells drawn coarse times as tall and its runs widened to whole coarse cells.
void draw_runs(const PlaneDrawing& drawing, PLINT first_shade, int coarse = 1) {
  for (const DensityGrid::Run& run : drawing.runs) {
    if (run.row % coarse != 0) continue;
    const double x0 = drawing.x0 + run.first / coarse * coarse * drawing.wx;
    const double x1 = drawing.x0 + (run.last / coarse + 1) * coarse * drawing.wx;
    const double y0 = drawing.y0 + run.row * drawing.wy;
    const double y1 = y0 + coarse * drawing.wy;
    PLFLT xs[4] = {x0, x1, x1, x0};
    PLFLT ys[4] = {y0, y0, y1, y1};
    plcol0(first_shade + run.shade - 1);
    plfill(4, xs, ys);
  }
}

// The key of the density shades: a small box of each, from the fewest rows in a cell to the
// most, below the current panel's lower right corner (outside it: drawn on the whole page).
void draw_density_key(PLINT colour) {
  PLFLT dx0, dx1, dy0, dy1;
  plgvpd(&dx0, &dx1, &dy0, &dy1);
  plvpor(0.0, 1.0, 0.0, 1.0);
  plwind(0.0, 1.0, 0.0, 1.0);
  // In units of the default page's pixels, scaled with the text.
  const double scale = g_page.text_pt * g_page.units_per_pt / kDefaultTextPt;
  const double px = scale / g_page.width, py = scale / g_page.height, size = 10;
  double x = dx1 - (DensityGrid::kShades * size + 36) * px;
  const double y = dy0 - 36 * py;  // beside the axis label
  plcol0(kBlack);
  text_size(0.8);
  plptex(x - 4 * px, y - 3 * py, 1.0, 0.0, 1.0, "fewer");
  for (int shade = 1; shade <= DensityGrid::kShades; ++shade) {
    PLFLT xs[4] = {x, x + size * px, x + size * px, x};
    PLFLT ys[4] = {y - 0.5 * size * py, y - 0.5 * size * py, y + 0.5 * size * py,
                   y + 0.5 * size * py};
    plcol0(colour + shade);
    plfill(4, xs, ys);
    x += size * px;
  }
  plcol0(kBlack);
  plptex(x + 4 * px, y - 3 * py, 1.0, 0.0, 0.0, "more");
  text_size();
}

void take_plane(Range& x, Range& y, const PlaneDrawing& drawing) {
  if (drawing.all_points) {
    for (const Point& p : drawing.points) {
      x.take(p.x);
      y.take(p.y);
    }
    return;
  }
  for (const DensityGrid::Run& run : drawing.runs) {
    x.take(drawing.x0 + (run.first + 0.5) * drawing.wx);
    x.take(drawing.x0 + (run.last + 0.5) * drawing.wx);
    y.take(drawing.y0 + (run.row + 0.5) * drawing.wy);
  }
}

// The ticks of an axis over [low, high]: a step of 1, 2 or 5 times a power of ten, the
// smallest that leaves room between the labels along an axis `length_pt` long (labels
// `across` side by side, as on the x axis; else stacked, as on the y axis), and the longest
// label, in characters.
struct Ticks {
  double step = 0;
  std::size_t longest = 1;
};

Ticks ticks_for(double low, double high, double length_pt, bool across, int axis, Axes& axes) {
  Ticks ticks;
  const double span = high - low;
  if (!(span > 0) || !std::isfinite(span)) return ticks;
  double step = std::pow(10.0, std::floor(std::log10(span / 10)));
  const double multiples[3] = {1, 2, 5};
  const double char_pt = 0.75 * g_page.text_pt;
  for (int k = 0; k < 40; ++k) {
    const double candidate = step * multiples[k % 3] * std::pow(10.0, k / 3);
    std::size_t longest = 1, count = 0;
    for (double value = std::ceil(low / candidate) * candidate; value <= high; value += candidate) {
      char text[32];
      tick_label(axis, value, text, sizeof text, &axes);
      longest = std::max(longest, std::strlen(text));
      ++count;
    }
    // Each label and a gap of two characters, side by side; or two character heights apart.
    const double room =
        across ? (kCharWidth * static_cast<double>(longest) + 1.5) * char_pt : 1.6 * char_pt;
    if (count <= 1 || static_cast<double>(count) * room <= length_pt || k == 39) {
      ticks.step = candidate;
      ticks.longest = longest;
      break;
    }
  }
  return ticks;
}

// The frame of a panel: the grid, the box with its ticks (minor ones on request; the
// time panels, thousands of periods long, would show a comb of them), the labels. The
// ticks are as many as leave their labels room at the page's size, and the y label stands
// clear of the longest of them.
void frame(Range x, Range y, const std::string& x_label, const std::string& y_label,
           const std::string& title, bool minor_ticks = true, bool log_y = false,
           bool y_numbers = true) {
  plwind(x.low, x.high, y.low, y.high);
  Axes axes{x.high - x.low, y.high - y.low, log_y};
  PLFLT dx0, dx1, dy0, dy1;
  plgvpd(&dx0, &dx1, &dy0, &dy1);
  const Ticks x_ticks =
      ticks_for(x.low, x.high, (dx1 - dx0) * g_page.width_pt(), true, PL_X_AXIS, axes);
  // A log axis (the data's log10) has a tick at every decade, or every second or third one
  // when there are many.
  Ticks y_ticks;
  if (log_y) {
    const double decades = y.high - y.low;
    const double every = decades > 8 ? 3 : decades > 4 ? 2 : 1;
    // As many decades' labels as fit, one above the other.
    const double fit = std::floor((dy1 - dy0) * g_page.height_pt() / (1.6 * 0.75 * g_page.text_pt));
    y_ticks.step = std::max(every, std::ceil(decades / std::max(1.0, fit - 1)));
    y_ticks.longest = 5;  // "1e-12"
  } else {
    y_ticks = ticks_for(y.low, y.high, (dy1 - dy0) * g_page.height_pt(), false, PL_Y_AXIS, axes);
  }
  plcol0(kGrey);
  plwidth(0.5);
  plbox("g", x_ticks.step, 0, "g", y_ticks.step, 0);
  plwidth(line_width());
  plcol0(kBlack);
  plslabelfunc(tick_label, &axes);
  const char* y_options = !y_numbers ? "bct" : minor_ticks && !log_y ? "bcnstvo" : "bcntvo";
  plbox(minor_ticks ? "bcnsto" : "bcnto", x_ticks.step, 0, y_options, y_ticks.step, 0);
  plslabelfunc(nullptr, nullptr);
  pllab(x_label.c_str(), "", "");
  // The title as wide as the panel at most: smaller, down to the least text, then without
  // its last parenthesis.
  std::string shown = title;
  const double room = (dx1 - dx0) * g_page.width_pt();
  auto length = [&](double pt) { return 0.6 * pt * static_cast<double>(shown.size()); };
  double pt = std::max(kLeastTextPt,
                       std::min(g_page.text_pt, g_page.text_pt * room / length(g_page.text_pt)));
  while (length(pt) > room && shown.rfind(" (") != std::string::npos && shown.rfind(" (") > 0)
    shown.erase(shown.rfind(" ("));
  text_size(pt / g_page.text_pt);
  plmtex("t", 2.0 * g_page.text_pt / pt, 0.5, 0.5, shown.c_str());
  text_size();
  // PLplot ends the y tick labels half a character height left of the axis and centres the
  // label's height on its line: then a gap of half a character and half the label's height.
  if (!y_label.empty())
    plmtex("l", 1.7 + kCharWidth * static_cast<double>(y_ticks.longest), 0.5, 0.5, y_label.c_str());
}

// A curve reduced, like a table's own, to the first, least, largest and last of its points
// in each pixel column of the shared time axis: tables of other spans were reduced to their
// own, finer columns, which would only make an overlay's file larger.
std::vector<Point> thinned(const std::vector<Point>& curve, Range axis) {
  const double width = (axis.high - axis.low) / kTimePanelPixels;
  if (!(width > 0)) return curve;
  std::vector<Point> kept;
  std::size_t k = 0;
  while (k < curve.size()) {
    const double column = std::floor((curve[k].x - axis.low) / width);
    std::size_t end = k, low = k, high = k;
    while (end < curve.size() && std::floor((curve[end].x - axis.low) / width) == column) {
      if (curve[end].y < curve[low].y) low = end;
      if (curve[end].y > curve[high].y) high = end;
      ++end;
    }
    std::size_t picks[4] = {k, std::min(low, high), std::max(low, high), end - 1};
    for (int j = 0; j < 4; ++j) {
      if (j == 0 || picks[j] != picks[j - 1]) kept.push_back(curve[picks[j]]);
    }
    k = end;
  }
  return kept;
}

// Where the panels lie on the page, as fractions of it.
struct Layout {
  double left_x0 = 0.07, left_x1 = 0.475;  // the orbit's and the section's column
  double orbit_top = 0.89, orbit_most = 0.42;
  double section_bottom = 0.065, section_gap = 0.1;  // the gap above the section
  double time_x0 = kTimePanelLeft, time_x1 = kTimePanelRight;
  double r_y0 = 0.79, r_y1 = 0.89, z_y0 = 0.595, z_y1 = 0.69, e_y0 = 0.385, e_y1 = 0.49;
  double title_y = 0.972, subtitle_y = 0.945;
};
Layout g_layout;

// The compact layout, for a page too small for the figures block: the orbit and the section
// on the left, the three panels against time on the right, a line or two of figures below;
// every margin in characters of the page's text.
Layout compact_layout(std::size_t lines_below) {
  const double t = g_page.text_pt;
  auto fx = [&](double pt) { return pt / g_page.width_pt(); };
  auto fy = [&](double pt) { return pt / g_page.height_pt(); };
  Layout l;
  l.title_y = 1 - fy(1.1 * t);
  l.subtitle_y = -1;  // none
  const double top = 1 - fy(4.0 * t);
  const double bottom = fy((1.35 * static_cast<double>(lines_below) + 0.9) * t + 3.3 * t);
  const double y_margin = fx(7.6 * t);
  l.left_x0 = y_margin;
  l.left_x1 = 0.5 - fx(1.0 * t);
  l.time_x0 = 0.5 + y_margin;
  l.time_x1 = 1 - fx(1.2 * t);
  l.orbit_top = top;
  l.section_bottom = bottom;
  l.section_gap = fy(5.4 * t);
  l.orbit_most = 0.5 * (top - bottom - l.section_gap);
  const double gap = fy(4.4 * t);
  const double h = (top - bottom - 2 * gap) / 3;
  l.r_y1 = top;
  l.r_y0 = top - h;
  l.z_y1 = l.r_y0 - gap;
  l.z_y0 = l.z_y1 - h;
  l.e_y1 = l.z_y0 - gap;
  l.e_y0 = bottom;
  return l;
}

// The curves of a panel against time, the value's log10 |y| with log_y.
struct Curves {
  std::vector<std::vector<Point>> lines;
  Range t, value;
};

Curves curves_of(const PictureData& data, const std::vector<Point> TableDrawing::*series,
                 bool log_y) {
  Curves c;
  // On the log axis, a zero (the first row's error) at the least size there is.
  double least = 1;
  for (const TableDrawing& table : data.tables) {
    for (const Point& p : table.*series)
      if (p.y != 0) least = std::min(least, std::fabs(p.y));
  }
  for (const TableDrawing& table : data.tables) {
    std::vector<Point> curve = table.*series;
    for (Point& p : curve) {
      if (log_y) p.y = std::log10(std::max(std::fabs(p.y), least));
      c.t.take(p.x);
      c.value.take(p.y);
    }
    c.lines.push_back(std::move(curve));
  }
  return c;
}

void zero_line_across(Range t_axis) {
  const PLFLT xs[2] = {t_axis.low, t_axis.high};
  const PLFLT ys[2] = {0.0, 0.0};
  plcol0(kGrey);
  plline(2, xs, ys);
}

// The band between a curve's least and largest value in each pixel column of the panel.
void draw_band(const std::vector<Point>& curve, Range t_axis, PLINT colour) {
  PLFLT dx0, dx1, dy0, dy1;
  plgvpd(&dx0, &dx1, &dy0, &dy1);
  const double columns = std::max(1.0, std::floor((dx1 - dx0) * g_page.width));
  const double width = (t_axis.high - t_axis.low) / columns;
  if (!(width > 0) || curve.empty()) return;
  std::vector<PLFLT> xs, lows, highs;
  std::size_t k = 0;
  while (k < curve.size()) {
    const double column = std::floor((curve[k].x - t_axis.low) / width);
    double low = curve[k].y, high = curve[k].y;
    while (k < curve.size() && std::floor((curve[k].x - t_axis.low) / width) == column) {
      low = std::min(low, curve[k].y);
      high = std::max(high, curve[k].y);
      ++k;
    }
    xs.push_back(t_axis.low + (column + 0.5) * width);
    lows.push_back(low);
    highs.push_back(high);
  }
  std::vector<PLFLT> px(xs), py(highs);
  for (std::size_t j = xs.size(); j-- > 0;) {
    px.push_back(xs[j]);
    py.push_back(lows[j]);
  }
  plcol0(colour);
  plfill(static_cast<PLINT>(px.size()), px.data(), py.data());
  plwidth(0.5);
  plline(static_cast<PLINT>(xs.size()), xs.data(), highs.data());
  plline(static_cast<PLINT>(xs.size()), xs.data(), lows.data());
  plwidth(line_width());
}

// The periods of a curve: its rises through the middle of its range, from below a quarter of
// the range to above three quarters, so that noise does not count.
double periods_in(const std::vector<Point>& curve) {
  Range range;
  for (const Point& p : curve) range.take(p.y);
  if (range.empty || !(range.high > range.low)) return 0;
  const double low = range.low + 0.25 * (range.high - range.low);
  const double high = range.low + 0.75 * (range.high - range.low);
  int rises = 0;
  bool below = false;
  for (const Point& p : curve) {
    if (p.y < low) below = true;
    if (below && p.y > high) {
      ++rises;
      below = false;
    }
  }
  return rises;
}

// The periods drawn large on the left of a panel of a long curve.
constexpr int kFirstPeriods = 3;

// A panel against time; the panels share the time axis, and only the lowest names it. With
// log_y, the values' log10 |y| (a step study's errors span decades). The curve of one table
// with more than kPeriodsDrawnAsLine periods of `period` is drawn in two parts: its first
// kFirstPeriods periods large, and beside them the whole run as its envelope.
void time_panel(const PictureData& data, const std::vector<Point> TableDrawing::*series,
                double bottom, double top, const std::string& y_label, const std::string& title,
                PLINT single_colour, bool zero_line, bool time_label, bool log_y = false,
                bool may_split = false) {
  const Layout& l = g_layout;
  Curves c = curves_of(data, series, log_y);
  if (zero_line && !log_y && !c.value.empty) c.value.take(0.0);
  // The time axis ends at the first and the last row, so that its columns are the data's.
  const Range t_axis = c.t.empty || !(c.t.high > c.t.low) ? padded(c.t) : c.t;
  const Range values = padded(c.value);
  const char* t_name = !time_label ? "" : g_page.compact ? "t (kpc/(km/s))" : kTimeLabel;
  const double periods = c.lines.size() == 1 ? periods_in(c.lines.front()) : 0;
  const bool many = may_split && data.tables.size() == 1 && !log_y && periods > kPeriodsDrawnAsLine;
  const double period = many ? (t_axis.high - t_axis.low) / periods : 0;
  if (many && g_page.compact) {
    // No room for the first periods beside the run: its envelope alone.
    plvpor(l.time_x0, l.time_x1, bottom, top);
    frame(t_axis, values, t_name, y_label, title + ", envelope", false);
    if (zero_line) zero_line_across(t_axis);
    draw_band(c.lines.front(), t_axis, single_colour);
    return;
  }
  if (!many) {
    plvpor(l.time_x0, l.time_x1, bottom, top);
    frame(t_axis, values, t_name, y_label, title, false, log_y);
    if (zero_line && !log_y) zero_line_across(t_axis);
    plwidth(line_width());
    for (std::size_t k = 0; k < c.lines.size(); ++k) {
      if (c.lines.size() > 1) c.lines[k] = thinned(c.lines[k], t_axis);
      draw_line(c.lines[k], data.tables.size() == 1 ? single_colour : table_colour(k));
    }
    return;
  }
  const double gap = 1.2 * g_page.text_pt / g_page.width_pt();
  const double middle = l.time_x0 + 0.32 * (l.time_x1 - l.time_x0);
  // The first periods.
  plvpor(l.time_x0, middle - gap, bottom, top);
  const Range first{t_axis.low, t_axis.low + kFirstPeriods * period, false};
  frame(first, values, time_label ? "t" : "", y_label, "", false);
  if (zero_line) zero_line_across(first);
  std::vector<Point> start;
  for (const Point& p : c.lines.front()) {
    start.push_back(p);
    if (p.x > first.high) break;
  }
  plwidth(line_width());
  draw_line(start, single_colour);
  // The whole run: its envelope, which a comb of periods would fill anyway.
  plvpor(middle + gap, l.time_x1, bottom, top);
  frame(t_axis, values, t_name, "", "", false, false, false);
  if (zero_line) zero_line_across(t_axis);
  draw_band(c.lines.front(), t_axis, single_colour);
  // One title over both, smaller if it is wider than they are.
  plvpor(l.time_x0, l.time_x1, bottom, top);
  plcol0(kBlack);
  const std::string both =
      title + ": first " + std::to_string(kFirstPeriods) + " periods; whole run as its envelope";
  const double room = (l.time_x1 - l.time_x0) * g_page.width_pt();
  text_size(std::min(1.0, room / (0.6 * g_page.text_pt * static_cast<double>(both.size()))));
  pllab("", "", both.c_str());
  text_size();
}

// The bytes PLplot wrote into memory, whatever became of them.
struct MemoryFile {
  char* bytes = nullptr;
  std::size_t size = 0;
  ~MemoryFile() { std::free(bytes); }
};

[[noreturn]] void fail(const std::string& path, int reason) {
  throw PictureError("cannot write " + path + ": " + std::strerror(reason));
}

void write_all(int fd, const char* bytes, std::size_t size, int& reason) {
  while (size > 0) {
    const ssize_t put = ::write(fd, bytes, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      reason = errno;
      return;
    }
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
}

// Writes bytes to path: through a temporary file beside it, renamed to path once every byte
// is written and closed; on any failure no file is left.
void write_whole_file(const std::string& path, const char* bytes, std::size_t size) {
  // A link stays a link: its target is what gets replaced.
  std::string target = path;
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) target = resolved;
  }
  int reason = 0;
  if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    // A device or a pipe cannot be replaced; it is written in place, every write checked.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) fail(path, errno);
    write_all(fd, bytes, size, reason);
    if (::close(fd) != 0 && reason == 0) reason = errno;
    if (reason != 0) fail(path, reason);
    return;
  }
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string temporary = folder + "." + target.substr(folder.size()) + ".XXXXXX";
  // An interrupt from here on removes the temporary file, then ends the program.
  HeldInterrupts interrupts;
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) fail(path, errno);
  test_pause::at("picture-temporary");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) reason = errno;
  if (reason == 0) write_all(fd, bytes, size, reason);
  if (::close(fd) != 0 && reason == 0) reason = errno;
  if (const int signal = interrupts.caught(); signal != 0) {
    ::unlink(temporary.c_str());
    std::fprintf(stderr,
                 "tarnwel-plot: cannot write %s: interrupted by %s (it is left as it was)\n",
                 path.c_str(), HeldInterrupts::name(signal));
    interrupts.release();
  }
  if (reason == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) reason = errno;
  if (reason != 0) {
    ::unlink(temporary.c_str());
    fail(path, reason);
  }
}

}  // namespace

double png_dpi() {
  return kPngDpi;
}

PageSize parse_page_size(const std::string& text) {
  if (text == "single") return {3.5 * 72, 2.8 * 72};
  if (text == "double") return {7.0 * 72, 4.5 * 72};
  // W x H with one unit after H, or after each of them.
  auto unit_of = [](std::string_view unit) -> double {
    if (unit == "in") return 72;
    if (unit == "cm") return 72 / 2.54;
    if (unit == "mm") return 72 / 25.4;
    if (unit == "pt") return 1;
    return 0;
  };
  const std::size_t cross = text.find('x');
  if (cross == std::string::npos)
    throw std::invalid_argument("needs WxH with a unit (in, cm, mm, pt), single or double");
  auto number = [&](std::string part, double& value, std::string& unit) {
    std::size_t end = 0;
    while (end < part.size() &&
           (std::isdigit(static_cast<unsigned char>(part[end])) || part[end] == '.'))
      ++end;
    if (end == 0) return false;
    char* stop = nullptr;
    const std::string digits = part.substr(0, end);
    value = std::strtod(digits.c_str(), &stop);
    unit = part.substr(end);
    return stop == digits.c_str() + digits.size() && std::isfinite(value) && value > 0;
  };
  double w = 0, h = 0;
  std::string wu, hu;
  if (!number(text.substr(0, cross), w, wu) || !number(text.substr(cross + 1), h, hu))
    throw std::invalid_argument("needs WxH with a unit (in, cm, mm, pt), single or double");
  if (hu.empty() || unit_of(hu) == 0)
    throw std::invalid_argument("needs a unit after the height: in, cm, mm or pt");
  if (!wu.empty() && unit_of(wu) == 0)
    throw std::invalid_argument("the width's unit must be in, cm, mm or pt");
  const PageSize size{w * unit_of(wu.empty() ? hu : wu), h * unit_of(hu)};
  // From a column's width (2 in) to a poster's (2 m).
  if (size.width_pt < 144 || size.height_pt < 108 || size.width_pt > 5670 || size.height_pt > 5670)
    throw std::invalid_argument("the page must be from 2 x 1.5 in to 2 x 2 m");
  return size;
}

bool picture_format_available(PictureFormat format) {
  // All devices (PLplot does not list its own svg driver among the file devices). The
  // caller provides the arrays; PLplot fills at most count - 1 entries.
  std::vector<const char*> menu_storage(128, nullptr);
  std::vector<const char*> name_storage(128, nullptr);
  const char** menus = menu_storage.data();
  const char** names = name_storage.data();
  int count = static_cast<int>(name_storage.size());
  plgDevs(&menus, &names, &count);
  const std::string_view wanted = device_name(format);
  for (int k = 0; k < count; ++k) {
    if (names[k] != nullptr && wanted == names[k]) return true;
  }
  return false;
}

namespace {

// The device, its page and its colours; the PLplot stream writes into memory.
void set_up(const PictureData& data, std::FILE* stream, PictureFormat format) {
  g_page = Page{};
  if (data.size.chosen()) {
    g_page.units_per_pt = format == PictureFormat::kPng ? png_dpi() / 72 : 1;
    g_page.width = std::round(data.size.width_pt * g_page.units_per_pt);
    g_page.height = std::round(data.size.height_pt * g_page.units_per_pt);
    g_page.text_pt = std::clamp(data.size.width_pt / 75, kLeastTextPt, kDefaultTextPt);
    // The figures block needs lines of some 80 characters at the least text in 0.475 of the
    // page: the width of a page of 9.5 in.
    g_page.compact = data.size.width_pt < kFullPageWidthPt;
  }
  g_layout = g_page.compact ? compact_layout(data.compact_lines.size()) : Layout{};
  plsdev(device_name(format));
  plsfile(stream);  // PLplot closes it in plend
  plsetopt("geometry", (std::to_string(static_cast<long>(g_page.width)) + "x" +
                        std::to_string(static_cast<long>(g_page.height)))
                           .c_str());
  const int tables = static_cast<int>(std::min<std::size_t>(data.tables.size(), kMostTables));
  plscmap0n(kFirstTable + tables * kSlotsPerTable);
  plscol0(kWhite, 255, 255, 255);
  plscol0(kBlack, 0, 0, 0);
  plscol0(kGrey, 0xcc, 0xcc, 0xcc);
  plscol0(kStart, 0xe6, 0x7e, 0x22);
  plscol0(kRadius, 0xc0, 0x39, 0x2b);
  plscol0(kHeight, 0x1e, 0x84, 0x49);
  plscol0(kEnergy, 0x6c, 0x34, 0x83);
  plscol0(kSection, 0x11, 0x5e, 0x67);
  for (int k = 0; k < tables; ++k) {
    const Rgb c = kTableColours[k];
    const PLINT slot = table_colour(static_cast<std::size_t>(k));
    plscol0(slot, c.red, c.green, c.blue);
    // The shades of the density from a tenth of the colour to all of it, far enough apart
    // to be told apart in a PNG too.
    for (int shade = 1; shade <= DensityGrid::kShades; ++shade) {
      const double weight = 0.1 + 0.9 * (shade - 1) / (DensityGrid::kShades - 1.0);
      plscol0(slot + shade, static_cast<PLINT>(255 - weight * (255 - c.red)),
              static_cast<PLINT>(255 - weight * (255 - c.green)),
              static_cast<PLINT>(255 - weight * (255 - c.blue)));
    }
  }
  plinit();
  pladv(0);
  plfont(1);
  text_size();
}

// A line of text centred at (x, y) of the page, made smaller until it fits its width.
// A line of text centred at (x, y) of the page, made smaller until it fits its width, down
// to the least text; beyond that its last parenthesis, then its last clause, left out.
void fitted_text(double x, double y, double height, std::string text, double width) {
  const double room = width * g_page.width_pt();
  // A character of the sans-serif font is about 0.6 of its font size wide, on average.
  auto length = [&](double pt) { return 0.6 * pt * static_cast<double>(text.size()); };
  double pt = g_page.text_pt * height;
  if (length(pt) > room) pt = std::max(kLeastTextPt, pt * room / length(pt));
  while (length(pt) > room) {
    std::size_t cut = 0;
    for (const char* mark : {" (", ", ", ": "}) {
      const std::size_t at = text.rfind(mark);
      if (at != std::string::npos) cut = std::max(cut, at);
    }
    if (cut == 0) break;
    text.erase(cut);
  }
  text_size(pt / g_page.text_pt);
  plptex(x, y, 1.0, 0.0, 0.5, text.c_str());
  text_size();
}

void draw_titles(const PictureData& data) {
  plvpor(0.0, 1.0, 0.0, 1.0);
  plwind(0.0, 1.0, 0.0, 1.0);
  plcol0(kBlack);
  const Layout& l = g_layout;
  fitted_text(0.5, l.title_y, g_page.compact ? 1.1 : kTitleText, data.title, 0.98);
  if (l.subtitle_y > 0) fitted_text(0.5, l.subtitle_y, 1, data.subtitle, 0.98);
  if (g_page.compact) {
    // The figures' lines, then the units, from the foot of the page up.
    const double line = 1.35 * g_page.text_pt / g_page.height_pt();
    double y = 0.5 * line;
    fitted_text(0.5, y, 0.85, data.units_note, 0.98);
    for (std::size_t k = data.compact_lines.size(); k-- > 0;) {
      y += line;
      fitted_text(0.5, y, 1, data.compact_lines[k], 0.98);
    }
    return;
  }
  text_size(0.8);
  plptex(0.985, 0.015, 1.0, 0.0, 1.0, data.units_note.c_str());
  text_size();
}

// The orbit in the meridional plane, equal scales: the viewport's physical aspect ratio is
// the ratio of the z range to the r range. Very flat or very tall orbits get an axis
// widened (the scales stay equal). The panel is as wide as the column and as tall as its
// aspect asks, up to 0.42 of the page, so that the section below keeps a third of it.
// Returns the panel's height (a fraction of the page).
double draw_orbit_panel(const PictureData& data) {
  Range r_range, z_range;
  for (const TableDrawing& table : data.tables) {
    r_range.take(table.r_low);
    r_range.take(table.r_high);
    z_range.take(table.z_low);
    z_range.take(table.z_high);
  }
  r_range = padded(r_range);
  z_range = padded(z_range);
  const double r_width = r_range.high - r_range.low;
  const double z_width = z_range.high - z_range.low;
  constexpr double kFlattest = 0.2;
  constexpr double kTallest = 2.5;
  if (z_width < kFlattest * r_width) widen_to(z_range, kFlattest * r_width);
  if (z_width > kTallest * r_width) widen_to(r_range, z_width / kTallest);
  const double aspect = (z_range.high - z_range.low) / (r_range.high - r_range.low);
  const Layout& l = g_layout;
  const double column = (l.left_x1 - l.left_x0) * g_page.width;
  const double height = std::min(column * aspect, l.orbit_most * g_page.height) / g_page.height;
  plvpas(l.left_x0, l.left_x1, l.orbit_top - height, l.orbit_top, aspect);
  bool cells = false;
  for (const TableDrawing& table : data.tables) cells = cells || !table.orbit.all_points;
  const std::string from = data.shape_note.empty() ? "" : ", " + data.shape_note;
  const std::string title =
      g_page.compact ? "orbit z(r)" + from
      : cells        ? "orbit z(r)" + from + " (equal scales; circle: start; shade: states a cell)"
                     : "orbit z(r)" + from + " (equal scales; circle: start)";
  frame(r_range, z_range, label("r", kLengthUnit), label("z", kLengthUnit), title);
  for (std::size_t k = 0; k < data.tables.size(); ++k) {
    const TableDrawing& table = data.tables[k];
    if (table.orbit.all_points) {
      plwidth(line_width());
      draw_line(table.orbit.points, table_colour(k));
    } else {
      draw_runs(table.orbit, table_colour(k) + 1, data.tables.size() > 1 ? 2 : 1);
    }
  }
  for (const TableDrawing& table : data.tables) {
    PLFLT start_r = table.start.x, start_z = table.start.y;
    plcol0(kStart);
    plpoin(1, &start_r, &start_z, 4);
  }
  if (cells) draw_density_key(table_colour(0));
  return height;
}

// The surface of section below the orbit, in the rest of the column. Without crossings its
// frame takes the orbit's r, and says so.
void draw_section_panel(const PictureData& data, double orbit_height) {
  const bool single = data.tables.size() == 1;
  const Layout& l = g_layout;
  plvpor(l.left_x0, l.left_x1, l.section_bottom, l.orbit_top - orbit_height - l.section_gap);
  Range sr, svr;
  for (const TableDrawing& table : data.tables) take_plane(sr, svr, table.section);
  bool any_section = false;
  for (const TableDrawing& table : data.tables)
    any_section = any_section || table.section.count > 0;
  if (!any_section) {
    for (const TableDrawing& table : data.tables) {
      sr.take(table.r_low);
      sr.take(table.r_high);
    }
  }
  std::string title = g_page.compact
                          ? "section: vr at upward z = 0"
                          : "surface of section: vr against r at each upward crossing of z = 0";
  if (data.section_sparse) title += " (rows too far apart to place them)";
  frame(padded(sr), padded(svr), label("r", kLengthUnit), label("vr", kVelocityUnit), title);
  for (std::size_t k = 0; k < data.tables.size(); ++k) {
    const TableDrawing& table = data.tables[k];
    const PLINT colour = single ? PLINT{kSection} : table_colour(k);
    if (table.section.all_points) {
      draw_dots(table.section.points, colour);
    } else {
      std::vector<Point> centres;
      for (const DensityGrid::Run& run : table.section.runs) {
        for (int c = run.first; c <= run.last; ++c) {
          centres.push_back({table.section.x0 + (c + 0.5) * table.section.wx,
                             table.section.y0 + (run.row + 0.5) * table.section.wy});
        }
      }
      draw_dots(centres, colour);
    }
  }
  if (!any_section) {
    plcol0(kBlack);
    plptex(0.5 * (padded(sr).low + padded(sr).high), 0.5 * (padded(svr).low + padded(svr).high),
           1.0, 0.0, 0.5, "no upward crossing of z = 0");
  }
}

void draw_time_panels(const PictureData& data) {
  const Layout& l = g_layout;
  const std::string shape = "";
  const bool compact = g_page.compact;
  time_panel(data, &TableDrawing::r_t, l.r_y0, l.r_y1, label("r", kLengthUnit),
             (compact ? "r(t)" : "radius r(t)") + shape, kRadius, false, false, false, true);
  time_panel(data, &TableDrawing::z_t, l.z_y0, l.z_y1, label("z", kLengthUnit),
             (compact ? "z(t)" : "height z(t)") + shape, kHeight, true, false, false, true);
  bool any_energy = false;
  for (const TableDrawing& table : data.tables) any_energy = any_energy || !table.energy.empty();
  const std::string note =
      data.energy_note.empty() || g_page.compact ? "" : " (" + data.energy_note + ")";
  // The label along the panel's height, shorter where the usual one would not fit.
  const double room = (l.e_y1 - l.e_y0) * g_page.height_pt();
  const bool short_label = 0.62 * g_page.text_pt * 20 > room;
  if (any_energy && data.log_energy) {
    time_panel(data, &TableDrawing::energy, l.e_y0, l.e_y1,
               short_label ? "|E-E0|/|E0|" : "|E - E(0)| / |E(0)|",
               (compact ? "energy error" : "relative energy error, in size") + note, kEnergy, false,
               true, true);
  } else if (any_energy) {
    time_panel(data, &TableDrawing::energy, l.e_y0, l.e_y1,
               short_label ? "(E-E0)/|E0|" : "(E - E(0)) / |E(0)|",
               (compact ? "relative energy error" : "relative energy error") + note, kEnergy, true,
               true);
  } else {
    plvpor(l.time_x0, l.time_x1, l.e_y0, l.e_y1);
    plwind(0.0, 1.0, 0.0, 1.0);
    plcol0(kBlack);
    plbox("bc", 0, 0, "bc", 0, 0);
    plptex(0.5, 0.5, 1.0, 0.0, 0.5, "relative energy error not defined (E(0) = 0 or r = 0)");
  }
}

// The figures block, with the legend of several tables; its text smaller as its lines grow
// beyond what fits at the usual size.
void draw_figures_block(const PictureData& data) {
  const bool single = data.tables.size() == 1;
  plvpor(0.52, 0.995, 0.0, 0.29);
  plwind(0.0, 1.0, 0.0, 1.0);
  constexpr std::size_t kLinesAtFullSize = 11, kCharactersAtFullSize = 76;
  std::size_t longest = kCharactersAtFullSize;
  for (const PictureData::FigureLine& line : data.figures)
    longest = std::max(longest, line.text.size() + (single ? 0 : 5));
  // Its lines fit its width and height: 0.62 of the font size a character, on average.
  const double width_pt = 0.475 * g_page.width_pt();
  const std::size_t count = std::max(kLinesAtFullSize, data.figures.size());
  const double fit_width = width_pt / (0.62 * static_cast<double>(longest));
  const double fit_height = 0.29 * 0.9 * g_page.height_pt() / (1.45 * static_cast<double>(count));
  const double pt = std::max(
      kLeastTextPt,
      g_page.text_pt *
          std::min({0.9 * static_cast<double>(kLinesAtFullSize) / static_cast<double>(count),
                    0.9 * static_cast<double>(kCharactersAtFullSize) / static_cast<double>(longest),
                    fit_width / g_page.text_pt, fit_height / g_page.text_pt}));
  // At the least text a line too long for the block goes on in the next, indented.
  const auto room = static_cast<std::size_t>(width_pt / (0.62 * pt) + 1e-9) - (single ? 0 : 5);
  std::vector<PictureData::FigureLine> lines;
  for (const PictureData::FigureLine& line : data.figures) {
    std::string rest = line.text;
    int table = line.table;
    while (rest.size() > room) {
      std::size_t cut = rest.rfind(' ', room);
      if (cut == std::string::npos || cut < 8) cut = room;
      lines.push_back({rest.substr(0, cut), table});
      const std::size_t next = rest.find_first_not_of(' ', cut);
      rest = next == std::string::npos ? "" : "    " + rest.substr(next);
      table = -1;
    }
    lines.push_back({rest, table});
  }
  text_size(pt / g_page.text_pt);
  const double line_step = 0.9 / static_cast<double>(std::max(kLinesAtFullSize, lines.size()));
  double y = 0.95;
  for (const PictureData::FigureLine& line : lines) {
    if (line.table >= 0 && !single) {
      const PLFLT xs[2] = {0.02, 0.075};
      const PLFLT ys[2] = {y + 0.3 * line_step, y + 0.3 * line_step};
      plcol0(table_colour(static_cast<std::size_t>(line.table)));
      plwidth(3.0);
      plline(2, xs, ys);
      plwidth(line_width());
    }
    plcol0(kBlack);
    plptex(single ? 0.02 : 0.09, y, 1.0, 0.0, 0.0, line.text.c_str());
    y -= line_step;
  }
  text_size();
}

}  // namespace

void draw_picture(const PictureData& data, const std::string& path, PictureFormat format) {
  if (data.tables.empty()) throw PictureError("no rows to draw");
  if (!picture_format_available(format)) {
    throw PictureError(std::string("cannot write ") + path + ": this PLplot has no " +
                       (format == PictureFormat::kPdf ? "PDF" : "PNG") +
                       " driver (install plplot-driver-cairo)");
  }
  g_picture_path = path;
  plsexit(on_plplot_exit);
  MemoryFile memory;
  std::FILE* stream = ::open_memstream(&memory.bytes, &memory.size);
  if (stream == nullptr) fail(path, errno);
  set_up(data, stream, format);
  draw_titles(data);
  const double orbit_height = draw_orbit_panel(data);
  draw_section_panel(data, orbit_height);
  draw_time_panels(data);
  if (!g_page.compact) draw_figures_block(data);
  plend();
  plsexit(nullptr);
  write_whole_file(path, memory.bytes, memory.size);
}

}  // namespace tarnwel_plot
