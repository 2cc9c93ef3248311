// The page's geometry that the one pass over a table needs to know to reduce its curves to
// the picture's pixel columns. A header of constants only: the figures library, which knows
// nothing of PLplot, and the picture share it.
#pragma once

namespace tarnwel_plot {

// The page is kPageWidth pixels wide; the panels against time span kTimePanelLeft to
// kTimePanelRight of it, and their time axis runs from the first row to the last, so that a
// table whose time span is known can reduce its curves to kColumnsPerPixel columns in each
// pixel column of those panels.
inline constexpr int kPageWidth = 1400, kPageHeight = 1000;
inline constexpr double kTimePanelLeft = 0.565, kTimePanelRight = 0.97;
inline constexpr int kTimePanelPixels = 567;  // (kTimePanelRight - kTimePanelLeft) * kPageWidth
inline constexpr int kColumnsPerPixel = 3;

// The largest size of the orbit panel on the page, in pixels.
inline constexpr double kOrbitPanelWidth = 588, kOrbitPanelHeight = 500;

}  // namespace tarnwel_plot
