// A string as a JSON string literal, for every face that writes JSON (tarnwel-plot's summaries,
// the browser page's results): quotes and backslashes escaped, control characters as \uXXXX,
// every other byte as it is.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tarnwel {

inline std::string json_string(std::string_view value) {
  std::string quoted = "\"";
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace tarnwel
