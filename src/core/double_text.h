// A double as its shortest decimal that reads back the same double, in the text that
// std::to_chars gives it (plain, or with chars_format::fixed), written with snprintf and
// strtod alone for the libraries that have no std::to_chars for double (libc++ 13,
// emscripten's). Where the library has it, model_options uses it; the tests hold the two
// to the same text.
#pragma once

#include <string>

namespace double_text {

enum class Style {
  kPlain,  // std::to_chars(first, last, v): fixed or scientific, the shorter (fixed on a tie)
  kFixed,  // std::to_chars(first, last, v, std::chars_format::fixed)
};

std::string shortest(double v, Style style);

}  // namespace double_text
