#include "orbit_picture.h"

#include <plplot.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tarnwel_plot {
namespace {

// Colour map 0 slots.
// Character heights relative to PLplot's default, which is too large for a page of four
// panels.
constexpr double kText = 0.62;
constexpr double kTitleText = 0.9;

enum Colour : PLINT {
  kWhite = 0,
  kBlack = 1,
  kOrbit = 2,
  kRadius = 3,
  kHeight = 4,
  kEnergy = 5,
  kGrey = 6,
  kStart = 7
};

const char* device_name(PictureFormat format) {
  return format == PictureFormat::svg ? "svg" : "pngcairo";
}

// PLplot ends the process on an error of its own (plexit). The picture is then incomplete:
// remove it and leave with the program's status for file errors, in one line.
std::string g_picture_path;
int on_plplot_exit(PLCHAR_VECTOR message) {
  std::fprintf(stderr, "tarnwel-plot: cannot draw %s: %s\n", g_picture_path.c_str(),
               message != nullptr ? message : "PLplot error");
  std::remove(g_picture_path.c_str());
  std::_Exit(2);
}

struct Range {
  double low, high;
};

Range range_of(const std::vector<double>& values) {
  Range range{values.front(), values.front()};
  for (double value : values) {
    range.low = std::min(range.low, value);
    range.high = std::max(range.high, value);
  }
  return range;
}

// Widens a range by a margin on each side so that no point lies on the frame; an empty
// range gets a width of its own.
Range padded(Range range) {
  double width = range.high - range.low;
  if (!(width > 0)) width = std::max(std::fabs(range.high) * 0.1, 1.0);
  return {range.low - 0.05 * width, range.high + 0.05 * width};
}

void widen_to(Range& range, double width) {
  const double centre = 0.5 * (range.low + range.high);
  range.low = centre - 0.5 * width;
  range.high = centre + 0.5 * width;
}

void draw_line(const std::vector<double>& x, const std::vector<double>& y, PLINT colour) {
  plcol0(colour);
  plline(static_cast<PLINT>(x.size()), x.data(), y.data());
}

void frame(Range x, Range y, const char* x_label, const char* y_label, const char* title) {
  plwind(x.low, x.high, y.low, y.high);
  plcol0(kGrey);
  plwidth(0.5);
  plbox("g", 0, 0, "g", 0, 0);
  plwidth(1.0);
  plcol0(kBlack);
  plbox("bcnst", 0, 0, "bcnstv", 0, 0);
  pllab(x_label, y_label, title);
}

void time_panel(const std::vector<double>& t, const std::vector<double>& values, double bottom,
                double top, const char* y_label, const char* title, PLINT colour, bool zero_line) {
  plvpor(0.60, 0.97, bottom, top);
  const Range t_range = padded(range_of(t));
  Range value_range = padded(range_of(values));
  if (zero_line) {
    value_range.low = std::min(value_range.low, 0.0);
    value_range.high = std::max(value_range.high, 0.0);
  }
  frame(t_range, value_range, "t (program units)", y_label, title);
  if (zero_line) {
    const double xs[2] = {t_range.low, t_range.high};
    const double ys[2] = {0.0, 0.0};
    plcol0(kGrey);
    plline(2, xs, ys);
  }
  plwidth(1.2);
  draw_line(t, values, colour);
  plwidth(1.0);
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

void draw_picture(const PictureData& data, const std::string& path, PictureFormat format) {
  if (data.t.empty()) throw PictureError("no rows to draw");
  if (!picture_format_available(format)) {
    throw PictureError(std::string("cannot write ") + path +
                       ": this PLplot has no PNG driver (install plplot-driver-cairo)");
  }
  // PLplot asks on the terminal for another name when it cannot open the file; find out
  // first, and report it as an error of our own.
  if (std::FILE* probe = std::fopen(path.c_str(), "wb")) {
    std::fclose(probe);
  } else {
    throw PictureError("cannot write " + path + ": " + std::strerror(errno));
  }
  g_picture_path = path;
  plsexit(on_plplot_exit);

  plsdev(device_name(format));
  plsfnam(path.c_str());
  plsetopt("geometry", "1400x1000");
  plscmap0n(8);
  plscol0(kWhite, 255, 255, 255);
  plscol0(kBlack, 0, 0, 0);
  plscol0(kOrbit, kOrbitColour.red, kOrbitColour.green, kOrbitColour.blue);
  plscol0(kRadius, 0xc0, 0x39, 0x2b);
  plscol0(kHeight, 0x1e, 0x84, 0x49);
  plscol0(kEnergy, 0x6c, 0x34, 0x83);
  plscol0(kGrey, 0xcc, 0xcc, 0xcc);
  plscol0(kStart, 0xe6, 0x7e, 0x22);
  plinit();
  pladv(0);
  plfont(1);

  // Title line across the page.
  plvpor(0.0, 1.0, 0.0, 1.0);
  plwind(0.0, 1.0, 0.0, 1.0);
  plcol0(kBlack);
  plschr(0.0, kTitleText);
  plptex(0.5, 0.955, 1.0, 0.0, 0.5, data.title.c_str());
  plschr(0.0, kText);

  // Orbit in the meridional plane, equal scales: the viewport's physical aspect ratio is the
  // ratio of the z range to the r range. Very flat or very tall orbits get an axis widened
  // (the scales stay equal) so that the panel stays readable.
  Range r_range = padded(range_of(data.r));
  Range z_range = padded(range_of(data.z));
  const double r_width = r_range.high - r_range.low;
  const double z_width = z_range.high - z_range.low;
  constexpr double kFlattest = 0.25;
  constexpr double kTallest = 2.5;
  if (z_width < kFlattest * r_width) widen_to(z_range, kFlattest * r_width);
  if (z_width > kTallest * r_width) widen_to(r_range, z_width / kTallest);
  const double aspect = (z_range.high - z_range.low) / (r_range.high - r_range.low);
  plvpas(0.07, 0.50, 0.10, 0.88, aspect);
  frame(r_range, z_range, "r (program units)", "z (program units)",
        "orbit in the meridional plane (equal scales; circle: start)");
  plwidth(1.2);
  draw_line(data.r, data.z, kOrbit);
  plwidth(1.0);
  double start_r = data.r.front();
  double start_z = data.z.front();
  plcol0(kStart);
  plpoin(1, &start_r, &start_z, 4);

  time_panel(data.t, data.r, 0.72, 0.88, "r (program units)", "radius r(t)", kRadius, false);
  time_panel(data.t, data.z, 0.41, 0.57, "z (program units)", "height z(t)", kHeight, true);
  if (!data.error_t.empty()) {
    const std::string title =
        "relative energy error" + (data.energy_note.empty() ? "" : " (" + data.energy_note + ")");
    time_panel(data.error_t, data.error_value, 0.10, 0.26, "(E - E(0)) / |E(0)|", title.c_str(),
               kEnergy, true);
  } else {
    plvpor(0.60, 0.97, 0.10, 0.26);
    plwind(0.0, 1.0, 0.0, 1.0);
    plcol0(kBlack);
    plbox("bc", 0, 0, "bc", 0, 0);
    plptex(0.5, 0.5, 1.0, 0.0, 0.5, "relative energy error not defined (E(0) = 0 or r = 0)");
  }
  plend();
  plsexit(nullptr);
}

}  // namespace tarnwel_plot
