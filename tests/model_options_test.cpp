// The model options as every face takes them: the values refused, in the words of the
// command line, and the model line, which says L2 as the run holds it for every finite Lz.

#include "core/model_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/extended.h"
#include "core/galaxy_field.h"
#include "support.h"

namespace {

TEST(ModelOptions, ValueProblemsInTheCommandLinesWords) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double value;
    const char* problem;  // nullptr: taken
  };
  const Case cases[] = {
      {"--lz", 0, nullptr},
      {"--lz", -1760, nullptr},
      {"--lz", 1e300, nullptr},
      {"--lz", nan, "a finite number"},
      {"--lz", inf, "a finite number"},
      {"--mass", 0, nullptr},
      {"--mass", -1, "a number of at least 0"},
      {"--a", -3, "a number of at least 0"},
      {"--a", -0.0, nullptr},
      {"--h", 0, "a number greater than 0"},
      {"--h", -1, "a number greater than 0"},
      {"--h", nan, "a finite number"},
      {"--h", 1e-300, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.value);
    const char* problem = tarnwel::model_value_problem(c.name, c.value);
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, nullptr);
    } else {
      ASSERT_NE(problem, nullptr);
      EXPECT_STREQ(problem, c.problem);
    }
  }
  // The command line says the same, with the text as given.
  tarnwel::ModelOptions given;
  EXPECT_EQ(tarnwel::set_model_option("--h", "0", given),
            "option --h needs a number greater than 0, not '0'");
  EXPECT_EQ(tarnwel::set_model_option("--mass", "-1", given),
            "option --mass needs a number of at least 0, not '-1'");
  EXPECT_EQ(tarnwel::set_model_option("--lz", "nan", given),
            "option --lz needs a finite number, not 'nan'");
}

TEST(ModelOptions, TheModelLineSaysTheRunsSquare) {
  struct Case {
    double lz;
    const char* term;
  };
  // Within the double's range the square reads as before; beyond it, and below, as the
  // extended product the run divides by, not the double's infinity or 0.
  const Case cases[] = {
      {500, "(centrifugal term 250000/r^3)"},
      {0, "(no centrifugal term)"},
      {-500, "(centrifugal term 250000/r^3)"},
      {1e200, "(centrifugal term 1e+400/r^3)"},
      {1.4e154, "(centrifugal term 1.96e+308/r^3)"},
      {1e-200, "(centrifugal term 1e-400/r^3)"},
      {3e-170, "(centrifugal term 9e-340/r^3)"},
      {1.7976931348623157e308, "(centrifugal term 3.2317006071311e+616/r^3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lz);
    tarnwel::ModelOptions given;
    given.lz = c.lz;
    const std::string line = tarnwel::describe_model(given);
    EXPECT_TRUE(line.ends_with(c.term)) << line;
    // The run's L2 is the extended product, finite for every finite Lz.
    const ext::Real L2 = tarnwel::model_of(given).L2;
    EXPECT_NE(ext::bits_of(L2).sign_exp & 0x7fff, 0x7fff);
  }
}

}  // namespace
