#include "orbit_table.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarnwel_plot {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos])) ++pos;
    if (pos > start) fields.push_back(line.substr(start, pos - start));
  }
  return fields;
}

// A decimal real as the table prints it: fixed point, exponential form, or a signed INF or
// NAN. Hexadecimal forms are not accepted. Values beyond the long double range read as
// infinite.
bool parse_real(std::string_view field, long double& value) {
  const std::string text(field);
  if (text.find_first_of("xX") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtold(text.c_str(), &end);
  return end != text.c_str() && *end == '\0';
}

bool parse_index(std::string_view field, long& value) {
  const std::string text(field);
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str() && *end == '\0' && errno == 0;
}

bool usable(long double value) {
  return std::isfinite(value) && std::fabs(value) <= kLargestUsableValue;
}

}  // namespace

std::string quote_line(std::string_view line) {
  constexpr std::size_t kLongest = 80;
  std::string quoted = "\"";
  for (std::size_t k = 0; k < line.size() && k < kLongest; ++k) {
    const auto byte = static_cast<unsigned char>(line[k]);
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7f) {
      quoted += static_cast<char>(byte);
    } else {
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\x%02x", byte);
      quoted += escaped.data();
    }
  }
  quoted += '"';
  if (line.size() > kLongest) quoted += "...";
  return quoted;
}

OrbitTable parse_table(std::string_view text, const std::string& file_name) {
  static constexpr std::array<const char*, 8> kColumns = {"i",  "t",  "r",  "z",
                                                          "vr", "vz", "ar", "az"};
  OrbitTable table;
  int line_number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::vector<std::string_view> fields = split_fields(line);
    if (fields.empty()) continue;
    const std::string where = file_name + ":" + std::to_string(line_number) + ": malformed row: ";
    if (fields.size() != kColumns.size()) {
      throw InputError(where + "expected 8 numbers (i t r z vr vz ar az), found " +
                       std::to_string(fields.size()) + " fields in " + quote_line(line));
    }
    TableRow row;
    row.line = line_number;
    if (!parse_index(fields[0], row.step)) {
      throw InputError(where + "column i is not an integer: " + quote_line(fields[0]) + " in " +
                       quote_line(line));
    }
    std::array<long double*, 7> reals = {&row.t,  &row.r,  &row.z, &row.vr,
                                         &row.vz, &row.ar, &row.az};
    bool all_usable = true;
    for (std::size_t k = 0; k < reals.size(); ++k) {
      if (!parse_real(fields[k + 1], *reals[k])) {
        throw InputError(where + "column " + kColumns[k + 1] + " is not a number: " +
                         quote_line(fields[k + 1]) + " in " + quote_line(line));
      }
      all_usable = all_usable && usable(*reals[k]);
    }
    if (all_usable) {
      table.rows.push_back(row);
    } else {
      if (table.left_out_rows == 0) table.first_left_out_line = line_number;
      ++table.left_out_rows;
    }
  }
  return table;
}

std::string read_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw InputError("cannot read " + path + ": " + std::strerror(errno));
  }
  std::string content;
  std::array<char, 65536> buffer{};
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    content.append(buffer.data(), got);
    if (got < buffer.size()) break;
  }
  const bool failed = std::ferror(file) != 0;
  const int reason = errno;
  std::fclose(file);
  if (failed) throw InputError("cannot read " + path + ": " + std::strerror(reason));
  return content;
}

OrbitTable read_table(const std::string& path) {
  return parse_table(read_file(path), path);
}

std::optional<long double> read_step_from_input(const std::string& path) {
  std::string content;
  try {
    content = read_file(path);
  } catch (const InputError&) {
    return std::nullopt;
  }
  // The data of the input file end at the first Ctrl-Z, as tarnwel reads it.
  const std::size_t ctrl_z = content.find('\x1a');
  if (ctrl_z != std::string::npos) content.resize(ctrl_z);
  const std::vector<std::string_view> values = split_fields(content);
  if (values.size() < 5) return std::nullopt;
  long double value = 0;
  for (std::size_t k = 0; k < 5; ++k) {
    if (!parse_real(values[k], value) || !std::isfinite(value)) return std::nullopt;
  }
  return value;
}

}  // namespace tarnwel_plot
