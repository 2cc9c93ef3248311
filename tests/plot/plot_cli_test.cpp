// tarnwel-plot end to end: the built binary run in a fresh temporary folder.
#include <expat.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "orbit_picture.h"
#include "support.h"
#include "xorshift.h"

namespace {

namespace fs = std::filesystem;
using support::kExampleTable;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
using support::read_file;
using support::write_file;

// The summary for that table when its input is beside it: the run of the input gives every
// row, and the energy error and the figures come from it, every step. The largest error,
// -2.855e-03 at t = 0.020, is that of an independent double-precision leapfrog evaluated at
// every step (tests/tools/orbit_figures_reference.py: -0.002854805595189179).
std::string rerun_summary(const std::string& table, const std::string& input,
                          const std::string& picture) {
  return "table           " + table +
         "\n"
         "rows            4\n"
         "time span       0.000 to 0.080 (0.080)\n"
         "input           " +
         input +
         ": r = 8, z = 0.5, vr = 10, vz = -20, eps = 0.01 (N = 10, S = 3); its run "
         "reproduces every row\n"
         "step            0.01 (from " +
         input +
         ")\n"
         "r               min 8.000, max 11.323\n"
         "|z|             max 0.701\n"
         "pericentre      rperi = 8.0156 kpc (spherical radius, least of the re-integration, "
         "every step)\n"
         "apocentre       rap = 11.3246 kpc\n"
         "eccentricity    e = 0.1711 ((rap - rperi)/(rap + rperi))\n"
         "cylindrical r   Rmin = 8.0000, Rmax = 11.3231 kpc\n"
         "largest |z|     zmax = 0.7034 kpc\n"
         "radial period   not defined (fewer than 2 pericentres of the spherical radius)\n"
         "vertical period not defined (fewer than 2 upward crossings of z = 0)\n"
         "frequencies     Omega_r = -, Omega_z = -, Omega_phi = 20.4084 km/s/kpc (strongest "
         "lines of the spherical radius and of z, mean of Lz/r^2; from the re-integration, every "
         "step)\n"
         "                Omega_r not defined (fewer than 16 samples); Omega_z not defined "
         "(fewer than 16 samples)\n"
         "regularity      not defined (no frequency)\n"
         "energy          E = -19063.4499 (km/s)^2 (per unit mass, at t = 0.000, from the "
         "input)\n"
         "ang. momentum   Lz = 1760 kpc km/s (fixed by the model)\n"
         "energy error    largest (E - E(0))/|E(0)| = -2.855e-03 at t = 0.020, drift 1.57e-06 "
         "(from the re-integration, every step)\n"
         "advice          the step is probably too large: the energy error exceeds 1e-3 "
         "(-2.85e-03); try a step several times smaller\n"
         "section         0 points (vr against r at upward crossings of z = 0)\n"
         "picture         " +
         picture + "\n";
}

// The summary for that table from its printed digits, with eps = 0.01. Largest error
// -2.8206952154492416e-03 at the second row: computed with an independent python3 script
// from the printed columns (see plot_figures_test.cpp for the formula).
std::string example_summary(const std::string& table, const std::string& step_line,
                            const std::string& picture) {
  return "table           " + table +
         "\n"
         "rows            4\n"
         "time span       0.000 to 0.080 (0.080)\n" +
         "step            " + step_line +
         "\n"
         "r               min 8.000, max 11.323\n"
         "|z|             max 0.701\n"
         "pericentre      rperi = 8.0156 kpc (spherical radius, least of the table's rows)\n"
         "apocentre       rap = 11.3244 kpc\n"
         "eccentricity    e = 0.1711 ((rap - rperi)/(rap + rperi))\n"
         "cylindrical r   Rmin = 8.0000, Rmax = 11.3230 kpc\n"
         "largest |z|     zmax = 0.7010 kpc\n"
         "radial period   not defined (fewer than 2 pericentres of the spherical radius)\n"
         "vertical period not defined (fewer than 2 upward crossings of z = 0)\n"
         "frequencies     Omega_r = -, Omega_z = -, Omega_phi = 20.936 km/s/kpc (strongest "
         "lines of the spherical radius and of z, mean of Lz/r^2; from the table's rows)\n"
         "                Omega_r not defined (fewer than 16 samples); Omega_z not defined "
         "(fewer than 16 samples)\n"
         "regularity      not defined (no frequency)\n"
         "energy          E = -19063.4611 (km/s)^2 (per unit mass, at t = 0.000, from the "
         "first row)\n"
         "ang. momentum   Lz = 1760 kpc km/s (fixed by the model)\n"
         "energy error    largest (E - E(0))/|E(0)| = -2.821e-03 at t = 0.020, drift -9.21e-04 "
         "(from the table's 3 decimals, whose rounding alone makes up to 1.8e-04)\n"
         "advice          the step is probably too large: the energy error exceeds 1e-3 "
         "(-2.82e-03); try a step several times smaller\n"
         "section         0 points (vr against r at upward crossings of z = 0)\n"
         "picture         " +
         picture + "\n";
}

class PlotCommand : public ::testing::Test {
 protected:
  // Runs tarnwel-plot with args in the temporary folder, standard input from /dev/null.
  support::Outcome run(const std::vector<std::string>& args) {
    support::Options options;
    options.args = args;
    return support::run_in(dir_, TARNWEL_PLOT_BINARY, options);
  }

  // The names in the folder, but the runner's own files.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  }

  // Runs tarnwel-plot with args under a resource limit, every signal at its default
  // disposition (SIGXFSZ ends a program that does not see to it itself).
  // Each command line of cases refused as a usage error, with its problem said.
  void expect_refused(const std::vector<std::pair<std::vector<std::string>, std::string>>& cases) {
    for (const auto& [args, problem] : cases) {
      const support::Outcome wrong = run(args);
      EXPECT_EQ(wrong.status, 1);
      EXPECT_EQ(wrong.err, "tarnwel-plot: " + problem + " (see tarnwel-plot --help)\n");
    }
  }
  support::Outcome run_limited(const std::vector<std::string>& args, int resource, rlim_t limit) {
    support::Options options;
    options.args = args;
    options.prepare = [](const fs::path&) {};
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_DFL);
      const struct rlimit lim = {limit, limit};
      ::setrlimit(resource, &lim);
      const support::Outcome outcome = support::run_in(dir_, TARNWEL_PLOT_BINARY, options);
      support::write_file(dir_ / ".outcome.err", outcome.err);
      support::write_file(dir_ / ".outcome.out", outcome.out);
      ::_exit(outcome.status);
    }
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    support::Outcome outcome;
    outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128;
    outcome.err = read_file(dir_ / ".outcome.err");
    outcome.out = read_file(dir_ / ".outcome.out");
    fs::remove(dir_ / ".outcome.err");
    fs::remove(dir_ / ".outcome.out");
    return outcome;
  }

  support::ScopedTempDir temp_;
  const fs::path& dir_ = temp_.path();
};

// What the tests need of an SVG file: that it parses as XML, the polylines with their
// stroke and points, and all text content.
struct SvgContent {
  bool well_formed = false;
  std::string parse_error;
  bool svg_root = false;
  std::vector<std::pair<std::string, std::vector<std::pair<double, double>>>> polylines;
  std::string text;
};

SvgContent parse_svg(const std::string& document) {
  SvgContent content;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &content);
  XML_SetElementHandler(
      parser,
      [](void* user, const XML_Char* name, const XML_Char** attributes) {
        auto& svg = *static_cast<SvgContent*>(user);
        const std::string element = name;
        if (element == "svg" && svg.polylines.empty()) svg.svg_root = true;
        if (element != "polyline") return;
        std::string stroke;
        std::vector<std::pair<double, double>> points;
        for (int k = 0; attributes[k] != nullptr; k += 2) {
          const std::string key = attributes[k];
          if (key == "stroke") stroke = attributes[k + 1];
          if (key != "points") continue;
          std::string list = attributes[k + 1];
          std::replace(list.begin(), list.end(), ',', ' ');
          std::istringstream numbers(list);
          double x = 0, y = 0;
          while (numbers >> x >> y) points.emplace_back(x, y);
        }
        std::transform(stroke.begin(), stroke.end(), stroke.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        svg.polylines.emplace_back(stroke, points);
      },
      [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char* text, int length) {
    static_cast<SvgContent*>(user)->text.append(text, static_cast<std::size_t>(length));
  });
  content.well_formed = XML_Parse(parser, document.data(), static_cast<int>(document.size()),
                                  XML_TRUE) == XML_STATUS_OK;
  if (!content.well_formed) content.parse_error = XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return content;
}

std::string orbit_stroke() {
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", tarnwel_plot::kOrbitColour.red,
                tarnwel_plot::kOrbitColour.green, tarnwel_plot::kOrbitColour.blue);
  return colour;
}

// The orbit's points. PLplot hands a long line to its driver in pieces of at most 256
// points, each piece starting at the point where the one before ended; that shared point
// counts once.
std::vector<std::pair<double, double>> line_points(const SvgContent& svg,
                                                   const std::string& colour) {
  std::vector<std::pair<double, double>> points;
  for (const auto& [stroke, piece] : svg.polylines) {
    if (stroke != colour || piece.empty()) continue;
    auto start = piece.begin();
    if (!points.empty() && points.back() == piece.front()) ++start;
    points.insert(points.end(), start, piece.end());
  }
  return points;
}

