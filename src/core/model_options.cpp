#include "core/model_options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <version>

#include "core/double_text.h"

#include "core/decimal.h"

namespace tarnwel {
namespace {

using galaxy::kDefaultA;
using galaxy::kDefaultH;
using galaxy::kDefaultLz;
using galaxy::kDefaultMass;
using galaxy::kDefaultModel;
using galaxy::Model;
using galaxy::Real;

// A model option: its name, where its value goes, and which values it takes.
struct Option {
  enum Bound { kAny, kNotNegative, kPositive };
  std::string_view name;
  std::optional<double> ModelOptions::*value;
  Bound bound;
};

constexpr Option kOptions[] = {
    {"--lz", &ModelOptions::lz, Option::kAny},
    {"--mass", &ModelOptions::mass, Option::kNotNegative},
    {"--a", &ModelOptions::a, Option::kNotNegative},
    {"--h", &ModelOptions::h, Option::kPositive},
};

const Option* find(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// A value as its shortest decimal that reads back the same double.
std::string shortest(double v) {
  const double size = std::fabs(v);
  const bool fixed = size == 0 || (size >= 1e-4 && size < 1e15);
#if defined(__cpp_lib_to_chars)
  char text[32];
  const auto end = fixed ? std::to_chars(text, text + sizeof text, v, std::chars_format::fixed).ptr
                         : std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
#else
  return double_text::shortest(v, fixed ? double_text::Style::kFixed : double_text::Style::kPlain);
#endif
}

// L2 = lz * lz as the model holds it (extended: beyond the double's range for an lz above
// about 1.34e154, and not 0 for a tiny lz): within the double's range the shortest decimal
// of the double nearest to it, else 15 significant digits and a decimal exponent.
std::string describe_square(Real L2) {
  const int e2 = (ext::bits_of(L2).sign_exp & 0x7fff) - 16383;
  if (ext::bits_of(L2).mant == 0 || (e2 > -1000 && e2 < 1000)) return shortest(ext::to_double(L2));
  // 10^k at or below L2, scaled away in extended, where nothing faults for a finite L2.
  auto scaled = [&](int k) {
    return k >= 0 ? L2 / decimal::power_of_ten(static_cast<std::uint64_t>(k))
                  : L2 * decimal::power_of_ten(static_cast<std::uint64_t>(-k));
  };
  int k = static_cast<int>(std::floor(e2 * 0.30102999566398120));
  double y = ext::to_double(scaled(k));
  // The estimate of k is off by one at most; a double's rounding of y is below the digits.
  if (y >= 10) y /= 10, ++k;
  if (y < 1) y *= 10, --k;
  char text[48];
  std::snprintf(text, sizeof text, "%.15ge%+d", y, k);
  return text;
}

// The first of the model's values that option does not take, as its option says it: "a
// finite number", "a number of at least 0", "a number greater than 0"; nullptr if none.
const char* value_problem(const Option& option, double v) {
  if (!std::isfinite(v)) return "a finite number";
  if (option.bound == Option::kNotNegative && v < 0) return "a number of at least 0";
  if (option.bound == Option::kPositive && !(v > 0)) return "a number greater than 0";
  return nullptr;
}

}  // namespace

const char* model_value_problem(std::string_view name, double v) {
  const Option* option = find(name);
  return option != nullptr ? value_problem(*option, v) : "a model option's name";
}

bool is_model_option(std::string_view name) {
  return find(name) != nullptr;
}

std::string set_model_option(std::string_view name, std::string_view text, ModelOptions& given) {
  const Option* option = find(name);
  if (option == nullptr) return "unknown option '" + std::string(name) + "'";
  const std::string needs = "option " + std::string(name) + " needs ";
  std::optional<double>& slot = given.*(option->value);
  if (slot) return "option " + std::string(name) + " given twice";
  const std::string copy(text);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  if (copy.empty() || end != copy.c_str() + copy.size() ||
      std::isspace(static_cast<unsigned char>(copy.front()))) {
    return needs + "a number, not '" + copy + "'";
  }
  if (const char* problem = value_problem(*option, v)) {
    return needs + problem + ", not '" + copy + "'";
  }
  slot = v;
  return "";
}

Model model_of(const ModelOptions& given) {
  Model m = kDefaultModel;
  if (given.mass) m.M = ext::from_double(*given.mass);
  if (given.a) m.a = ext::from_double(*given.a);
  if (given.h) m.h = ext::from_double(*given.h);
  if (given.lz) m = galaxy::with_lz(m, ext::from_double(*given.lz));
  return m;
}

std::string describe_model(const ModelOptions& given) {
  const Model m = model_of(given), own = kDefaultModel;
  if (ext::same_bits(m.M, own.M) && ext::same_bits(m.a, own.a) && ext::same_bits(m.h, own.h) &&
      ext::same_bits(m.L2, own.L2)) {
    return "";
  }
  const double lz = given.lz.value_or(kDefaultLz);
  return "M = " + shortest(given.mass.value_or(kDefaultMass)) +
         ", a = " + shortest(given.a.value_or(kDefaultA)) +
         ", h = " + shortest(given.h.value_or(kDefaultH)) + ", Lz = " + shortest(lz) +
         (lz == 0 ? " (no centrifugal term)"
                  : " (centrifugal term " + describe_square(m.L2) + "/r^3)");
}

}  // namespace tarnwel
