// One value as printf's pattern prints it, as a string: the figures' texts, for every face
// that says a figure.
#pragma once

#include <cstdio>
#include <string>

namespace tarnwel_plot {

// pattern holds one conversion of a long double ("%.6Lg", "%.2Le", "%.3Lf").
inline std::string format(const char* pattern, long double value) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

}  // namespace tarnwel_plot