std::vector<std::pair<double, double>> orbit_points(const SvgContent& svg) {
  return line_points(svg, orbit_stroke());
}

TEST_F(PlotCommand, ExampleTableSummaryAndPicture) {
  write_file(dir_ / "tarnwel.out", kExampleTable);
  write_file(dir_ / "tarnwel.in", "8 0.5 10 -20 0.01 10 3\r\n");
  const support::Outcome result = run({});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, rerun_summary("tarnwel.out", "tarnwel.in", "tarnwel.svg"));

  const SvgContent svg = parse_svg(read_file(dir_ / "tarnwel.svg"));
  ASSERT_TRUE(svg.well_formed) << svg.parse_error;
  EXPECT_TRUE(svg.svg_root);
  // With the input beside the table the orbit is drawn through every step: the 9 states
  // of steps 0 to 8, whose rows are 0, 2, 5 and 8.
  const auto orbit = orbit_points(svg);
  ASSERT_EQ(orbit.size(), 9u);
  // The points keep the steps' order and the equal scales: the row of step 2 lies 0.492 to
  // the right of and 0.687 below the first in the same units.
  const double dx = orbit[2].first - orbit[0].first;
  const double dy = orbit[2].second - orbit[0].second;  // the SVG's y axis is flipped by PLplot
  EXPECT_GT(dx, 0);
  EXPECT_NEAR(dy / dx, -0.687 / 0.492, 0.01);
  for (const char* text :
       {"4 rows", "t = 0.000 to 0.080", "r (kpc)", "z (kpc)", "t (kpc/(km/s) = 0.978 Gyr)",
        "(E-E0)/|E0|", "r = 8, z = 0.5, vr = 10, vz = -20, eps = 0.01",
        "units read from the model's constants", "from the re-integration", "surface of section",
        "vr (km/s)", "rperi = 8.0156", "Lz = 1760", "advice: the step is probably too large"}) {
    EXPECT_NE(svg.text.find(text), std::string::npos) << text;
  }
}

