// The model options (--lz L, --mass M, --a A, --h H): their values as the command line gives
// them, read and checked, the galaxy::Model they make of the model's own, and that model in
// words. For every face that takes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/galaxy_field.h"

namespace tarnwel {

// The values given; each one not given is the model's own.
struct ModelOptions {
  std::optional<double> lz, mass, a, h;
};

// Whether name ("--lz", "--mass", "--a", "--h") is a model option.
bool is_model_option(std::string_view name);

// Reads text as the value of the model option name into given: a finite number, as strtod
// reads it whole; M and a at least 0, h greater than 0. Returns why it cannot be, e.g.
// "option --h needs a number greater than 0, not '0'" or "option --lz given twice", or "".
std::string set_model_option(std::string_view name, std::string_view text, ModelOptions& given);

// What the model option name ("--lz", "--mass", "--a", "--h") needs that v is not, in the
// words of set_model_option: "a finite number", "a number of at least 0", "a number greater
// than 0"; nullptr when v will do. For the faces that take the values as numbers.
const char* model_value_problem(std::string_view name, double v);

// The model of the options: the model's own with each value given put in, a double widened
// (3.3 gives the own a's very bits), Lz through with_lz. The model's own, bit for bit, when
// none is given.
galaxy::Model model_of(const ModelOptions& given);

// The model of the options in words, e.g. "M = 387200, a = 3.3, h = 0.325, Lz = 500
// (centrifugal term 250000/r^3)"; "" when it is the model's own, bit for bit.
std::string describe_model(const ModelOptions& given);

}  // namespace tarnwel
