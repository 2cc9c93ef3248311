// The figures of tarnwel-plot without the picture: reading tables, the step, the energies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <tuple>

#include "core/reduction.h"
#include "energy_check.h"
#include "orbit_table.h"
#include "reintegration.h"
#include "support.h"
#include "table_analysis.h"
#include "xorshift.h"

namespace tarnwel_plot {
namespace {

// The table tarnwel writes for examples/tarnwel.in ("8 0.5 10 -20 0.01 10 3").
constexpr const char* kExampleTable =
    "   0   0.000   8.000   0.500     18.268    -28.976   1653.675  -1795.275\r\n"
    "   2   0.020   8.492  -0.187     40.053    -30.754    907.252    894.835\r\n"
    "   5   0.050   9.858  -0.701     50.915      8.072     87.996   1179.215\r\n"
    "   8   0.080  11.323  -0.181     41.489     30.004   -465.674    409.979\r\n";

// The rows of a table's text, read line by line as tarnwel-plot reads a file.
struct OrbitTable {
  std::vector<TableRow> rows;
  int left_out_rows = 0;
  int first_left_out_line = 0;
};

OrbitTable parse_table(std::string_view text, const std::string& file_name) {
  OrbitTable table;
  LineReader lines(text, file_name);
  std::string_view line;
  while (lines.next(line)) {
    TableRow row;
    switch (parse_row(line, lines.line_number(), file_name, &row)) {
      case RowParse::kRow:
        table.rows.push_back(row);
        break;
      case RowParse::kBlank:
        break;
      case RowParse::kUnusable:
        if (table.left_out_rows == 0) table.first_left_out_line = lines.line_number();
        ++table.left_out_rows;
        break;
    }
  }
  return table;
}

// The analysis of a table's text in a folder of its own, with its input beside it if given.
TableResult analyse_text(const std::string& table, const std::string& input = "") {
  support::ScopedTempDir dir;
  support::write_file(dir.path() / "tarnwel.out", table);
  if (!input.empty()) support::write_file(dir.path() / "tarnwel.in", input);
  return analyse_table((dir.path() / "tarnwel.out").string());
}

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

// An input beside the table that gives no run does not give its step either: the step is
// the table's times' (0.080 / 8), whatever the input's fifth value.
TEST(PlotStep, AnInputThatGivesNoRunGivesNoStep) {
  const char* inputs[] = {
      "  8 0.5 10 -20 -2.5e-3\x1a",    // five values: data end at Ctrl-Z
      "8 0.5 10 -20\x1a 0.01 10 3\n",  // four
      "8 0.5 ten -20 0.01 10 3\n",
      "8 0.5 10 -20 0.02 10 3\n",  // a run, but not this table's
      "",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    const TableResult result = analyse_text(kExampleTable, input);
    EXPECT_EQ(result.source, EnergySource::kTableDigits);
    EXPECT_EQ(result.step.source, StepSource::kTableTimes);
    EXPECT_EQ(result.step.eps, 0.080L / 8);
  }
  const TableResult own =
      analyse_text(kExampleTable, "8\r\n0.5\r\n10\r\n-20\r\n0.01\r\n10\r\n3\r\n");
  EXPECT_EQ(own.source, EnergySource::kRerun) << own.rerun_problem;
  EXPECT_EQ(own.step_eps(), 0.01L);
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
      {"input agrees", rows, 0.01L, StepSource::kInputFile, 0.01L, false},
      // 0.0101 * 8 steps = 0.0808: within the third decimal's rounding of 0.080.
      {"input agrees within print", rows, 0.0101L, StepSource::kInputFile, 0.0101L, false},
      {"input of another run", rows, 0.02L, StepSource::kTableTimes, 0.080L / 8, true},
      {"no input", rows, std::nullopt, StepSource::kTableTimes, 0.080L / 8, false},
      {"one row, input", {rows[0]}, 0.01L, StepSource::kInputFile, 0.01L, false},
      {"one row, no input", {rows[0]}, std::nullopt, StepSource::kUnknown, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StepChoice step = choose_step(c.rows.front(), c.rows.back(), c.input_eps);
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
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_NEAR(static_cast<double>(row_energy(rows[k], 0.01L, galaxy::kDefaultModel)),
                static_cast<double>(expected_energy[k]), 1e-9);
  }
  // The table alone: its digits, the step from its times.
  const TableResult result = analyse_text(kExampleTable);
  EXPECT_EQ(result.rows, 4u);
  EXPECT_EQ(result.t_first, 0);
  EXPECT_EQ(result.t_last, 0.080L);
  EXPECT_EQ(result.r_min, 8.0L);
  EXPECT_EQ(result.r_max, 11.323L);
  EXPECT_EQ(std::fmax(-result.z_min, result.z_max), 0.701L);  // of a negative z
  ASSERT_TRUE(result.energy.defined());
  EXPECT_NEAR(static_cast<double>(result.energy0), -19063.461104574584, 1e-9);
  EXPECT_NEAR(static_cast<double>(result.energy.largest()), -0.0028206952154492416, 1e-13);
  EXPECT_EQ(result.energy.largest_t(), 0.020L);
}

TEST(PlotEnergy, UndefinedEnergiesAreLeftOutNotFatal) {
  std::vector<TableRow> rows = parse_table(kExampleTable, "t.out").rows;
  rows[1].r = 0;  // the centrifugal term divides by r^2
  EXPECT_TRUE(std::isnan(row_energy(rows[1], 0.01L, galaxy::kDefaultModel)));
  // The table with that row's r at 0: its energy is left out, the others' kept.
  std::string table = kExampleTable;
  const std::size_t second = table.find('\n') + 1;
  table.replace(table.find("8.492", second), 5, "0.000");
  const TableResult one_undefined = analyse_text(table);
  EXPECT_NEAR(static_cast<double>(one_undefined.energy.largest()), -0.0017766324264071038, 1e-13);
  // No reference energy: nothing is defined.
  table.replace(table.find("8.000"), 5, "0.000");
  const TableResult none_defined = analyse_text(table);
  EXPECT_FALSE(none_defined.energy.defined());
  EXPECT_FALSE(none_defined.energy_defined());
}

}  // namespace
}  // namespace tarnwel_plot

