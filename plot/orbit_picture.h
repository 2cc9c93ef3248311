// The one-page picture of one or more tables, drawn with PLplot from their reduced sets:
// the orbit z(r) with equal scales, the surface of section, r(t), z(t), the relative energy
// error against t, and a block of figures. The file appears complete or not at all.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "core/reduction.h"
#include "picture_layout.h"

namespace tarnwel_plot {

enum class PictureFormat { kSvg, kPng, kPdf };

struct Rgb {
  int red, green, blue;
};

// The orbit line's colour in the picture of one table; no other line of that picture has it
// (the tests find the orbit by it).
inline constexpr Rgb kOrbitColour = {0x1f, 0x5f, 0xbf};

struct TableDrawing {
  std::string label;  // the legend's name for the table
  std::vector<Point> r_t, z_t, energy;
  PlaneDrawing orbit, section;
  Point start{0, 0};
  double r_low = 0, r_high = 0, z_low = 0, z_high = 0;  // the orbit's extent
};

// A curve of more periods than this in its panel is drawn as its envelope, the band between
// its least and largest value in each pixel column, with its first periods over it.
inline constexpr double kPeriodsDrawnAsLine = 12;

// The page's size as printed, in points (72 to an inch), when one is chosen (--size);
// else the default page, 1400 x 1000 (points in SVG and PDF, pixels in PNG).
struct PageSize {
  double width_pt = 0, height_pt = 0;
  bool chosen() const { return width_pt > 0 && height_pt > 0; }
};

// The size as the option --size gives it, W x H with a unit (in, cm, mm or pt; "2.5x3in",
// "8cmx6cm", "252x200pt"), or a name: single (a journal's single column, 3.5 x 2.8 in),
// double (its full width, 7 x 4.5 in). Throws std::invalid_argument with the reason.
PageSize parse_page_size(const std::string& text);

// The PNG's pixels to an inch on a page of a chosen size.
double png_dpi();

struct PictureData {
  std::string title;        // the first line: table and initial conditions
  std::string subtitle;     // the second line
  std::string units_note;   // how the axes' units are read, at the foot of the page
  std::string energy_note;  // the energy panel's title: where the error comes from
  std::string shape_note;   // where the orbit and the curves come from (every step, rows)
  PageSize size;
  // The lines a compact page (too small for the figures block) gives under its panels.
  std::vector<std::string> compact_lines;
  bool log_energy = false;      // the energy error's size on a log axis (a step study)
  bool section_sparse = false;  // the section from rows too far apart to place it
  std::vector<TableDrawing> tables;
  // The lines of the figures block; a line naming a table (table >= 0) gets a sample of its
  // colour beside it, the legend of a picture of several tables.
  struct FigureLine {
    std::string text;
    int table = -1;
  };
  std::vector<FigureLine> figures;
};

class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether this PLplot has the driver the format needs (PNG and PDF need the cairo driver).
bool picture_format_available(PictureFormat format);

// Draws the picture and writes it to path: through a temporary file beside it, renamed to
// path once every byte is written and closed; on any failure no file is left. Throws
// PictureError naming the file and the reason.
void draw_picture(const PictureData& data, const std::string& path, PictureFormat format);

}  // namespace tarnwel_plot