TEST_F(PlotCommand, StepFromTheTimesWhenNoOrAWrongInputFileIsBesideTheTable) {
  fs::create_directory(dir_ / "run");
  std::string lf_table = kExampleTable;
  lf_table.erase(std::remove(lf_table.begin(), lf_table.end(), '\r'), lf_table.end());
  write_file(dir_ / "run" / "orbit.txt", lf_table);
  // A tarnwel.in in the current folder is not beside the table and is not read.
  write_file(dir_ / "tarnwel.in", "8 0.5 10 -20 0.5 10 3\n");
  support::Outcome result = run({"run/orbit.txt", "-o", "run/orbit.svg"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            example_summary("run/orbit.txt", "0.01 (from the table's times)", "run/orbit.svg"));

  write_file(dir_ / "run" / "tarnwel.in", "8 0.5 10 -20 0.02 10 3\n");
  result = run({"--output=run/orbit.svg", "run/orbit.txt"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err,
            "tarnwel-plot: run/orbit.txt: note: the run of run/tarnwel.in does not give this "
            "table (line 1 differs from its run's row \"   0   0.000   8.000   0.500     26.537 "
            "   -37.953   1653.675  -1795.275\"); the energy error comes from the table's "
            "digits\n"
            "tarnwel-plot: run/tarnwel.in: note: its step 0.02 does not match the table's "
            "times; using 0.01 from the times\n");
  std::string expected =
      example_summary("run/orbit.txt", "0.01 (from the table's times)", "run/orbit.svg");
  expected.insert(expected.find("step "),
                  "input           run/tarnwel.in: not this table's (line 1 differs from its "
                  "run's row \"   0   0.000   8.000   0.500     26.537    -37.953   1653.675  "
                  "-1795.275\")\n");
  EXPECT_EQ(result.out, expected);
}

TEST_F(PlotCommand, LongTableGivesOneOrbitPointPerRow) {
  // 700 rows on an ellipse, more than PLplot's 256-point pieces, and two rows with
  // non-finite values that are left out with a note.
  std::string table;
  constexpr int kRows = 700;
  for (int k = 0; k < kRows; ++k) {
    const double angle = 0.02 * k;
    char row[160];
    std::snprintf(row, sizeof row, "%4d %7.3f %7.3f %7.3f %10.3f %10.3f %10.3f %10.3f\r\n", k,
                  0.01 * k, 8.0 + 2.0 * std::cos(angle), 1.5 * std::sin(3 * angle), 1.0, 2.0, 3.0,
                  4.0);
    table += row;
    if (k == 400)
      table += " 401   4.010    +NAN    -NAN       +NAN       -NAN       +NAN       -NAN\r\n";
  }
  table += " 701   7.010    +INF   0.000      0.000      0.000      0.000      0.000\r\n";
  write_file(dir_ / "tarnwel.out", table);
  const support::Outcome result = run({"-o", "long.svg"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The rows' velocities are made up, so their energy is far from constant: the warning.
  EXPECT_EQ(result.err,
            "tarnwel-plot: tarnwel.out: note: 2 row(s) with INF, NAN or a magnitude beyond "
            "1e150 left out, the first at line 402\n"
            "tarnwel-plot: tarnwel.out: warning: the energy error reaches 5.70e-01 (over 1 %): "
            "the step is too large for this orbit; try a smaller one\n");
  EXPECT_NE(result.out.find("rows            700\n"), std::string::npos) << result.out;
  const SvgContent svg = parse_svg(read_file(dir_ / "long.svg"));
  ASSERT_TRUE(svg.well_formed) << svg.parse_error;
  EXPECT_EQ(orbit_points(svg).size(), static_cast<std::size_t>(kRows));
}

TEST_F(PlotCommand, PngPicture) {
  write_file(dir_ / "tarnwel.out", kExampleTable);
  const support::Outcome result = run({"-o", "orbit.PNG"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string png = read_file(dir_ / "orbit.PNG");
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_FALSE(fs::exists(dir_ / "tarnwel.svg"));
}

TEST_F(PlotCommand, ErrorsGiveOneLineAndTheirStatus) {
  write_file(dir_ / "empty.out", "\r\n  \r\n");
  write_file(dir_ / "nan.out",
             "   0   0.000    +NAN    -NAN       +NAN       -NAN       +NAN       -NAN\r\n");
  write_file(dir_ / "bad.out", std::string(kExampleTable) + "   9   0.090  11.400\r\n");
  write_file(dir_ / "tarnwel.out", kExampleTable);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{}, 2, "tarnwel-plot: cannot read tarnwel.out: No such file or directory\n"},
      {{"missing.out"}, 2, "tarnwel-plot: cannot read missing.out: No such file or directory\n"},
      {{"."}, 2, "tarnwel-plot: cannot read .: Is a directory\n"},
      {{"empty.out"}, 2, "tarnwel-plot: empty.out: no rows (the table is empty)\n"},
      {{"nan.out"},
       2,
       "tarnwel-plot: nan.out: note: 1 row(s) with INF, NAN or a magnitude beyond 1e150 left "
       "out, the first at line 1\n"
       "tarnwel-plot: nan.out: no row with usable values\n"},
      {{"bad.out"},
       2,
       "tarnwel-plot: bad.out:5: malformed row: expected 8 numbers (i t r z vr vz ar az), "
       "found 3 fields in \"   9   0.090  11.400\"\n"},
      {{"tarnwel.out", "-o", "no/such/dir.svg"},
       2,
       "tarnwel-plot: cannot write no/such/dir.svg: No such file or directory\n"},
      {{"-x"}, 1, "tarnwel-plot: unknown option -x (see tarnwel-plot --help)\n"},
      {{"-o"}, 1, "tarnwel-plot: option -o needs a file name (see tarnwel-plot --help)\n"},
      {{"-o", "y.svg", "-o", "z.svg"},
       1,
       "tarnwel-plot: option -o given twice (see tarnwel-plot --help)\n"},
      {{"-oy.svg", "tarnwel.out", "--output=z.svg"},
       1,
       "tarnwel-plot: option -o given twice (see tarnwel-plot --help)\n"},
      {{"--output", "tarnwel.svg", "-o", "tarnwel.svg"},
       1,
       "tarnwel-plot: option -o given twice (see tarnwel-plot --help)\n"},
      {{"tarnwel.out", "b.out"}, 2, "tarnwel-plot: cannot read b.out: No such file or directory\n"},
      {{"-o", "orbit.gif"},
       1,
       "tarnwel-plot: the picture orbit.gif must end in .svg, .png or .pdf (see tarnwel-plot "
       "--help)\n"},
  };
  bool first = true;
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE("tarnwel-plot" + shown);
    if (first) fs::rename(dir_ / "tarnwel.out", dir_ / "kept.out");  // the default is missing
    const support::Outcome result = run(c.args);
    if (first) fs::rename(dir_ / "kept.out", dir_ / "tarnwel.out");
    first = false;
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(dir_ / "tarnwel.svg"));
  }
}

// The table of damaged tables and unwritable pictures: what each says, its status, and what
// it leaves in the folder.
TEST_F(PlotCommand, DamagedTablesAndPicturesThatCannotBeWritten) {
  // A run whose last row was cut in the middle of writing: the rows of "8 0.5 10 -20 0.01 12
  // 3" are 0, 2, 5, 8 and 11; the table holds the first four and half of the fifth. Its
  // input is beside it as cut.in, tarnwel's name for the input of cut.out.
  support::write_file(dir_ / "tarnwel.in", "8 0.5 10 -20 0.01 12 3\n");
  ASSERT_EQ(support::run_in(dir_, TARNWEL_BINARY).status, 0);
  const std::string full = read_file(dir_ / "tarnwel.out");
  ASSERT_EQ(support::rows(full).size(), 5u);
  const std::size_t last_row = full.rfind("\r\n", full.size() - 3) + 2;
  write_file(dir_ / "cut.out", full.substr(0, last_row + 30));
  fs::copy_file(dir_ / "tarnwel.in", dir_ / "whole.in");
  fs::rename(dir_ / "tarnwel.in", dir_ / "cut.in");
  fs::remove(dir_ / "tarnwel.out");
  // Whole last rows without their line end (CR LF, or the LF only), beside their input or
  // alone: taken, with a note.
  write_file(dir_ / "whole.out", full.substr(0, full.size() - 2));
  const std::string example = kExampleTable;
  write_file(dir_ / "whole-alone.out", example.substr(0, example.size() - 1));
  // The same cut without an input: the half row does not parse.
  write_file(dir_ / "cut-alone.out", std::string(kExampleTable) + "  11   0.110  12.");
  write_file(dir_ / "nul.out", std::string(200000, '\0'));
  write_file(dir_ / "nul-later.out", std::string(kExampleTable) + std::string(10, '\0') + "\r\n");
  write_file(dir_ / "one.out", support::rows(kExampleTable)[0] + "\r\n");
  write_file(dir_ / "old.svg", "the picture before");
  fs::create_symlink("/dev/full", dir_ / "full.svg");

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string out_has;  // a line of the summary, or "" for no summary
  };
  const Case cases[] = {
      {{"cut.out", "-o", "cut.svg"},
       0,
       "tarnwel-plot: cut.out: note: line 5 is cut short (a run stopped while writing it?); "
       "left out\n",
       "input           cut.in: r = 8, z = 0.5, vr = 10, vz = -20, eps = 0.01 (N = 12, S = 3); "
       "its run reproduces every row, but the table stops at step 8 of 12\n"},
      {{"cut-alone.out", "-o", "cut-alone.svg"},
       0,
       "tarnwel-plot: cut-alone.out: note: line 5 is cut short (a run stopped while writing "
       "it?); left out\n",
       "rows            4\n"},
      {{"whole.out", "-o", "whole.svg"},
       0,
       "tarnwel-plot: whole.out: note: line 5, the last, has no line end (a table cut, or "
       "still being written?); its row is whole and taken\n",
       "input           whole.in: r = 8, z = 0.5, vr = 10, vz = -20, eps = 0.01 (N = 12, S = 3); "
       "its run reproduces every row\n"},
      {{"whole-alone.out", "-o", "whole-alone.svg"},
       0,
       "tarnwel-plot: whole-alone.out: note: line 4, the last, has no line end (a table cut, or "
       "still being written?); its row is whole and taken\n",
       "rows            4\n"},
      {{"cut.out", "-o", "/dev/full"},
       2,
       "tarnwel-plot: cut.out: note: line 5 is cut short (a run stopped while writing it?); "
       "left out\n"
       "tarnwel-plot: cannot write /dev/full: No space left on device\n",
       ""},
      {{"nul.out"},
       2,
       "tarnwel-plot: nul.out:1: NUL bytes, not a table (tarnwel writes text rows)\n",
       ""},
      {{"nul-later.out"},
       2,
       "tarnwel-plot: nul-later.out:5: NUL bytes, not a table (tarnwel writes text rows)\n",
       ""},
      {{"/dev/zero"},
       2,
       "tarnwel-plot: /dev/zero:1: NUL bytes, not a table (tarnwel writes text rows)\n",
       ""},
      {{"one.out"},
       2,
       "tarnwel-plot: one.out: one row only, nothing to draw (a picture needs two rows)\n",
       ""},
      {{"cut.out", "-o", "full.svg"},
       2,
       "tarnwel-plot: cut.out: note: line 5 is cut short (a run stopped while writing it?); "
       "left out\n"
       "tarnwel-plot: cannot write full.svg: No space left on device\n",
       ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE("tarnwel-plot" + shown);
    // A table that grows without end must be refused in bounded memory (not checkable under
    // AddressSanitizer or ThreadSanitizer, whose shadow memory alone is larger than any such
    // limit).
    const support::Outcome result =
        run_limited(c.args, RLIMIT_AS, kSanitized ? RLIM_INFINITY : rlim_t{1} << 30);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    if (c.out_has.empty()) {
      EXPECT_EQ(result.out, "");
    } else {
      EXPECT_NE(result.out.find(c.out_has), std::string::npos) << result.out;
    }
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "full.svg"));
  EXPECT_TRUE(fs::exists(dir_ / "cut.svg"));

  // Under a file-size limit the picture cannot be written whole: the old one stays as it was,
  // and nothing else is left behind.
  const support::Outcome limited = run_limited({"cut.out", "-o", "old.svg"}, RLIMIT_FSIZE, 20000);
  EXPECT_EQ(limited.status, 2);
  EXPECT_EQ(limited.err,
            "tarnwel-plot: cut.out: note: line 5 is cut short (a run stopped while writing it?); "
            "left out\n"
            "tarnwel-plot: cannot write old.svg: File too large\n");
  EXPECT_EQ(limited.out, "");
  EXPECT_EQ(read_file(dir_ / "old.svg"), "the picture before");
  const std::vector<std::string> expected_names = {
      "cut-alone.out",   "cut-alone.svg",   "cut.in",   "cut.out",   "cut.svg",
      "full.svg",        "nul-later.out",   "nul.out",  "old.svg",   "one.out",
      "whole-alone.out", "whole-alone.svg", "whole.in", "whole.out", "whole.svg"};
  EXPECT_EQ(names(), expected_names);
}

// The curve r(t) of a table of many rows against its rows, pixel column by pixel column: the
// line through the kept points reaches the same least and largest r in each pixel column as
// the line through every row. The table's times put 20 rows in each of the panel's 567
// pixel columns, away from the columns' edges, so that each row's column is certain; a pixel
// is 0.37 units of time, so that no column of powers of 2 could fit into it by chance.
TEST_F(PlotCommand, ReducedCurveHasEveryPixelColumnsExtremes) {
  constexpr int kPixels = tarnwel_plot::kTimePanelPixels;
  constexpr double kPixelTime = 0.37;
  std::string table;
  std::vector<std::pair<double, double>> rows;  // t, r
  support::XorShift next{88172645463325252ull};
  auto add_row = [&](double t) {
    const double r = 10 + 2 * std::sin(t / 7) + static_cast<double>(next() % 1000) * 1e-3;
    char line[160];
    std::snprintf(line, sizeof line, "%4zu %7.3f %7.3f %7.3f %10.3f %10.3f %10.3f %10.3f\r\n",
                  rows.size(), t, r, 0.5 * std::cos(t), 1.0, 2.0, 3.0, 4.0);
    table += line;
    rows.emplace_back(std::round(t * 1000) / 1000, std::round(r * 1000) / 1000);
  };
  add_row(0);
  for (int c = 0; c < kPixels; ++c)
    for (int j = 0; j < 16; ++j) add_row((c + 0.1 + 0.8 / 15 * j) * kPixelTime);
  add_row(kPixels * kPixelTime);
  write_file(dir_ / "many.out", table);
  const support::Outcome result = run({"many.out", "-o", "many.svg"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto kept = line_points(parse_svg(read_file(dir_ / "many.svg")), "#c0392b");
  ASSERT_GT(kept.size(), 2u * kPixels);
  // At most the first, least, largest and last point of each of the columns of a pixel.
  EXPECT_LE(kept.size(), 4u * tarnwel_plot::kColumnsPerPixel * (kPixels + 1));
  // The SVG's place of a row: linear in t and r, fixed by the first and last row (x) and the
  // least and largest r (y), which are all kept.
  const double x0 = kept.front().first, px = (kept.back().first - x0) / kPixels;
  EXPECT_NEAR(px, 1.0, 0.01);  // the panel is kPixels wide
  double r_low = rows[0].second, r_high = rows[0].second, y_low = kept[0].second,
         y_high = kept[0].second;
  for (const auto& row : rows)
    r_low = std::min(r_low, row.second), r_high = std::max(r_high, row.second);
  for (const auto& p : kept) y_low = std::min(y_low, p.second), y_high = std::max(y_high, p.second);
  const double scale = (y_high - y_low) / (r_high - r_low);
  struct Column {
    double low = 1e300, high = -1e300;
  };
  std::vector<Column> full(kPixels + 1), reduced(kPixels + 1);
  for (const auto& [t, r] : rows) {
    Column& c = full[static_cast<std::size_t>(std::floor(t / kPixelTime))];
    c.low = std::min(c.low, y_low + (r - r_low) * scale);
    c.high = std::max(c.high, y_low + (r - r_low) * scale);
  }
  for (const auto& [x, y] : kept) {
    Column& c = reduced[static_cast<std::size_t>(std::floor((x - x0) / px))];
    c.low = std::min(c.low, y);
    c.high = std::max(c.high, y);
  }
  for (int c = 0; c <= kPixels; ++c) {
    SCOPED_TRACE("pixel column " + std::to_string(c));
    EXPECT_NEAR(reduced[c].low, full[c].low, 0.05);
    EXPECT_NEAR(reduced[c].high, full[c].high, 0.05);
  }
}

// A summary that cannot be written is an error too; the picture, written first, stays.
TEST_F(PlotCommand, SummaryOnAFullDevice) {
  write_file(dir_ / "tarnwel.out", kExampleTable);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir_.c_str()) != 0) ::_exit(120);
    const int full = ::open("/dev/full", O_WRONLY);
    const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(full, 1);
    ::dup2(err, 2);
    ::execl(TARNWEL_PLOT_BINARY, TARNWEL_PLOT_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 2);
  EXPECT_EQ(read_file(dir_ / ".stderr"),
            "tarnwel-plot: cannot write the summary to standard output: No space left on "
            "device\n");
  EXPECT_TRUE(parse_svg(read_file(dir_ / "tarnwel.svg")).well_formed);
}

// Several tables in one picture: a step study, eps = 0.01 against 0.001 from the same start.
TEST_F(PlotCommand, SeveralTablesInOnePicture) {
  for (const char* name : {"coarse", "fine"}) {
    fs::create_directory(dir_ / name);
    write_file(dir_ / name / "tarnwel.in",
               std::string("8 0.5 10 -20 ") +
                   (name == std::string("coarse") ? "0.01 2000 2" : "0.001 20000 20") + "\n");
    ASSERT_EQ(support::run_in(dir_ / name, TARNWEL_BINARY).status, 0);
  }
  const support::Outcome result =
      run({"coarse/tarnwel.out", "fine/tarnwel.out", "-o", "study.svg"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Each table's figures, and the coarse step's advice; its error is under 1 %, no warning.
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("table           coarse/tarnwel.out\n"), std::string::npos);
  EXPECT_NE(result.out.find("\ntable           fine/tarnwel.out\n"), std::string::npos);
  EXPECT_NE(result.out.find("advice          the step is probably too large: the energy error "
                            "exceeds 1e-3"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("advice          fine"), std::string::npos) << result.out;
  const SvgContent svg = parse_svg(read_file(dir_ / "study.svg"));
  ASSERT_TRUE(svg.well_formed) << svg.parse_error;
  for (const char* text : {"r = 8, z = 0.5, vr = 10, vz = -20; 2 tables",
                           "coarse/tarnwel.out: eps = 0.01", "fine/tarnwel.out: eps = 0.001"}) {
    EXPECT_NE(svg.text.find(text), std::string::npos) << text;
  }
}

// A run with too large a step says so on the error output too, and still draws.
TEST_F(PlotCommand, AnEnergyErrorOverOnePercentIsReported) {
  write_file(dir_ / "tarnwel.in", "8 0.5 10 -20 0.1 200 1\n");
  ASSERT_EQ(support::run_in(dir_, TARNWEL_BINARY).status, 0);
  const support::Outcome result = run({});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find("tarnwel-plot: tarnwel.out: warning: the energy error reaches "),
            std::string::npos)
      << result.err;
  EXPECT_NE(
      result.err.find("(over 1 %): the step is too large for this orbit; try a smaller one\n"),
      std::string::npos)
      << result.err;
  EXPECT_TRUE(fs::exists(dir_ / "tarnwel.svg"));
}

TEST_F(PlotCommand, HelpAndVersion) {
  for (const char* flag : {"-h", "--help"}) {
    const support::Outcome help = run({flag});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tarnwel-plot [OPTION...] [TABLE...]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit status: 0 done; 1 bad usage; 2 "), std::string::npos);
    EXPECT_EQ(help.err, "");
  }
  const support::Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("tarnwel-plot ", 0), 0u);
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version.out.at(13)))) << version.out;
  EXPECT_EQ(version.out.back(), '\n');
}

