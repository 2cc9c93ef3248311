#include "orbit_picture.h"

#include <fcntl.h>
#include <limits.h>
#include <plplot.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "held_interrupts.h"
#include "platform/test_pause.h"

namespace tarnwel_plot {
namespace {

// Character heights relative to PLplot's default, which is too large for a page of five
// panels.
constexpr double kText = 0.58;
constexpr double kTitleText = 0.85;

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
    case PictureFormat::png:
      return "pngcairo";
    case PictureFormat::pdf:
      return "pdfcairo";
    case PictureFormat::svg:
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
  return {(wx1 - wx0) / ((dx1 - dx0) * kPageWidth), (wy1 - wy0) / ((dy1 - dy0) * kPageHeight)};
}

// Dots as small squares of the same size in x and y on the page, whatever the panel's
// scales (in an SVG a path each, a fraction of a symbol's glyph).
void draw_dots(const std::vector<Point>& points, PLINT colour) {
  plcol0(colour);
  const Point pixel = pixel_size();
  const double hx = 1.5 * pixel.x, hy = 1.5 * pixel.y;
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
  const double px = 1.0 / kPageWidth, py = 1.0 / kPageHeight, size = 10;
  double x = dx1 - (DensityGrid::kShades * size + 36) * px;
  const double y = dy0 - 36 * py;  // beside the axis label
  plcol0(kBlack);
  plschr(0.0, kText * 0.8);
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
  plschr(0.0, kText);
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

// The frame of a panel: the grid, the box with its ticks (minor ones on request; the
// time panels, thousands of periods long, would show a comb of them), the labels.
void frame(Range x, Range y, const std::string& x_label, const std::string& y_label,
           const std::string& title, bool minor_ticks = true, bool log_y = false) {
  plwind(x.low, x.high, y.low, y.high);
  plcol0(kGrey);
  plwidth(0.5);
  plbox("g", 0, 0, "g", 0, 0);
  plwidth(1.0);
  plcol0(kBlack);
  Axes axes{x.high - x.low, y.high - y.low, log_y};
  plslabelfunc(tick_label, &axes);
  // A log axis (the data's log10) has a tick at every decade, or every second or third one
  // when there are many.
  const double decades = log_y ? y.high - y.low : 0;
  const double every = decades > 8 ? 3 : decades > 4 ? 2 : 1;
  plbox(minor_ticks ? "bcnsto" : "bcnto", 0, 0, minor_ticks && !log_y ? "bcnstvo" : "bcntvo",
        log_y ? every : 0, 0);
  plslabelfunc(nullptr, nullptr);
  pllab(x_label.c_str(), "", title.c_str());
  // The y label clear of the longest tick label (about 0.6 of a character's height each).
  // The ticks are about those PLplot puts: a step of 1, 2 or 5 times a power of ten, giving
  // some four to ten of them.
  std::size_t longest = log_y ? 6 : 2;  // "1e-12" and a margin
  const double span = y.high - y.low;
  if (!log_y && span > 0) {
    double step = std::pow(10.0, std::floor(std::log10(span / 4)));
    if (span / step > 20) step *= 5;
    if (span / step > 10) step *= 2;
    for (double value = std::ceil(y.low / step) * step; value <= y.high; value += step) {
      char text[32];
      tick_label(PL_Y_AXIS, value, text, sizeof text, &axes);
      longest = std::max(longest, std::strlen(text));
    }
  }
  plmtex("l", 2.0 + 0.6 * static_cast<double>(longest), 0.5, 0.5, y_label.c_str());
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

// A panel against time; the panels share the time axis, and only the lowest names it. With
// log_y, the values' log10 |y| (a step study's errors span decades).
void time_panel(const PictureData& data, const std::vector<Point> TableDrawing::*series,
                double bottom, double top, const std::string& y_label, const std::string& title,
                PLINT single_colour, bool zero_line, bool time_label, bool log_y = false) {
  plvpor(kTimePanelLeft, kTimePanelRight, bottom, top);
  std::vector<std::vector<Point>> curves;
  Range t_range, value_range;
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
      t_range.take(p.x);
      value_range.take(p.y);
    }
    curves.push_back(std::move(curve));
  }
  if (zero_line && !log_y && !value_range.empty) value_range.take(0.0);
  // The time axis ends at the first and the last row, so that its columns are the data's.
  Range t_axis = t_range.empty || !(t_range.high > t_range.low) ? padded(t_range) : t_range;
  frame(t_axis, padded(value_range), time_label ? kTimeLabel : "", y_label, title, false, log_y);
  if (zero_line && !log_y) {
    const PLFLT xs[2] = {t_axis.low, t_axis.high};
    const PLFLT ys[2] = {0.0, 0.0};
    plcol0(kGrey);
    plline(2, xs, ys);
  }
  plwidth(1.0);
  for (std::size_t k = 0; k < curves.size(); ++k) {
    if (curves.size() > 1) curves[k] = thinned(curves[k], t_axis);
    draw_line(curves[k], data.tables.size() == 1 ? single_colour : table_colour(k));
  }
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
  plsdev(device_name(format));
  plsfile(stream);  // PLplot closes it in plend
  plsetopt("geometry", (std::to_string(kPageWidth) + "x" + std::to_string(kPageHeight)).c_str());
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
}

// A line of text centred at (x, y) of the page, made smaller until it fits its width.
void fitted_text(double x, double y, double height, const std::string& text, double width) {
  plschr(0.0, height);
  PLFLT xmin, xmax, ymin, ymax;  // the page, in mm
  plgspa(&xmin, &xmax, &ymin, &ymax);
  PLFLT default_height, char_height;  // in mm
  plgchr(&default_height, &char_height);
  const double room = width * (xmax - xmin);
  // A character of the sans-serif font is about 0.6 of its height wide, on average.
  const double length = 0.6 * char_height * static_cast<double>(text.size());
  if (length > room && length > 0) plschr(0.0, height * room / length);
  plptex(x, y, 1.0, 0.0, 0.5, text.c_str());
  plschr(0.0, kText);
}

void draw_titles(const PictureData& data) {
  plvpor(0.0, 1.0, 0.0, 1.0);
  plwind(0.0, 1.0, 0.0, 1.0);
  plcol0(kBlack);
  fitted_text(0.5, 0.972, kTitleText, data.title, 0.98);
  fitted_text(0.5, 0.945, kText, data.subtitle, 0.98);
  plschr(0.0, kText * 0.8);
  plptex(0.985, 0.015, 1.0, 0.0, 1.0, data.units_note.c_str());
  plschr(0.0, kText);
}

constexpr double kLeft = 0.07, kRight = 0.475, kTop = 0.89;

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
  const double column_px = (kRight - kLeft) * kPageWidth;
  const double height = std::min(column_px * aspect, 0.42 * kPageHeight) / kPageHeight;
  plvpas(kLeft, kRight, kTop - height, kTop, aspect);
  bool cells = false;
  for (const TableDrawing& table : data.tables) cells = cells || !table.orbit.all_points;
  frame(r_range, z_range, label("r", kLengthUnit), label("z", kLengthUnit),
        cells ? "orbit in the meridional plane (equal scales; circle: start; shade: rows a cell)"
              : "orbit in the meridional plane (equal scales; circle: start)");
  for (std::size_t k = 0; k < data.tables.size(); ++k) {
    const TableDrawing& table = data.tables[k];
    if (table.orbit.all_points) {
      plwidth(1.0);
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
  plvpor(kLeft, kRight, 0.065, kTop - orbit_height - 0.1);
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
  std::string title = "surface of section: vr against r at each upward crossing of z = 0";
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
  time_panel(data, &TableDrawing::r_t, 0.79, 0.89, label("r", kLengthUnit), "radius r(t)", kRadius,
             false, false);
  time_panel(data, &TableDrawing::z_t, 0.595, 0.69, label("z", kLengthUnit), "height z(t)", kHeight,
             true, false);
  bool any_energy = false;
  for (const TableDrawing& table : data.tables) any_energy = any_energy || !table.energy.empty();
  const std::string note = data.energy_note.empty() ? "" : " (" + data.energy_note + ")";
  if (any_energy && data.log_energy) {
    time_panel(data, &TableDrawing::energy, 0.385, 0.49, "|E - E(0)| / |E(0)|",
               "relative energy error, in size" + note, kEnergy, false, true, true);
  } else if (any_energy) {
    time_panel(data, &TableDrawing::energy, 0.385, 0.49, "(E - E(0)) / |E(0)|",
               "relative energy error" + note, kEnergy, true, true);
  } else {
    plvpor(kTimePanelLeft, kTimePanelRight, 0.395, 0.48);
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
  const std::size_t lines = std::max(kLinesAtFullSize, data.figures.size());
  std::size_t longest = kCharactersAtFullSize;
  for (const PictureData::FigureLine& line : data.figures)
    longest = std::max(longest, line.text.size() + (single ? 0 : 5));
  plschr(0.0,
         kText * 0.9 *
             std::min(static_cast<double>(kLinesAtFullSize) / static_cast<double>(lines),
                      static_cast<double>(kCharactersAtFullSize) / static_cast<double>(longest)));
  const double line_step = 0.9 / static_cast<double>(lines);
  double y = 0.95;
  for (const PictureData::FigureLine& line : data.figures) {
    if (line.table >= 0 && !single) {
      const PLFLT xs[2] = {0.02, 0.075};
      const PLFLT ys[2] = {y + 0.3 * line_step, y + 0.3 * line_step};
      plcol0(table_colour(static_cast<std::size_t>(line.table)));
      plwidth(3.0);
      plline(2, xs, ys);
      plwidth(1.0);
    }
    plcol0(kBlack);
    plptex(single ? 0.02 : 0.09, y, 1.0, 0.0, 0.0, line.text.c_str());
    y -= line_step;
  }
  plschr(0.0, kText);
}

}  // namespace

void draw_picture(const PictureData& data, const std::string& path, PictureFormat format) {
  if (data.tables.empty()) throw PictureError("no rows to draw");
  if (!picture_format_available(format)) {
    throw PictureError(std::string("cannot write ") + path + ": this PLplot has no " +
                       (format == PictureFormat::pdf ? "PDF" : "PNG") +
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
  draw_figures_block(data);
  plend();
  plsexit(nullptr);
  write_whole_file(path, memory.bytes, memory.size);
}

}  // namespace tarnwel_plot
