// The one-page picture of a table, drawn with PLplot: the orbit z(r) with equal scales,
// r(t), z(t) and the relative energy error against t.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tarnwel_plot {

enum class PictureFormat { svg, png };

struct Rgb {
  int red, green, blue;
};

// The orbit line's colour; no other element of the picture has it (the tests find the orbit
// by it).
inline constexpr Rgb kOrbitColour = {0x1f, 0x5f, 0xbf};

struct PictureData {
  std::vector<double> t, r, z;      // one entry per row
  std::vector<double> error_t;      // rows whose relative energy error is defined
  std::vector<double> error_value;  // and those errors
  std::string title;                // the title line
  std::string energy_note;          // under the energy panel's title: where eps came from
};

class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether this PLplot has the driver the format needs (PNG needs the cairo driver).
bool picture_format_available(PictureFormat format);

// Draws the picture into path. Throws PictureError if the file cannot be written or the
// format's driver is missing.
void draw_picture(const PictureData& data, const std::string& path, PictureFormat format);

}  // namespace tarnwel_plot