// The usage and the version are what was asked for: on a full device they fail, status 2.
TEST_F(PlotCommand, HelpAndVersionThatCannotBeWrittenFail) {
  for (const char* flag : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(flag);
    const std::string script = std::string(TARNWEL_PLOT_BINARY) + " " + flag + " > /dev/full 2> " +
                               (dir_ / "err").string();
    const int status = std::system(script.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(read_file(dir_ / "err"),
              "tarnwel-plot: cannot write standard output: No space left on device\n");
  }
}

// What the input beside a table says when it gives no run or a run that is not the table's:
// a note (status 0, the energy from the table's digits), with the reason as tarnwel would
// give it, and for an input tarnwel stops on, its stop, not a row it never writes.
TEST_F(PlotCommand, NotesOnTheInputBesideTheTable) {
  const std::string reading_fault = "Floating point error: Overflow.";
  struct Case {
    const char* input;  // nullptr: a folder named tarnwel.in
    std::string why;
    bool gives_a_run;
    const char* tarnwel_stop;  // the first line of tarnwel's own stop, if it stops
  };
  const Case cases[] = {
      {"8,0.5 10 -20 0.01 10 3",
       "tarnwel.in: read 1 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 2, "
       "at ','",
       false, nullptr},
      {nullptr, "cannot read tarnwel.in: Is a directory", false, nullptr},
      {"0 0.5 10 -20 0.01 10 3",
       "it stops at the start, before any row: Floating point error: Divide by 0.", true,
       "Floating point error: Divide by 0."},
      {"2e4932 0.5 10 -20 0.01 10 3", "tarnwel stops while reading it: " + reading_fault, false,
       "Floating point error: Overflow."},
      // The fault that comes first where the field's operations trap, as tarnwel's run has it:
      // infinity minus infinity before any division.
      {"0 +INF 0 0 0.01 5 1",
       "it stops at the start, before any row: Floating point error: Domain.", true,
       "Floating point error: Domain."},
  };
  write_file(dir_ / "tarnwel.out", kExampleTable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input == nullptr ? "a folder" : c.input);
    fs::remove_all(dir_ / "tarnwel.in");
    if (c.input == nullptr) {
      fs::create_directory(dir_ / "tarnwel.in");
    } else {
      write_file(dir_ / "tarnwel.in", c.input);
      // tarnwel itself on that input, in a folder of its own.
      support::ScopedTempDir alone;
      write_file(alone.path() / "tarnwel.in", c.input);
      const support::Outcome own = support::run_in(alone.path(), TARNWEL_BINARY);
      if (c.tarnwel_stop != nullptr) {
        EXPECT_EQ(own.status, 3);
        // The stop's first line, after the reader's warnings (+INF is no finite number).
        std::string stop = own.err;
        while (stop.starts_with("tarnwel: warning:")) stop.erase(0, stop.find('\n') + 1);
        EXPECT_EQ(stop.substr(0, stop.find('\r')), c.tarnwel_stop);
        EXPECT_EQ(read_file(alone.path() / "tarnwel.out"), "");
      }
    }
    const support::Outcome result = run({});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string note = c.gives_a_run
                                 ? "note: the run of tarnwel.in does not give this table ("
                                 : "note: tarnwel.in beside it gives no run (";
    EXPECT_EQ(result.err, "tarnwel-plot: tarnwel.out: " + note + c.why +
                              "); the energy error comes from the table's digits\n");
    EXPECT_NE(result.out.find("\ninput           tarnwel.in: not this table's (" + c.why + ")\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("INF"), std::string::npos) << result.out;
  }

  // A run that stops on a fault in a later step gives no row from there on.
  fs::remove_all(dir_ / "tarnwel.in");
  write_file(dir_ / "tarnwel.in", "8 0.5 10 1e4000 0.01 10 1");
  ASSERT_EQ(support::run_in(dir_, TARNWEL_BINARY).status, 3);
  const std::string first_row = read_file(dir_ / "tarnwel.out");
  ASSERT_EQ(std::count(first_row.begin(), first_row.end(), '\n'), 1) << first_row;
  const std::string example = kExampleTable;
  write_file(dir_ / "tarnwel.out", first_row + example.substr(example.find('\n') + 1));
  const support::Outcome later = run({});
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_NE(later.err.find("note: the run of tarnwel.in does not give this table (line 2 is a "
                           "row its run never writes: it stops in step 1 of 10, Floating point "
                           "error: Overflow.)"),
            std::string::npos)
      << later.err;

  // S = 0 stops tarnwel in step 2, on its remainder: the run has the first row only.
  write_file(dir_ / "tarnwel.out", kExampleTable);
  write_file(dir_ / "tarnwel.in", "8 0.5 10 -20 0.01 10 0");
  const support::Outcome divide = run({});
  EXPECT_EQ(divide.status, 0) << divide.err;
  EXPECT_NE(divide.err.find("note: the run of tarnwel.in does not give this table (line 2 is a "
                            "row its run never writes: it stops in step 2 of 10, Divide error "
                            "(S = 0: a row interval of 0))"),
            std::string::npos)
      << divide.err;

  // A table without rows: that error alone, not a note on the input first.
  write_file(dir_ / "tarnwel.in", support::kExampleInput);
  write_file(dir_ / "empty.out", "");
  const support::Outcome empty = run({"empty.out"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err, "tarnwel-plot: empty.out: no rows (the table is empty)\n");
}

}  // namespace

namespace {

// The summaries for scripts: a CSV header and one line per table, or a JSON array of one
// object per table and line, without a picture; a table that cannot be read is its line
// with the error, the others go on, and the status says that one failed.
TEST_F(PlotCommand, SummariesForScriptsWithoutAPicture) {
  write_file(dir_ / "a.out", kExampleTable);
  write_file(dir_ / "a.in", support::kExampleInput);
  write_file(dir_ / "b.out", "junk\r\n");
  write_file(dir_ / "c.out", support::rows(kExampleTable)[0] + "\r\n");  // one row: no picture
  const std::string header =
      "table,error,rows,first_index,last_index,t_first,t_last,source,input,r0,z0,vr0,vz0,eps,N,"
      "S,eps_source,run_end,run_end_step,model_lz,model_mass,model_a,model_h,energy,energy_t,"
      "Lz,bound,rperi,rap,e,Rmin,Rmax,zmax,Tr,Tz,Omega_r,Omega_z,Omega_phi,Omega_z_over_Omega_r,"
      "freq_drift,regular,turn_floor,pericentres,z_crossings,table_r_min,table_r_max,"
      "table_abs_z_max,dE_max,dE_max_t,dE_drift,print_floor,advice,section_points,"
      "section_sparse,notes\n";
  const std::string a_line =
      "a.out,,4,0,8,0,0.08,reintegration,a.in,8,0.5,10,-20,0.01,10,3,input,complete,,1760,"
      "387200,3.3,0.325,-19063.4498547,0,1760,1,8.01560977094,11.3245620084,0.171092184457,8,"
      "11.323116907,0.703421037555,,,,,20.4083507714,,,,0,0,0,8,11.323116907,0.701412930406,"
      "-0.00285480559519,0.02,"
      "1.56850238331e-06,,step_too_large,0,0,\n";
  const std::string b_error =
      "b.out:1: malformed row: expected 8 numbers (i t r z vr vz ar az), found 1 fields in "
      "\"junk\"";
  const support::Outcome csv = run({"--summary=csv", "--no-picture", "a.out", "b.out", "c.out"});
  EXPECT_EQ(csv.status, 2);
  EXPECT_EQ(csv.err, "tarnwel-plot: " + b_error + "\n");
  std::vector<std::string> lines;
  std::istringstream csv_lines(csv.out);
  for (std::string line; std::getline(csv_lines, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << csv.out;
  EXPECT_EQ(lines[0] + "\n", header);
  EXPECT_EQ(lines[1] + "\n", a_line);
  // The error quoted as CSV quotes it, every other column empty.
  EXPECT_EQ(lines[2],
            "b.out,\"b.out:1: malformed row: expected 8 numbers (i t r z vr vz ar az), "
            "found 1 fields in \"\"junk\"\"\"" +
                std::string(53, ','));
  EXPECT_EQ(lines[3].substr(0, 31), "c.out,,1,0,0,0,0,digits,,,,,,0,") << lines[3];
  const auto commas = [](const std::string& line) {
    return std::count(line.begin(), line.end(), ',');
  };
  EXPECT_EQ(commas(lines[3]), commas(header));
  EXPECT_EQ(names(), (std::vector<std::string>{"a.in", "a.out", "b.out", "c.out"}));

  const support::Outcome json = run({"--no-picture", "--summary", "json", "a.out"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "[\n"
            "{\"table\": \"a.out\", \"error\": null, \"rows\": 4, \"first_index\": 0, "
            "\"last_index\": 8, \"t_first\": 0, \"t_last\": 0.08, \"source\": \"reintegration\", "
            "\"input\": \"a.in\", \"r0\": 8, \"z0\": 0.5, \"vr0\": 10, \"vz0\": -20, \"eps\": "
            "0.01, \"N\": 10, \"S\": 3, \"eps_source\": \"input\", \"run_end\": \"complete\", "
            "\"run_end_step\": null, \"model_lz\": 1760, \"model_mass\": 387200, \"model_a\": "
            "3.3, \"model_h\": 0.325, \"energy\": -19063.4498547, \"energy_t\": 0, \"Lz\": 1760, "
            "\"bound\": 1, \"rperi\": "
            "8.01560977094, \"rap\": 11.3245620084, \"e\": 0.171092184457, \"Rmin\": 8, \"Rmax\": "
            "11.323116907, \"zmax\": 0.703421037555, \"Tr\": null, \"Tz\": null, \"Omega_r\": "
            "null, \"Omega_z\": null, \"Omega_phi\": 20.4083507714, \"Omega_z_over_Omega_r\": "
            "null, \"freq_drift\": null, \"regular\": null, \"turn_floor\": 0, \"pericentres\": "
            "0, \"z_crossings\": 0, \"table_r_min\": 8, \"table_r_max\": 11.323116907, "
            "\"table_abs_z_max\": 0.701412930406, \"dE_max\": -0.00285480559519, \"dE_max_t\": "
            "0.02, \"dE_drift\": 1.56850238331e-06, \"print_floor\": null, \"advice\": "
            "\"step_too_large\", \"section_points\": 0, \"section_sparse\": 0, \"notes\": \"\"}\n"
            "]\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.in", "a.out", "b.out", "c.out"}));

  // With a picture the summary's format is the same, and the picture is written.
  const support::Outcome with_picture = run({"--summary=csv", "a.out"});
  EXPECT_EQ(with_picture.status, 0) << with_picture.err;
  EXPECT_EQ(with_picture.out, header + a_line);
  EXPECT_TRUE(fs::exists(dir_ / "a.svg"));

  expect_refused({
      {{"--summary=xml"}, "unknown summary format xml (text, json or csv)"},
      {{"--no-picture", "-o", "x.svg"}, "-o and --no-picture: choose one"},
  });
}

}  // namespace

namespace {

// One column of a summary in CSV (header and one line), by its name.
std::string csv_column(const std::string& csv, const std::string& name) {
  std::istringstream lines(csv);
  std::string header, values;
  std::getline(lines, header);
  std::getline(lines, values);
  auto split = [](const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (char c : line) {
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    fields.push_back(field);
    return fields;
  };
  const std::vector<std::string> names = split(header), fields = split(values);
  for (std::size_t k = 0; k < names.size() && k < fields.size(); ++k)
    if (names[k] == name) return fields[k];
  ADD_FAILURE() << "no column " << name << " in " << csv;
  return "";
}

double csv_number(const std::string& csv, const std::string& name) {
  const std::string text = csv_column(csv, name);
  return text.empty() ? std::nan("") : std::stod(text);
}

// Tables read as an astronomer meets them: alone or beside their input, dense or sparse,
// cut, unbound, ended early, through a pipe. Each case runs tarnwel on its input, changes
// the folder as the case says, and checks the summary's columns and notes.
TEST_F(PlotCommand, FiguresOfTablesAloneAndBesideTheirInput) {
  struct Case {
    const char* name;
    const char* input;
    bool input_beside;
    std::function<void(const fs::path&)> change;                   // after tarnwel's run, if any
    std::vector<std::pair<const char*, std::string>> columns;      // exact text
    std::vector<std::tuple<const char*, double, double>> numbers;  // value, tolerance
    std::vector<std::string> notes;                                // in the error output
  };
  auto cut_bytes = [](std::size_t bytes) {
    return [bytes](const fs::path& dir) {
      const std::string table = read_file(dir / "tarnwel.out");
      write_file(dir / "tarnwel.out", table.substr(0, table.size() - bytes));
    };
  };
  const Case cases[] = {
      // Dense rows: three decimals of r hold still for many rows near every turn; the
      // plateaus are not pericentres. The leapfrog's own Tr is 0.33083.
      {"dense rows, Tr from the digits",
       "8 0.5 10 -20 0.0001 100000 1",
       false,
       nullptr,
       {{"source", "digits"}, {"pericentres", "30"}},
       {{"Tr", 0.33083, 5e-4}, {"Tz", 0.16064, 5e-4}},
       {}},
      // The rounding of the digits is larger than the step's error: they cannot tell.
      {"halo orbit, its digits cannot tell",
       "8 0 -190 20 0.0001 600000 200",
       false,
       nullptr,
       {{"advice", "digits_cannot_tell"}},
       {{"dE_max", -3.71e-3, 1e-4}},
       {}},
      {"halo orbit with its input",
       "8 0 -190 20 0.0001 600000 200",
       true,
       nullptr,
       {{"advice", "fine"}, {"source", "reintegration"}},
       {{"dE_max", 9.148e-5, 1e-7}},
       {}},
      // The last line cut inside its last field still parses; it is a cut row.
      {"a last row cut in its last field, alone",
       "8 0.5 10 -20 0.01 10 3",
       false,
       cut_bytes(8),
       {{"rows", "3"}, {"last_index", "5"}},
       {},
       {"tarnwel-plot: tarnwel.out: note: line 4 is cut short (a run stopped while writing it?); "
        "left out\n"}},
      {"a last row cut in its last field, beside its input",
       "8 0.5 10 -20 0.01 10 3",
       true,
       cut_bytes(8),
       {{"rows", "3"}, {"source", "reintegration"}, {"run_end", "table_ends_early"}},
       {},
       {"note: line 4 is cut short"}},
      {"unbound",
       "8 0.5 -2500 300 0.0001 2000 10",
       true,
       nullptr,
       {{"bound", "0"}, {"rap", ""}, {"e", ""}, {"Tr", ""}},
       {},
       {"note: E = 3150686.5501 >= 0: the orbit is unbound, the star escapes; rap, e and the "
        "radial period are not defined\n"}},
      {"leaves to r = 3134",
       "8 0 150 250 0.001 20000 10",
       true,
       nullptr,
       {{"bound", "0"}},
       {{"Rmax", 3133.79, 0.01}},
       {"the orbit is unbound"}},
      // A table of 20000 steps beside an input of 40000.
      {"the table ends before its input's run",
       "8 0.5 10 -20 0.001 20000 1",
       true,
       [](const fs::path& dir) { write_file(dir / "tarnwel.in", "8 0.5 10 -20 0.001 40000 1\n"); },
       {{"run_end", "table_ends_early"}, {"last_index", "19999"}, {"N", "40000"}},
       {},
       {"tarnwel-plot: tarnwel.out: note: the table stops at step 19999 of its input's N = "
        "40000: its run writes further rows (a run that was stopped, or a table cut short)\n"}},
      {"a run that stops on a fault",
       "8 0 1e150 0 1 20000 1",
       true,
       nullptr,
       {{"run_end", "fault"}, {"run_end_step", "13408"}},
       {{"Rmax", 1e150, 1e140}},
       {"note: its input's run stops in step 13408 of its input's N = 20000, after the table's "
        "last row: Floating point error: Overflow.\n"}},
      // galpy's rperi, rap and e are of the spherical radius: 7.6355 and 0.8568 there.
      {"spherical and cylindrical radii",
       "8 0 60 170 0.0001 200000 100",
       true,
       nullptr,
       {},
       {{"rperi", 7.6355, 1e-4}, {"e", 0.8568, 1e-4}, {"Rmin", 6.7099, 1e-4}},
       {}},
      // Rows 0.05 apart, three to a vertical period: the section is a scatter.
      {"a section from sparse rows",
       "8 0.5 10 -20 0.001 20000 50",
       false,
       nullptr,
       {{"section_sparse", "1"}},
       {},
       {"note: the surface of section comes from rows 0.05 apart, 3.2 to a vertical period: "
        "too far apart to place the crossings of z = 0 (put the input beside the table, or "
        "write rows more often)\n"}},
      {"a section from dense rows",
       "8 0.5 10 -20 0.001 20000 2",
       false,
       nullptr,
       {{"section_sparse", "0"}},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScopedTempDir folder;
    write_file(folder.path() / "tarnwel.in", std::string(c.input) + "\n");
    support::run_in(folder.path(), TARNWEL_BINARY);
    if (c.change) c.change(folder.path());
    if (!c.input_beside) fs::remove(folder.path() / "tarnwel.in");
    support::Options options;
    options.args = {"--summary=csv", "--no-picture"};
    const support::Outcome result = support::run_in(folder.path(), TARNWEL_PLOT_BINARY, options);
    EXPECT_EQ(result.status, 0) << result.err;
    for (const auto& [column, text] : c.columns)
      EXPECT_EQ(csv_column(result.out, column), text) << column;
    for (const auto& [column, value, tolerance] : c.numbers)
      EXPECT_NEAR(csv_number(result.out, column), value, tolerance) << column;
    for (const std::string& note : c.notes)
      EXPECT_NE(result.err.find(note), std::string::npos) << result.err;
    if (c.notes.empty()) {
      EXPECT_EQ(result.err, "");
    }
  }
}

// Standard input as "-" (and a pipe by any name) is read as a file is: the step from the
// first and the last row, not from the first two printed times (0.000 and 0.000 here).
TEST_F(PlotCommand, StandardInputIsReadAsAFileIs) {
  write_file(dir_ / "tarnwel.in", "8 0.5 10 -20 0.0001 1000 1\n");
  ASSERT_EQ(support::run_in(dir_, TARNWEL_BINARY).status, 0);
  fs::rename(dir_ / "tarnwel.in", dir_ / "kept.in");
  const support::Outcome file = run({"--summary=csv", "--no-picture"});
  ASSERT_EQ(file.status, 0) << file.err;
  EXPECT_NEAR(csv_number(file.out, "eps"), 1e-4, 1e-6);  // 0.100 / 999 from the printed times
  for (const char* name : {"-", "/dev/stdin"}) {
    SCOPED_TRACE(name);
    const std::string script = "cd " + dir_.string() + " && cat tarnwel.out | " +
                               TARNWEL_PLOT_BINARY + " --summary=csv --no-picture " + name +
                               " > .out 2> .err";
    const int status = std::system(script.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir_ / ".err");
    const std::string piped = read_file(dir_ / ".out");
    for (const char* column : {"eps", "eps_source", "energy", "dE_max", "Tr", "rperi", "advice"})
      EXPECT_EQ(csv_column(piped, column), csv_column(file.out, column)) << column;
    EXPECT_EQ(csv_column(piped, "table"), name);
  }
  // Without a picture's name, the picture of standard input is tarnwel.svg.
  const std::string script =
      "cd " + dir_.string() + " && " + TARNWEL_PLOT_BINARY + " - < tarnwel.out > .out 2> .err";
  EXPECT_EQ(std::system(script.c_str()), 0) << read_file(dir_ / ".err");
  EXPECT_TRUE(fs::exists(dir_ / "tarnwel.svg"));
}

// The text summary: E at the first row's time, huge figures in exponent form, no -0.000.
TEST_F(PlotCommand, TextSummaryOfFiguresThatAreNotAtTheirUsual) {
  write_file(dir_ / "tarnwel.in", "8 0.5 10 -20 0.001 20000 1\n");
  ASSERT_EQ(support::run_in(dir_, TARNWEL_BINARY).status, 0);
  fs::remove(dir_ / "tarnwel.in");
  const std::string table = read_file(dir_ / "tarnwel.out");
  std::size_t from = 0;
  for (int k = 0; k < 10019; ++k) from = table.find('\n', from) + 1;
  write_file(dir_ / "late.out", table.substr(from));
  support::Outcome result = run({"late.out", "--no-picture"});
  EXPECT_NE(result.out.find("(per unit mass, at t = 10.019, from the first row)"),
            std::string::npos)
      << result.out;

  write_file(dir_ / "tarnwel.in", "8 0 10 0 0.001 1000 10\n");  // in the plane: z = 0
  ASSERT_EQ(support::run_in(dir_, TARNWEL_BINARY).status, 0);
  result = run({"--no-picture"});
  EXPECT_NE(result.out.find("|z|             max 0.000\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("-0.000"), std::string::npos) << result.out;

  write_file(dir_ / "tarnwel.in", "8 0 1e150 0 1 20000 1\n");
  EXPECT_EQ(support::run_in(dir_, TARNWEL_BINARY).status, 3);
  result = run({"--no-picture"});
  EXPECT_NE(result.out.find("r               min 8.000, max 1.0000e+150\n"), std::string::npos)
      << result.out;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 200u) << line;
}

}  // namespace

namespace {

// tarnwel names the table of an input "orbit" orbit.out, as it does for orbit.in: that
// input is the table's, and its run gives the figures.
TEST_F(PlotCommand, AnInputWithoutItsExtensionIsTheTablesInput) {
  write_file(dir_ / "orbit", support::kExampleInput);
  support::Options tarnwel;
  tarnwel.args = {"orbit"};
  ASSERT_EQ(support::run_in(dir_, TARNWEL_BINARY, tarnwel).status, 0);
  const support::Outcome result = run({"--summary=csv", "--no-picture", "orbit.out"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(csv_column(result.out, "input"), "orbit");
  EXPECT_EQ(csv_column(result.out, "source"), "reintegration");
  EXPECT_NEAR(csv_number(result.out, "dE_drift"), 1.5685e-6, 1e-9);
  // orbit.in, where there is one, comes first; a folder named like the table is no input.
  write_file(dir_ / "orbit.in", "8 0.5 10 -20 0.02 10 3\n");
  EXPECT_EQ(csv_column(run({"--summary=csv", "--no-picture", "orbit.out"}).out, "input"),
            "orbit.in");
  fs::create_directory(dir_ / "run");
  fs::copy_file(dir_ / "orbit.out", dir_ / "run.out");
  EXPECT_EQ(csv_column(run({"--summary=csv", "--no-picture", "run.out"}).out, "input"), "");
}

}  // namespace

namespace {

// The model's options, as tarnwel takes them: the energies are taken in that model (here
// checked against E written out from the formula, tests/tools' way), and the input's run
// too, so that a table of the model's own is not that run's.
TEST_F(PlotCommand, TheModelsOptions) {
  write_file(dir_ / "tarnwel.out", kExampleTable);
  struct Case {
    std::vector<std::string> args;
    double E;
    std::vector<std::pair<const char*, const char*>> columns;
  };
  const Case cases[] = {
      {{"--lz", "500"},
       -41310.336104574584,
       {{"model_lz", "500"}, {"Lz", "500"}, {"model_mass", "387200"}}},
      {{"--lz=0", "--mass=100000", "--a", "2", "--h", "0.5"},
       -11590.47401169328,
       {{"model_lz", "0"}, {"model_mass", "100000"}, {"model_a", "2"}, {"model_h", "0.5"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--summary=csv", "--no-picture"});
    const support::Outcome result = run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NEAR(csv_number(result.out, "energy"), c.E, 1e-7);
    for (const auto& [column, text] : c.columns) EXPECT_EQ(csv_column(result.out, column), text);
  }
  // A run of tarnwel in a model is the run of tarnwel-plot in the same model.
  write_file(dir_ / "orbit.in", "8 0.5 10 -20 0.001 2000 20\n");
  support::Options tarnwel;
  tarnwel.args = {"--lz", "500", "--mass", "300000", "orbit.in"};
  ASSERT_EQ(support::run_in(dir_, TARNWEL_BINARY, tarnwel).status, 0);
  const support::Outcome same =
      run({"--summary=csv", "--no-picture", "--lz", "500", "--mass=300000", "orbit.out"});
  EXPECT_EQ(csv_column(same.out, "source"), "reintegration") << same.err;
  EXPECT_EQ(csv_column(run({"--summary=csv", "--no-picture", "orbit.out"}).out, "source"),
            "digits");
  // With the example's input beside it, the run in another model gives other rows.
  write_file(dir_ / "tarnwel.in", support::kExampleInput);
  EXPECT_EQ(csv_column(run({"--summary=csv", "--no-picture"}).out, "source"), "reintegration");
  const support::Outcome other = run({"--summary=csv", "--no-picture", "--lz", "500"});
  EXPECT_EQ(csv_column(other.out, "source"), "digits");
  EXPECT_NE(other.err.find("(line 1 differs from its run's row"), std::string::npos) << other.err;
  // The hint at the model's options: for the table of another model, not for another input.
  const std::string hint =
      "; its accelerations are another model's: was it made with --lz, "
      "--mass, --a or --h, not given here?\n";
  EXPECT_NE(other.err.find(hint), std::string::npos) << other.err;
  write_file(dir_ / "orbit.in", "8 0.5 10 -20 0.002 2000 20\n");
  const support::Outcome input =
      run({"--summary=csv", "--no-picture", "--lz", "500", "--mass=300000", "orbit.out"});
  EXPECT_NE(input.err.find("does not give this table"), std::string::npos) << input.err;
  EXPECT_EQ(input.err.find(hint), std::string::npos) << input.err;
  const support::Outcome missing = run({"--summary=csv", "--no-picture", "orbit.out"});
  EXPECT_NE(missing.err.find(hint), std::string::npos) << missing.err;
  const support::Outcome text = run({"--no-picture", "--lz", "500"});
  EXPECT_NE(text.out.find("ang. momentum   Lz = 500 kpc km/s (from the options)\n"),
            std::string::npos)
      << text.out;

  expect_refused({
      {{"--lz", "x"}, "option --lz needs a number, not 'x'"},
      {{"--lz=inf"}, "option --lz needs a finite number, not 'inf'"},
      {{"--mass", "-1"}, "option --mass needs a number of at least 0, not '-1'"},
      {{"--h", "0"}, "option --h needs a number greater than 0, not '0'"},
      {{"--a"}, "option --a needs a number"},
  });
}

}  // namespace

namespace {

// The picture's formats and its text: PDF through cairo; X.svg for X.out by default; tick
// labels in full, never PLplot's "(x10^n)" beside an axis label; a step study's errors on a
// log axis labelled by decades.
TEST_F(PlotCommand, PictureFormatsAndAxes) {
  write_file(dir_ / "orbit.out", kExampleTable);
  support::Outcome result = run({"orbit.out", "-o", "orbit.pdf", "--summary=csv"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(dir_ / "orbit.pdf").substr(0, 5), "%PDF-");
  result = run({"orbit.out", "--summary=csv"});
  ASSERT_EQ(result.status, 0) << result.err;
  const SvgContent svg = parse_svg(read_file(dir_ / "orbit.svg"));
  ASSERT_TRUE(svg.well_formed) << svg.parse_error;
  EXPECT_EQ(svg.text.find("x10"), std::string::npos) << svg.text;
  EXPECT_NE(svg.text.find("-0.002"), std::string::npos) << svg.text;  // an energy tick

  for (const char* name : {"coarse", "fine"}) {
    fs::create_directory(dir_ / name);
    write_file(dir_ / name / "tarnwel.in",
               std::string("8 0.5 10 -20 ") +
                   (name == std::string("coarse") ? "0.01 2000 2" : "0.0001 200000 200") + "\n");
    ASSERT_EQ(support::run_in(dir_ / name, TARNWEL_BINARY).status, 0);
  }
  result = run({"coarse/tarnwel.out", "fine/tarnwel.out", "-o", "study.svg"});
  ASSERT_EQ(result.status, 0) << result.err;
  const SvgContent study = parse_svg(read_file(dir_ / "study.svg"));
  ASSERT_TRUE(study.well_formed) << study.parse_error;
  // The advice in words, not the CSV's token.
  for (const char* text : {"|E-E0|/|E0|", "1e-3", "1e-6", "advice: the step is probably too large"})
    EXPECT_NE(study.text.find(text), std::string::npos) << text;
}

}  // namespace

namespace {

// --time FROM:TO draws a window of a long table; the figures stay the whole table's.
TEST_F(PlotCommand, TimeWindowOfTheDrawing) {
  write_file(dir_ / "tarnwel.in", "8 0.5 10 -20 0.001 20000 20\n");
  ASSERT_EQ(support::run_in(dir_, TARNWEL_BINARY).status, 0);
  const support::Outcome whole = run({"--no-picture"});
  const support::Outcome window = run({"--time", "5:6", "-o", "window.svg"});
  ASSERT_EQ(window.status, 0) << window.err;
  EXPECT_EQ(window.out.substr(0, window.out.find("picture")),
            whole.out.substr(0, whole.out.find("picture")));
  const SvgContent svg = parse_svg(read_file(dir_ / "window.svg"));
  ASSERT_TRUE(svg.well_formed) << svg.parse_error;
  EXPECT_NE(svg.text.find("drawn: 50 rows from t = 5.000 to 6.000"), std::string::npos) << svg.text;
  // The rows at t = 5.02, ..., 6.00 (the run's t of the row printed 5.000 is a little
  // less), the orbit drawn through every step between them: t = 5.001, ..., 6.000.
  EXPECT_EQ(orbit_points(svg).size(), 1000u);
  EXPECT_EQ(run({"--time=19:", "-o", "end.svg"}).status, 0);

  for (const auto& [args, status, err] :
       std::vector<std::tuple<std::vector<std::string>, int, std::string>>{
           {{"--time", "5"},
            1,
            "option --time needs FROM:TO (times, either may be left out), not '5' (see "
            "tarnwel-plot --help)"},
           {{"--time=6:5"}, 1, "option --time 6:5: FROM is after TO (see tarnwel-plot --help)"},
           {{"--time", "100:200"}, 2, "tarnwel.out: no rows in the time window of --time"},
       }) {
    const support::Outcome wrong = run(args);
    EXPECT_EQ(wrong.status, status);
    EXPECT_EQ(wrong.err, "tarnwel-plot: " + err + "\n");
  }
  // An empty window draws nothing, but the summary is the whole table's and is given.
  const support::Outcome empty = run({"--time", "100:200", "-o", "empty.svg"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.out, whole.out.substr(0, whole.out.find("picture")));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "empty.svg"));
}

}  // namespace

namespace {

// An input beside the table that is there but is no file to read is still the table's input:
// a note says why it gives no run, and none of them holds the program up (a FIFO without a
// writer would block its opening forever). Only a folder named as the table without .out
// is passed over, the table's neighbour.
TEST_F(PlotCommand, InputsBesideTheTableThatAreNoFile) {
  write_file(dir_ / "orbit.in", support::kExampleInput);
  support::Options tarnwel;
  tarnwel.args = {"orbit.in"};
  ASSERT_EQ(support::run_in(dir_, TARNWEL_BINARY, tarnwel).status, 0);
  fs::remove(dir_ / "orbit.in");
  const std::string not_a_file =
      ", not a file: tarnwel-plot reads an input beside a table only "
      "from a file";
  struct Case {
    const char* name;  // beside orbit.out
    std::function<void(const fs::path&)> make;
    std::string why;  // "": no input, no note
  };
  const auto fifo = [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); };
  const Case cases[] = {
      {"orbit.in", fifo, "it is a FIFO" + not_a_file},
      {"orbit", fifo, "it is a FIFO" + not_a_file},
      {"tarnwel.in", fifo, "it is a FIFO" + not_a_file},
      {"orbit.in", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
       "it is a device" + not_a_file},
      {"orbit.in", [](const fs::path& p) { fs::create_directory(p); },
       "cannot read orbit.in: Is a directory"},
      {"orbit.in",
       [](const fs::path& p) {
         fs::create_symlink("loop", p);
         fs::create_symlink(p.filename(), p.parent_path() / "loop");
       },
       "cannot open orbit.in: Too many levels of symbolic links"},
      {"tarnwel.in", [](const fs::path& p) { fs::create_symlink(p, p); },
       "cannot open tarnwel.in: Too many levels of symbolic links"},
      {"orbit.in", [](const fs::path& p) { fs::create_symlink("gone.in", p); },
       "cannot open orbit.in: No such file or directory"},
      {"orbit", [](const fs::path& p) { fs::create_directory(p); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (" " + c.why));
    for (const char* name : {"orbit.in", "orbit", "tarnwel.in", "loop"})
      fs::remove_all(dir_ / name);
    c.make(dir_ / c.name);
    // A writer that waits for a reader of a FIFO: the program's reading of it would let it
    // on and then find its end; so neither waits on the other whatever the program does.
    std::thread writer;
    const bool is_fifo = fs::is_fifo(fs::symlink_status(dir_ / c.name));
    if (is_fifo) {
      writer = std::thread([path = dir_ / c.name] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd >= 0) ::close(fd);
      });
    }
    const support::Outcome result = run({"--summary=csv", "--no-picture", "orbit.out"});
    if (is_fifo) {
      const int reader = ::open((dir_ / c.name).c_str(), O_RDONLY | O_NONBLOCK);
      writer.join();
      ::close(reader);
    }
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(csv_column(result.out, "source"), "digits");
    EXPECT_EQ(csv_column(result.out, "input"), c.why.empty() ? "" : c.name);
    EXPECT_EQ(result.err, c.why.empty() ? ""
                                        : "tarnwel-plot: orbit.out: note: " + std::string(c.name) +
                                              " beside it gives no run (" + c.why +
                                              "); the energy error comes from the table's "
                                              "digits\n");
  }
}

// The hint at the model's options is for a table whose accelerations are another model's,
// not for an input that only writes other rows (its N, S or step) or starts where the printed
// three decimals cannot say exactly.
TEST_F(PlotCommand, TheHintAtAnotherModelOnlyForAnotherModel) {
  const std::string hint = "its accelerations are another model's";
  struct Case {
    const char* made_with;             // the input of the table
    std::vector<std::string> options;  // tarnwel's
    const char* beside;                // the input beside it
    bool hinted;
  };
  const Case cases[] = {
      {"8 0.5 10 -20 0.01 10 3", {}, "8 0.5 10 -20 0.01 10 2", false},
      {"8 0.5 10 -20 0.01 10 3", {}, "8 0.5 10 -20 0.01 10 4", false},
      {"8 0.5 10 -20 0.01 10 3", {}, "8 0.5 10 -20 0.01 5 3", false},
      {"8 0.5 10 -20 0.01 10 3", {}, "8 0.5 10 -20 0.01 7 2", false},
      {"8 0.5 10 -20 0.01 10 3", {}, "8 0.5 10 -20 0.02 10 3", false},
      {"8.123456 0.543219 10 -20 0.01 10 3", {}, "8.123456 0.543219 10 -20 0.011 10 3", false},
      {"5.4321 -0.98765 30 7 0.01 10 3", {}, "5.4321 -0.98765 30 7 0.01 10 1", false},
      {"8 0.5 10 -20 0.01 10 3", {"--lz", "500"}, "8 0.5 10 -20 0.01 10 3", true},
      {"8.123456 0.543219 10 -20 0.01 10 3",
       {"--mass", "300000"},
       "8.123456 0.543219 10 -20 0.01 10 3",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.made_with) + " beside " + c.beside);
    write_file(dir_ / "orbit.in", std::string(c.made_with) + "\n");
    support::Options tarnwel;
    tarnwel.args = c.options;
    tarnwel.args.push_back("orbit.in");
    ASSERT_EQ(support::run_in(dir_, TARNWEL_BINARY, tarnwel).status, 0);
    write_file(dir_ / "orbit.in", std::string(c.beside) + "\n");
    const support::Outcome result = run({"--summary=csv", "--no-picture", "orbit.out"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(csv_column(result.out, "source"), "digits");
    EXPECT_NE(result.err.find("note: the run of orbit.in does not give this table ("),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find(hint) != std::string::npos, c.hinted) << result.err;
  }
}

// Without a picture each table's text summary is written as it is made: a table that cannot
// be used is its name and the error, and the others keep theirs; the status says one failed.
TEST_F(PlotCommand, TextSummariesWithoutAPictureGoOnPastATableThatFails) {
  write_file(dir_ / "tarnwel.out", kExampleTable);
  write_file(dir_ / "empty.out", "");
  const std::string alone = run({"--no-picture"}).out;
  ASSERT_EQ(alone.find("picture"), std::string::npos) << alone;
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"--no-picture", "tarnwel.out", "missing.out", "tarnwel.out"},
       alone +
           "\ntable           missing.out\nerror           cannot read missing.out: No such "
           "file or directory\n\n" +
           alone,
       "tarnwel-plot: cannot read missing.out: No such file or directory\n"},
      {{"--no-picture", "missing.out", "tarnwel.out"},
       "table           missing.out\nerror           cannot read missing.out: No such file or "
       "directory\n\n" +
           alone,
       "tarnwel-plot: cannot read missing.out: No such file or directory\n"},
      {{"--no-picture", "tarnwel.out", "empty.out"},
       alone + "\ntable           empty.out\nerror           empty.out: no rows (the table is "
               "empty)\n",
       "tarnwel-plot: empty.out: no rows (the table is empty)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const support::Outcome result = run(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

// An interrupt while the picture's temporary file is there (the test meets the program at
// that point) removes it and ends the program by that signal; a picture already there is
// kept as it was, and the summary is not given. An interrupt ignored from the start stays
// ignored.
TEST_F(PlotCommand, AnInterruptWhileThePictureIsWrittenLeavesNoTemporaryFile) {
  write_file(dir_ / "tarnwel.out", kExampleTable);
  struct Case {
    int signal;
    const char* name;
    bool old_picture;
  };
  const Case cases[] = {
      {SIGINT, "SIGINT", false},   {SIGTERM, "SIGTERM", true},  {SIGHUP, "SIGHUP", false},
      {SIGQUIT, "SIGQUIT", true},  {SIGUSR1, "SIGUSR1", false}, {SIGXCPU, "SIGXCPU", true},
      {SIGALRM, "SIGALRM", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "tarnwel.svg");
    if (c.old_picture) write_file(dir_ / "tarnwel.svg", "the picture before");
    support::Options options;
    options.pause_at = "picture-temporary";
    std::vector<std::string> while_paused;
    options.while_paused = [&](pid_t pid, const fs::path&, const std::function<void()>& go) {
      while_paused = names();
      ::kill(pid, c.signal);
      go();
    };
    const support::Outcome result = support::run_in(dir_, TARNWEL_PLOT_BINARY, options);
    EXPECT_TRUE(result.paused);
    EXPECT_EQ(
        std::count_if(while_paused.begin(), while_paused.end(),
                      [](const std::string& name) { return name.rfind(".tarnwel.svg.", 0) == 0; }),
        1);
    EXPECT_EQ(result.status, 128 + c.signal);
    EXPECT_EQ(result.err, "tarnwel-plot: cannot write tarnwel.svg: interrupted by " +
                              std::string(c.name) + " (it is left as it was)\n");
    EXPECT_EQ(result.out, "");
    std::vector<std::string> expected = {"tarnwel.out"};
    if (c.old_picture) expected.push_back("tarnwel.svg");
    EXPECT_EQ(names(), expected);
    if (c.old_picture) {
      EXPECT_EQ(read_file(dir_ / "tarnwel.svg"), "the picture before");
    }
  }
  support::Options ignored;
  ignored.pause_at = "picture-temporary";
  ignored.ignored = {SIGTERM};
  ignored.while_paused = [](pid_t pid, const fs::path&, const std::function<void()>&) {
    ::kill(pid, SIGTERM);
  };
  const support::Outcome result = support::run_in(dir_, TARNWEL_PLOT_BINARY, ignored);
  EXPECT_TRUE(result.paused);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(parse_svg(read_file(dir_ / "tarnwel.svg")).well_formed);
  EXPECT_EQ(names(), (std::vector<std::string>{"tarnwel.out", "tarnwel.svg"}));
}

// A device or a FIFO is written in place, and its name needs no ending: SVG unless it has
// one. Any other name still chooses the format by its ending.
TEST_F(PlotCommand, PicturesToDevicesAndFifos) {
  write_file(dir_ / "tarnwel.out", kExampleTable);
  const support::Outcome full = run({"-o", "/dev/full"});
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "tarnwel-plot: cannot write /dev/full: No space left on device\n");
  EXPECT_EQ(full.out, "");
  const support::Outcome null = run({"-o", "/dev/null"});
  EXPECT_EQ(null.status, 0) << null.err;
  EXPECT_NE(null.out.find("\npicture         /dev/null\n"), std::string::npos) << null.out;

  // The FIFO's reader, and a writer of the test's own that keeps it open until the program
  // has ended, so that the reading ends whatever the program does.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
  const int read_end = ::open((dir_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
  const int holder = ::open((dir_ / "pipe").c_str(), O_WRONLY);
  ASSERT_GE(read_end, 0);
  ASSERT_GE(holder, 0);
  ::fcntl(read_end, F_SETFL, ::fcntl(read_end, F_GETFL) & ~O_NONBLOCK);
  std::string drawn;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = ::read(read_end, buffer, sizeof buffer)) > 0;)
      drawn.append(buffer, static_cast<std::size_t>(n));
  });
  const support::Outcome fifo = run({"-o", "pipe"});
  ::close(holder);
  reader.join();
  ::close(read_end);
  EXPECT_EQ(fifo.status, 0) << fifo.err;
  const SvgContent svg = parse_svg(drawn);
  EXPECT_TRUE(svg.well_formed && svg.svg_root) << svg.parse_error;
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));

  fs::create_directory(dir_ / "folder");
  for (const char* name : {"folder", "picture", "picture.gif"}) {
    const support::Outcome refused = run({"-o", name});
    EXPECT_EQ(refused.status, 1) << name;
    EXPECT_EQ(refused.err, "tarnwel-plot: the picture " + std::string(name) +
                               " must end in .svg, .png or .pdf (see tarnwel-plot --help)\n");
  }
}

// A table from standard input is copied into TMPDIR first; a TMPDIR that is not there is
// named as the folder it is, not as the name of a file in it.
TEST_F(PlotCommand, AMissingTemporaryFolderIsNamed) {
  const std::string missing = (dir_ / "missing").string();
  const char* before = std::getenv("TMPDIR");
  const std::optional<std::string> kept =
      before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("TMPDIR", missing.c_str(), 1);
  const support::Outcome result = run({"--no-picture", "-"});
  if (kept) {
    ::setenv("TMPDIR", kept->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "tarnwel-plot: cannot keep a copy of - in " + missing +
                            ": No such file or directory\n");
}

}  // namespace
