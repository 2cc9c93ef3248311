#include "core/double_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace double_text {
namespace {

// The shortest digits of a finite v > 0 that read back as v, the closest of them to v:
// digits d0 d1 ... with v ~ d0.d1... * 10^exponent.
struct Digits {
  std::string digits;
  int exponent = 0;
};

bool reads_back(const char* text, double v) {
  return std::strtod(text, nullptr) == v;
}

Digits shortest_digits(double v) {
  char text[64];
  for (int precision = 1; precision <= 17; ++precision) {
    // The closest decimal of this many digits; when it misses, its neighbour on the other
    // side of v may still hit (the interval that reads back as v is wider above a power of
    // two than below it), and no decimal of this length is closer.
    std::snprintf(text, sizeof text, "%.*e", precision - 1, v);
    const char* e = text;
    while (*e != 'e') ++e;
    const int exponent = std::atoi(e + 1);
    std::string digits;
    for (const char* c = text; c != e; ++c) {
      if (*c != '.') digits += *c;
    }
    if (reads_back(text, v)) return {digits, exponent};
    const std::uint64_t m = std::strtoull(digits.c_str(), nullptr, 10);
    for (const std::uint64_t other : {m - 1, m + 1}) {
      std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(other),
                    exponent - (precision - 1));
      if (other != 0 && reads_back(text, v)) {
        std::string found = std::to_string(other);
        const int leading = exponent + static_cast<int>(found.size()) - precision;
        return {found, leading};
      }
    }
  }
  // Not reached: 17 digits always read back.
  std::snprintf(text, sizeof text, "%.16e", v);
  return {text, 0};
}

// The trailing zeros of the digits dropped (the exponent stays as it is).
void trim(Digits& d) {
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
}

std::string scientific(const Digits& d) {
  std::string text(1, d.digits[0]);
  if (d.digits.size() > 1) {
    text.push_back('.');
    text.append(d.digits, 1);
  }
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "e%c%02d", d.exponent < 0 ? '-' : '+',
                std::abs(d.exponent));
  return text + exponent;
}

std::string fixed(const Digits& d, double v) {
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent >= n - 1) {
    // An integer: its exact digits, as std::to_chars gives them (not the shortest padded
    // with zeros: 1e23 is 99999999999999991611392).
    std::string text(400, '\0');
    const int length = std::snprintf(text.data(), text.size(), "%.0f", v);
    text.resize(static_cast<std::size_t>(length));
    return text;
  }
  std::string text;
  if (d.exponent >= 0) {
    const auto point = static_cast<std::size_t>(d.exponent) + 1;
    text.append(d.digits, 0, point);
    text.push_back('.');
    text.append(d.digits, point);
  } else {
    text.append("0.");
    text.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    text.append(d.digits);
  }
  return text;
}

}  // namespace

std::string shortest(double v, Style style) {
  std::string text = std::signbit(v) ? "-" : "";
  if (std::isnan(v)) return text.append("nan");
  if (std::isinf(v)) return text.append("inf");
  if (v == 0) return text.append("0");
  const double size = std::fabs(v);
  Digits d = shortest_digits(size);
  trim(d);
  const std::string as_fixed = fixed(d, size);
  if (style == Style::kFixed) return text.append(as_fixed);
  const std::string as_scientific = scientific(d);
  return text.append(as_scientific.size() < as_fixed.size() ? as_scientific : as_fixed);
}

}  // namespace double_text
