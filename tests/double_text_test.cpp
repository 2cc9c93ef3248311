// double_text::shortest, the formatter of the libraries without std::to_chars for double,
// against std::to_chars itself: the same text, plain and fixed, over random bit patterns,
// the powers of two and ten and their neighbours, integers on both sides of 2^53, the
// subnormals and the ends of the range.
#include "core/double_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "xorshift.h"

namespace {

using double_text::Style;

std::string library(double v, Style style) {
  std::string text(1200, '\0');
  const auto end =
      style == Style::kFixed
          ? std::to_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed).ptr
          : std::to_chars(text.data(), text.data() + text.size(), v).ptr;
  text.resize(static_cast<std::size_t>(end - text.data()));
  return text;
}

// Each value and its negation, plain; fixed where its text is not too long to compare often.
void expect_same(double v, int& compared) {
  for (const double x : {v, -v}) {
    ASSERT_EQ(double_text::shortest(x, Style::kPlain), library(x, Style::kPlain))
        << std::hexfloat << x;
    if (std::fabs(x) < 1e30 && std::fabs(x) > 1e-30) {
      ASSERT_EQ(double_text::shortest(x, Style::kFixed), library(x, Style::kFixed))
          << std::hexfloat << x;
    }
    ++compared;
  }
}

TEST(DoubleText, RandomBitPatterns) {
  support::XorShift next{0x9e3779b97f4a7c15ull};
  int compared = 0;
  for (int k = 0; k < 60000; ++k) {
    const double v = std::bit_cast<double>(next());
    if (std::isfinite(v)) expect_same(v, compared);
  }
  EXPECT_GT(compared, 110000);
}

// Random values of the sizes a model option has (fixed from 1e-4 to 1e15): short decimals,
// as a user types them, and arbitrary doubles between.
TEST(DoubleText, ValuesOfOptionsSize) {
  support::XorShift next{12345};
  int compared = 0;
  for (int k = 0; k < 30000; ++k) {
    const int exponent = static_cast<int>(next() % 20) - 5;
    const auto digits = static_cast<double>(next() % 100000);
    expect_same(digits * std::pow(10.0, exponent - 4), compared);
    const double u = static_cast<double>(next() >> 11) * 0x1p-53;
    expect_same(u * std::pow(10.0, exponent), compared);
  }
  EXPECT_EQ(compared, 120000);
}

TEST(DoubleText, PowersAndTheirNeighbours) {
  int compared = 0;
  std::vector<double> values;
  for (int e = -1074; e <= 1023; ++e) values.push_back(std::ldexp(1.0, e));
  for (int e = -323; e <= 308; ++e)
    values.push_back(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr));
  for (const double v : values) {
    expect_same(v, compared);
    expect_same(std::nextafter(v, 0.0), compared);
    expect_same(std::nextafter(v, std::numeric_limits<double>::infinity()), compared);
  }
  EXPECT_GT(compared, 16000);
}

TEST(DoubleText, IntegersAndEnds) {
  int compared = 0;
  for (std::int64_t n = 0; n < 2000; ++n) expect_same(static_cast<double>(n), compared);
  for (std::int64_t n = -1000; n <= 1000; ++n) {
    expect_same(static_cast<double>((std::int64_t{1} << 53) + n * 7), compared);
    expect_same(1e21 + static_cast<double>(n) * 1e6, compared);
  }
  for (const double v :
       {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(), 387200.0, 3.3, 0.325, 1760.0, 3097600.0, 0.1,
        1e15, 9.999999999999999e14, 1e-4, 9.999999999999999e-5, 123456789012345680000.0, 1e23}) {
    expect_same(v, compared);
  }
  EXPECT_EQ(double_text::shortest(0.0, Style::kPlain), "0");
  EXPECT_EQ(double_text::shortest(-0.0, Style::kFixed), "-0");
}

}  // namespace
