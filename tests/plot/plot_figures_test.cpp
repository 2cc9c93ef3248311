// The figures of tarnwel-plot without the picture: reading tables, the step, the energies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "energy_check.h"
#include "orbit_table.h"

namespace tarnwel_plot {
namespace {

// The table tarnwel writes for examples/tarnwel.in ("8 0.5 10 -20 0.01 10 3").
constexpr const char* kExampleTable =
    "   0   0.000   8.000   0.500     18.268    -28.976   1653.675  -1795.275\r\n"
    "   2   0.020   8.492  -0.187     40.053    -30.754    907.252    894.835\r\n"
    "   5   0.050   9.858  -0.701     50.915      8.072     87.996   1179.215\r\n"
    "   8   0.080  11.323  -0.181     41.489     30.004   -465.674    409.979\r\n";

TEST(PlotTable, ReadsRowsWhateverTheLineEndsAndFieldWidths) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"CR LF", kExampleTable},
      {"LF, no final line end",
       "   0   0.000   8.000   0.500     18.268    -28.976   1653.675  -1795.275\n"
       "   2   0.020   8.492  -0.187     40.053    -30.754    907.252    894.835\n"
       "   5   0.050   9.858  -0.701     50.915      8.072     87.996   1179.215\n"
       "   8   0.080  11.323  -0.181     41.489     30.004   -465.674    409.979"},
      {"tabs, single blanks, blank lines",
       "\r\n0 0.000 8.000 0.500 18.268 -28.976 1653.675 -1795.275\r\n"
       "2\t0.020\t8.492\t-0.187\t40.053\t-30.754\t907.252\t894.835\r\n   \r\n"
       "5 0.050 9.858 -0.701 50.915 8.072 87.996 1179.215\r\n"
       "8 0.080 11.323 -0.181 41.489 30.004 -465.674 409.979\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OrbitTable table = parse_table(c.text, "t.out");
    ASSERT_EQ(table.rows.size(), 4u);
    EXPECT_EQ(table.left_out_rows, 0);
    EXPECT_EQ(table.rows[2].step, 5);
    EXPECT_EQ(table.rows[2].t, 0.050L);
    EXPECT_EQ(table.rows[2].r, 9.858L);
    EXPECT_EQ(table.rows[2].z, -0.701L);
    EXPECT_EQ(table.rows[2].vr, 50.915L);
    EXPECT_EQ(table.rows[2].vz, 8.072L);
    EXPECT_EQ(table.rows[2].ar, 87.996L);
    EXPECT_EQ(table.rows[3].az, 409.979L);
  }
}

TEST(PlotTable, KeepsWideAndExponentialValuesAndLeavesOutNonFiniteRows) {
  const std::string text =
      "   0   0.000   8.000  -0.000     18.268    -28.976   1653.675  -1795.275\r\n"
      "   1   0.010 1.000000000000000000000000000000000000000e+40   0.500  1.0  2.0  3.0  4.0\r\n"
      "   2   0.020    +NAN    -NAN       +NAN       -NAN       +NAN       -NAN\r\n"
      "   3   0.030    +INF   0.500       1.0        2.0        3.0        4.0\r\n"
      "   4   0.040 1.000000000000000000000000000000000000000e+200 0.5 1.0 2.0 3.0 4.0\r\n"
      "   5   0.050   8.000   0.500       1.0        2.0        3.0       -INF\r\n";
  const OrbitTable table = parse_table(text, "t.out");
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_TRUE(std::signbit(table.rows[0].z));
  EXPECT_EQ(table.rows[1].r, 1e40L);
  EXPECT_EQ(table.rows[1].line, 2);
  EXPECT_EQ(table.left_out_rows, 4);
  EXPECT_EQ(table.first_left_out_line, 3);
}

