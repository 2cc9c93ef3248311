#include "core/model_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <version>

#include "core/double_text.h"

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

bool same_bits(Real x, Real y) {
  const ext::Bits a = ext::bits_of(x), b = ext::bits_of(y);
  return a.mant == b.mant && a.sign_exp == b.sign_exp;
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

}  // namespace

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
  if (!std::isfinite(v)) return needs + "a finite number, not '" + copy + "'";
  if (option->bound == Option::kNotNegative && v < 0)
    return needs + "a number of at least 0, not '" + copy + "'";
  if (option->bound == Option::kPositive && !(v > 0))
    return needs + "a number greater than 0, not '" + copy + "'";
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
  if (same_bits(m.M, own.M) && same_bits(m.a, own.a) && same_bits(m.h, own.h) &&
      same_bits(m.L2, own.L2)) {
    return "";
  }
  const double lz = given.lz.value_or(kDefaultLz);
  return "M = " + shortest(given.mass.value_or(kDefaultMass)) +
         ", a = " + shortest(given.a.value_or(kDefaultA)) +
         ", h = " + shortest(given.h.value_or(kDefaultH)) + ", Lz = " + shortest(lz) +
         (lz == 0 ? " (no centrifugal term)" : " (centrifugal term " + shortest(lz * lz) + "/r^3)");
}

}  // namespace tarnwel