// ---- the figures of a run, against an independent computation ----

namespace tarnwel_plot {
namespace {

// A run of tarnwel for input in a folder of its own, then the analysis of its table.
TableResult analyse_run(const std::string& input) {
  support::ScopedTempDir dir;
  support::write_file(dir.path() / "tarnwel.in", input);
  const support::Outcome run = support::run_in(dir.path(), TARNWEL_BINARY);
  EXPECT_EQ(run.status, 0) << run.err;
  return analyse_table((dir.path() / "tarnwel.out").string());
}

// The reference values come from tests/tools/orbit_figures_reference.py (rperi, rap and e of
// the spherical radius, Rmin and Rmax of the cylindrical one), in two kinds:
// - the leapfrog's own orbit at eps = 0.001, from a double-precision leapfrog written from
//   the scheme, extremes by the parabola through three steps, crossings by the line between
//   two: the figures' arithmetic, so they agree to rounding (1e-9);
// - the true orbit, RK4 at h = 1e-4 with cubic interpolation (another scheme altogether):
//   the leapfrog's own error at eps = 0.001 (energy 5e-5) moves its turning points by up to
//   about 1.5e-4, so they agree to 3e-4 (periods to 3e-5).
TEST(PlotFigures, ExampleOrbitAgainstAnIndependentIntegration) {
  const TableResult result = analyse_run("8 0.5 10 -20 0.001 20000 20\n");
  ASSERT_EQ(result.source, EnergySource::kRerun) << result.rerun_problem;
  const OrbitFigures& f = result.figures;
  struct Figure {
    const char* name;
    long double value;
    double leapfrog, true_orbit, tolerance;
  };
  const Figure figures[] = {
      {"rperi", f.rperi, 7.986544448074546, 7.986540781565488, 3e-4},
      {"rap", f.rap, 13.154489455170381, 13.154636402448402, 3e-4},
      {"e", f.e, 0.2444509114713926, 0.24445637893763175, 3e-5},
      {"Rmin", f.Rmin, 7.969217874276584, 7.969245871575048, 3e-4},
      {"Rmax", f.Rmax, 13.1501877478225, 13.150339356544992, 3e-4},
      {"zmax", f.zmax, 0.9149928791876712, 0.9150994823509226, 3e-4},
      {"Tr", f.radial_period, 0.3308202655991188, 0.3308314262407043, 3e-5},
      {"Tz", f.vertical_period, 0.16063707734959654, 0.16064870920359633, 3e-5},
  };
  for (const Figure& figure : figures) {
    SCOPED_TRACE(figure.name);
    EXPECT_NEAR(static_cast<double>(figure.value), figure.leapfrog, 1e-9);
    EXPECT_NEAR(static_cast<double>(figure.value), figure.true_orbit, figure.tolerance);
  }
  EXPECT_EQ(f.pericentres, 60u);
  EXPECT_EQ(f.upward_crossings, 124u);
  EXPECT_EQ(result.section.count, 124u);
  // E at t = 0: (10^2 + 20^2)/2 + Phi(8, 0.5) + 1760^2/(2 8^2), the velocities brought back
  // from the first half kick.
  EXPECT_NEAR(static_cast<double>(result.energy0), -19063.44985471521, 1e-9);
}

// The figures of a run without its table (for a face that has no table): the same as those
// of its table with the input beside it, which end at the last row, a few steps earlier.
TEST(PlotFigures, FiguresOfARunWithoutItsTable) {
  orbit_files::Record rec;
  rec.r = 8;
  rec.z = 0.5L;
  rec.vr = 10;
  rec.vz = -20;
  rec.eps = 0.001L;
  rec.N = 20000;
  rec.S = 20;
  const RunFigures run = figures_of_run(rec);
  const TableResult table = analyse_run("8 0.5 10 -20 0.001 20000 20\n");
  EXPECT_EQ(run.steps, 20000);
  EXPECT_EQ(run.fault, "");
  for (const auto& [name, a, b] :
       {std::tuple{"rperi", run.figures.rperi, table.figures.rperi},
        std::tuple{"rap", run.figures.rap, table.figures.rap},
        std::tuple{"Rmin", run.figures.Rmin, table.figures.Rmin},
        std::tuple{"zmax", run.figures.zmax, table.figures.zmax},
        std::tuple{"Tr", run.figures.radial_period, table.figures.radial_period},
        std::tuple{"Tz", run.figures.vertical_period, table.figures.vertical_period},
        std::tuple{"E", run.energy0, table.energy0}}) {
    SCOPED_TRACE(name);
    EXPECT_NEAR(static_cast<double>(a), static_cast<double>(b), 1e-9);
  }
  EXPECT_NEAR(static_cast<double>(run.energy.largest()), -5.002021450311039e-05, 5e-9);
  EXPECT_EQ(run.advice.kind, AdviceKind::kFine);

  rec.S = 0;  // the run stops in step 2 on its remainder
  EXPECT_EQ(figures_of_run(rec).fault, "Divide error");
  EXPECT_EQ(figures_of_run(rec).steps, 1);
}

// The largest relative energy error of the re-integration against the same leapfrog in
// double precision, E evaluated directly at every step (the reference script). The two
// differ by rounding only, far below the step's own error.
TEST(PlotFigures, EnergyErrorOfTheReintegrationAgainstADirectEvaluation) {
  struct Case {
    const char* input;
    double largest;
  };
  const Case cases[] = {
      {"8 0.5 10 -20 0.01 10 3\n", -0.002854805595189179},
      {"8 0.5 10 -20 0.001 20000 20\n", -5.002021450311039e-05},
      {"8 0.5 10 -20 0.0001 200000 200\n", -4.999108979390711e-07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const TableResult result = analyse_run(c.input);
    ASSERT_EQ(result.source, EnergySource::kRerun) << result.rerun_problem;
    EXPECT_NEAR(static_cast<double>(result.energy.largest()), c.largest,
                1e-4 * std::fabs(c.largest));
  }
}

// ---- the reduced drawing against the full one ----

TEST(PlotReduction, SeriesKeepsEveryColumnsExtremesInOrder) {
  struct Case {
    const char* name;
    double t0, dt;
    int n;
  };
  // Forward and backward in time (a negative step), fewer points than columns and many more.
  const Case cases[] = {
      {"forward", 0.0, 0.001, 200000}, {"backward", 3.0, -0.0005, 50000}, {"few", 10.0, 0.02, 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::XorShift next{88172645463325252ull};
    std::vector<Point> all;
    SeriesReducer reducer;
    for (int k = 0; k < c.n; ++k) {
      const double t = c.t0 + c.dt * k;
      const double noise = static_cast<double>(next() % 1000) * 1e-4;
      const Point p{t, std::sin(3 * t) + noise};
      all.push_back(p);
      reducer.add(p.x, p.y);
    }
    // The full set's extremes, column by column, on the reducer's own columns.
    struct Range {
      double low, high;
    };
    std::vector<Range> full(SeriesReducer::kColumns, {std::numeric_limits<double>::infinity(),
                                                      -std::numeric_limits<double>::infinity()});
    for (const Point& p : all) {
      const auto column =
          static_cast<std::size_t>(std::floor((p.x - reducer.x_low()) / reducer.width()));
      ASSERT_LT(column, full.size());
      full[column].low = std::min(full[column].low, p.y);
      full[column].high = std::max(full[column].high, p.y);
    }
    // The kept points reach each column's extremes: the line drawn through them spans the
    // very range of the series in every column.
    const std::vector<Point> kept = reducer.points();
    std::vector<Range> reduced = full;
    for (Range& range : reduced)
      range = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const Point& p : kept) {
      const auto column =
          static_cast<std::size_t>(std::floor((p.x - reducer.x_low()) / reducer.width()));
      ASSERT_LT(column, reduced.size());
      reduced[column].low = std::min(reduced[column].low, p.y);
      reduced[column].high = std::max(reduced[column].high, p.y);
    }
    for (std::size_t j = 0; j < full.size(); ++j) {
      ASSERT_EQ(reduced[j].low, full[j].low) << "column " << j;
      ASSERT_EQ(reduced[j].high, full[j].high) << "column " << j;
    }
    // The kept points are points of the series, in the order they came, and as many as
    // four a column at most.
    EXPECT_LE(kept.size(), 4u * SeriesReducer::kColumns);
    if (c.n <= SeriesReducer::kColumns) {
      EXPECT_EQ(kept.size(), all.size());
    }
    std::size_t at = 0;
    for (const Point& p : kept) {
      while (at < all.size() && (all[at].x != p.x || all[at].y != p.y)) ++at;
      ASSERT_LT(at, all.size()) << "a kept point out of order or not in the series";
    }
    // At least half of the columns hold points: the columns are fine enough for the
    // picture's about 540 pixels.
    int used = 0;
    for (const auto& e : reduced) used += e.low <= e.high;
    if (c.n > SeriesReducer::kColumns) {
      EXPECT_GE(used, SeriesReducer::kColumns / 2);
    }
  }
}

TEST(PlotReduction, DensityGridCountsEveryPointWhereverItFalls) {
  DensityGrid grid(64);
  support::XorShift next{2463534242ull};
  std::vector<Point> points;
  for (int k = 0; k < 20000; ++k) {
    // A ring that grows outwards from its first point in every direction.
    const double angle = 0.37 * k, radius = 1e-3 * k;
    points.push_back({8 + radius * std::cos(angle),
                      radius * std::sin(angle) + 1e-6 * static_cast<double>(next() % 7)});
  }
  for (const Point& p : points) grid.add(p.x, p.y);
  std::uint64_t total = 0;
  for (int row = 0; row < grid.cells(); ++row)
    for (int column = 0; column < grid.cells(); ++column) total += grid.at(column, row);
  EXPECT_EQ(total, points.size());
  for (const Point& p : points) {
    const double column = std::floor((p.x - grid.x_low()) / grid.x_width());
    const double row = std::floor((p.y - grid.y_low()) / grid.y_width());
    ASSERT_TRUE(column >= 0 && column < grid.cells() && row >= 0 && row < grid.cells());
    ASSERT_GT(grid.at(static_cast<int>(column), static_cast<int>(row)), 0u);
  }
  // The ring spans more than a quarter of the grid each way, so the cells are fine.
  EXPECT_LT(grid.x_width() * grid.cells(), 4 * 2 * 20.0);
  int shaded = 0;
  for (const DensityGrid::Run& run : grid.runs()) {
    EXPECT_TRUE(run.shade >= 1 && run.shade <= DensityGrid::kShades);
    shaded += run.last - run.first + 1;
  }
  EXPECT_GT(shaded, 0);
}

}  // namespace
}  // namespace tarnwel_plot

// ---- the streaming reader ----

namespace tarnwel_plot {
namespace {

// Lines of every length from 0 to 300 bytes, CR LF or LF, in a file of several times the
// reader's buffer, so that lines straddle each refill; the last one has no line end.
TEST(PlotReader, StreamsLinesAcrossItsBuffer) {
  support::ScopedTempDir dir;
  std::vector<std::string> lines;
  std::string text;
  for (int k = 0; text.size() < 3500000; ++k) {
    std::string line(static_cast<std::size_t>(k % 301), static_cast<char>('a' + k % 26));
    lines.push_back(line);
    text += line + (k % 3 == 0 ? "\r\n" : "\n");
  }
  lines.push_back("the last, cut");
  text += lines.back();
  support::write_file(dir.path() / "long.out", text);
  LineReader reader((dir.path() / "long.out").string());
  std::string_view line;
  std::size_t count = 0;
  while (reader.next(line)) {
    ASSERT_LT(count, lines.size());
    ASSERT_EQ(line, lines[count]) << "line " << count + 1;
    EXPECT_EQ(reader.unterminated(), count + 1 == lines.size());
    ++count;
    EXPECT_EQ(reader.line_number(), static_cast<int>(count));
  }
  EXPECT_EQ(count, lines.size());
}

TEST(PlotReader, RefusesNulsAndEndlessLinesAtTheirLine) {
  support::ScopedTempDir dir;
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string row = support::rows(support::kExampleTable)[0] + "\r\n";
  const Case cases[] = {
      {row + row + std::string(3, '\0') + "\r\n",
       "t.out:3: NUL bytes, not a table (tarnwel writes text rows)"},
      {row + std::string(5000, '7') + "\r\n",
       "t.out:2: no line end within 4096 bytes, not a table"},
      {std::string(3 << 20, '7'), "t.out:1: no line end within 4096 bytes, not a table"},
  };
  for (const Case& c : cases) {
    support::write_file(dir.path() / "t.out", c.text);
    const std::string path = (dir.path() / "t.out").string();
    try {
      LineReader reader(path);
      std::string_view line;
      while (reader.next(line)) {
      }
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const InputError& error) {
      EXPECT_EQ(std::string(error.what()), path.substr(0, path.size() - 5) + c.message);
    }
  }
}

}  // namespace
}  // namespace tarnwel_plot