TEST(PlotTable, MalformedRowsNameFileLineAndText) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string good =
      "   0   0.000   8.000   0.500     18.268    -28.976   1653.675  -1795.275\r\n";
  const Case cases[] = {
      {good + "\r\n   2   0.020   8.492  -0.187     40.053    -30.754    907.252\r\n",
       "t.out:3: malformed row: expected 8 numbers (i t r z vr vz ar az), found 7 fields in "
       "\"   2   0.020   8.492  -0.187     40.053    -30.754    907.252\""},
      {good + "2 0.020 8.492 -0.187 40.053 -30.754 907.252 894.835 1\n",
       "t.out:2: malformed row: expected 8 numbers (i t r z vr vz ar az), found 9 fields in "
       "\"2 0.020 8.492 -0.187 40.053 -30.754 907.252 894.835 1\""},
      {"2 0.020 8.4x2 -0.187 40.053 -30.754 907.252 894.835\n",
       "t.out:1: malformed row: column r is not a number: \"8.4x2\" in "
       "\"2 0.020 8.4x2 -0.187 40.053 -30.754 907.252 894.835\""},
      {"2 0.020 8.492 -0.187 40.053 -30.754 907.252 0x10\n",
       "t.out:1: malformed row: column az is not a number: \"0x10\" in "
       "\"2 0.020 8.492 -0.187 40.053 -30.754 907.252 0x10\""},
      {"2.5 0.020 8.492 -0.187 40.053 -30.754 907.252 894.835\n",
       "t.out:1: malformed row: column i is not an integer: \"2.5\" in "
       "\"2.5 0.020 8.492 -0.187 40.053 -30.754 907.252 894.835\""},
      {"Floating point error: Domain.\r\n",
       "t.out:1: malformed row: expected 8 numbers (i t r z vr vz ar az), found 4 fields in "
       "\"Floating point error: Domain.\""},
      {"\x01\xff\"x\\ 1 2 3 4 5 6 7\n",
       "t.out:1: malformed row: column i is not an integer: \"\\x01\\xff\\\"x\\\\\" in "
       "\"\\x01\\xff\\\"x\\\\ 1 2 3 4 5 6 7\""},
  };
  for (const Case& c : cases) {
    try {
      parse_table(c.text, "t.out");
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const InputError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(PlotTable, LongLinesAreCutInMessages) {
  const std::string line(200, '7');
  EXPECT_EQ(quote_line(line), "\"" + std::string(80, '7') + "\"...");
}

TEST(PlotStep, ReadsTheFifthValueOfTheInputFile) {
  std::string pattern = (std::filesystem::temp_directory_path() / "plot_step_XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  struct Case {
    std::string content;
    std::optional<long double> eps;
  };
  const Case cases[] = {
      {"8 0.5 10 -20 0.01 10 3\n", 0.01L},
      {"8\r\n0.5\r\n10\r\n-20\r\n0.001\r\n20000\r\n20\r\n", 0.001L},
      {"  8 0.5 10 -20 -2.5e-3\x1a", -2.5e-3L},
      {"8 0.5 10 -20\x1a 0.01 10 3\n", std::nullopt},  // data end at Ctrl-Z
      {"8 0.5 10 -20\n", std::nullopt},
      {"8 0.5 ten -20 0.01 10 3\n", std::nullopt},
      {"8 0.5 10 -20 +NAN 10 3\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    std::ofstream(dir / "tarnwel.in", std::ios::binary) << c.content;
    EXPECT_EQ(read_step_from_input((dir / "tarnwel.in").string()), c.eps);
  }
  EXPECT_EQ(read_step_from_input((dir / "absent.in").string()), std::nullopt);
  std::filesystem::remove_all(dir);
}

TEST(PlotStep, InputFileFirstThenTheTimes) {
  const std::vector<TableRow> rows = parse_table(kExampleTable, "t.out").rows;
  struct Case {
    const char* name;
    std::vector<TableRow> rows;
    std::optional<long double> input_eps;
    StepSource source;
    long double eps;
    bool contradicted;
  };
  const Case cases[] = {
      {"input agrees", rows, 0.01L, StepSource::input_file, 0.01L, false},
      // 0.0101 * 8 steps = 0.0808: within the third decimal's rounding of 0.080.
      {"input agrees within print", rows, 0.0101L, StepSource::input_file, 0.0101L, false},
      {"input of another run", rows, 0.02L, StepSource::table_times, 0.080L / 8, true},
      {"no input", rows, std::nullopt, StepSource::table_times, 0.080L / 8, false},
      {"one row, input", {rows[0]}, 0.01L, StepSource::input_file, 0.01L, false},
      {"one row, no input", {rows[0]}, std::nullopt, StepSource::unknown, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StepChoice step = choose_step(c.rows, c.input_eps);
    EXPECT_EQ(step.source, c.source);
    EXPECT_EQ(step.eps, c.eps);
    EXPECT_EQ(step.input_contradicted, c.contradicted);
  }
}

// Expected energies computed once with an independent python3 script (double precision)
// from the printed columns: vr -= eps/2*ar, vz -= eps/2*az,
// E = (vr^2+vz^2)/2 - 387200/sqrt(r^2+(3.3+sqrt(z^2+0.325^2))^2) + 3097600/(2 r^2).
TEST(PlotEnergy, ExampleTableFigures) {
  const std::vector<TableRow> rows = parse_table(kExampleTable, "t.out").rows;
  const long double expected_energy[] = {-19063.461104574584L, -19117.23331810216L,
                                         -19088.104648028435L, -19097.329867732522L};
  const long double expected_error[] = {0, -0.0028206952154492416L, -0.0012927108733648115L,
                                        -0.0017766324264071038L};
  const std::vector<long double> errors = relative_energy_errors(rows, 0.01L);
  ASSERT_EQ(errors.size(), 4u);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_NEAR(static_cast<double>(row_energy(rows[k], 0.01L)),
                static_cast<double>(expected_energy[k]), 1e-9);
    EXPECT_NEAR(static_cast<double>(errors[k]), static_cast<double>(expected_error[k]), 1e-13);
  }
  const TableSummary summary = summarize(rows, errors);
  EXPECT_EQ(summary.rows, 4u);
  EXPECT_EQ(summary.t_first, 0);
  EXPECT_EQ(summary.t_last, 0.080L);
  EXPECT_EQ(summary.r_min, 8.0L);
  EXPECT_EQ(summary.r_max, 11.323L);
  EXPECT_EQ(summary.abs_z_max, 0.701L);  // the largest |z| is of a negative z
  EXPECT_TRUE(summary.energy_defined);
  EXPECT_NEAR(static_cast<double>(summary.largest_error), -0.0028206952154492416, 1e-13);
  EXPECT_EQ(summary.largest_error_t, 0.020L);
}

TEST(PlotEnergy, UndefinedEnergiesAreLeftOutNotFatal) {
  std::vector<TableRow> rows = parse_table(kExampleTable, "t.out").rows;
  rows[1].r = 0;  // the centrifugal term divides by r^2
  std::vector<long double> errors = relative_energy_errors(rows, 0.01L);
  EXPECT_TRUE(std::isnan(errors[1]));
  EXPECT_NEAR(static_cast<double>(errors[2]), -0.0012927108733648115, 1e-13);
  EXPECT_NEAR(static_cast<double>(summarize(rows, errors).largest_error), -0.0017766324264071038,
              1e-13);

  rows[0].r = 0;  // no reference energy: nothing is defined
  errors = relative_energy_errors(rows, 0.01L);
  for (long double error : errors) EXPECT_TRUE(std::isnan(error));
  EXPECT_FALSE(summarize(rows, errors).energy_defined);
}

}  // namespace
}  // namespace tarnwel_plot
