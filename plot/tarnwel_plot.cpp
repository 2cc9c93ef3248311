// tarnwel-plot: draws the orbit table of a tarnwel run and checks how well the run kept the
// energy. Exit statuses: 0 done, 1 bad usage, 2 a file or its content could not be used.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/figure_text.h"
#include "core/file_names.h"
#include "core/model_options.h"
#include "energy_check.h"
#include "orbit_picture.h"
#include "orbit_table.h"
#include "platform/exit_status.h"
#include "platform/test_pause.h"
#include "summary_formats.h"
#include "table_analysis.h"

#ifndef TARNWEL_PLOT_VERSION
// Used when the build sets no version. Whatever the build defines must be a string literal too,
// because main joins it to the literals on either side of it.
#define TARNWEL_PLOT_VERSION "unknown"
#endif

namespace {

using namespace tarnwel_plot;

constexpr int kExitUsage = exit_status::kUsage;
// Also the status when standard output or the picture cannot be written, not for unreadable tables
// alone.
constexpr int kExitInput = exit_status::kFileError;

// Written by show() as it stands, through fputs, so a percent sign in it needs no doubling. The
// defaults it names are set elsewhere: the table and picture names at the end of parse_arguments,
// the model's in ModelValues.
constexpr const char* kUsage =
    "Usage: tarnwel-plot [OPTION...] [TABLE...]\n"
    "Draw the orbit tables of tarnwel runs and check how well the step kept the energy.\n"
    "\n"
    "  TABLE          the tables to read (default: tarnwel.out; - for standard input); LF\n"
    "                 or CR LF line ends; several are drawn over each other in colours\n"
    "  -o, --output PICTURE\n"
    "                 the picture to write (default: X.svg for a table X.out); its name\n"
    "                 ends in .svg, .png or .pdf, which chooses the format (SVG for a\n"
    "                 device or a FIFO named otherwise, such as /dev/full)\n"
    "      --no-picture  write no picture, only the summary\n"
    "      --summary=FORMAT  the summary on standard output: text (the default), csv (a\n"
    "                 header, then one line per table) or json (an array, one object per\n"
    "                 table and line); with --no-picture a table that cannot be read is\n"
    "                 its line with the error, and the others go on\n"
    "      --size SIZE  the page's size as printed: WxH with a unit (in, cm, mm, pt:\n"
    "                 3.5x2.8in, 18x12cm), or single (3.5x2.8in) or double (7x4.5in)\n"
    "      --time FROM:TO  draw only the rows from time FROM to TO (either may be left\n"
    "                 out); the figures and the summary stay the whole table's\n"
    "      --lz L, --mass M, --a A, --h H\n"
    "                 the model, as tarnwel takes it (default: Lz 1760, M 387200, a 3.3,\n"
    "                 h 0.325): the energies and the input's run are taken in it\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "The picture shows the orbit z against r with equal scales, the surface of section\n"
    "(vr against r at each upward crossing of z = 0), r(t), z(t), the relative energy\n"
    "error (E(t) - E(0)) / |E(0)| and the orbit's figures. When the input of a table is\n"
    "beside it (X.in or X for X.out, else tarnwel.in) and its run gives the table's rows,\n"
    "the run is integrated again and the energy error and figures come from every step;\n"
    "else from the table's printed digits. rperi, rap and e are those of the spherical\n"
    "radius sqrt(r^2 + z^2); Rmin and Rmax those of the cylindrical r.\n"
    "\n"
    "Exit status: 0 done; 1 bad usage; 2 a file could not be read or written, a row is\n"
    "malformed, or a table has no rows (or, for a picture, one only).\n";

// What the command line asks for, filled by parse_arguments. While arguments are being read the
// fields can be incomplete: model is worked out from model_given, and tables and picture get their
// defaults, only once the last argument is taken.
struct Options {
  std::vector<std::string> tables;
  std::string picture;  // empty: the first table's name with .svg
  bool draw = true;
  SummaryFormat summary = SummaryFormat::kText;
  tarnwel::ModelOptions model_given;
  ModelValues model;
  TimeWindow window;
  PageSize size;
};

// Not derived from std::exception, and caught only around the first half of main. Code reached
// from run() must throw InputError or PictureError instead, or the program would end on an
// uncaught exception. The message leaves out the program's name and the hint to --help, which main
// adds.
struct UsageError {
  std::string message;
};

// The length is compared first because text.end() minus a longer suffix would point before the
// start of text.
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) {
                      // tolower is defined only for EOF and values of unsigned char; a plain char
                      // of a UTF-8 name may be negative, hence the casts.
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

// The format a picture's name asks for, if any; SVG for a device or a FIFO whose name says
// none (/dev/full, /dev/stdout, a pipe of the shell's >(...)), which is written in place.
std::optional<PictureFormat> picture_format(const std::string& path) {
  // The name is looked at before the file system, so a FIFO named x.png still gets PNG.
  if (ends_with_ignoring_case(path, ".svg")) return PictureFormat::kSvg;
  if (ends_with_ignoring_case(path, ".png")) return PictureFormat::kPng;
  if (ends_with_ignoring_case(path, ".pdf")) return PictureFormat::kPdf;
  struct stat info;
  // A path that does not exist yet fails stat and gets no format; a regular file or a directory
  // with another ending gets none either. main turns that into a usage error.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return PictureFormat::kSvg;
  return std::nullopt;
}

// The picture of a table X.out is X.svg beside it; of standard input, tarnwel.svg.
std::string default_picture(const std::string& table) {
  if (table == "-") return "tarnwel.svg";
  const std::size_t slash = table.rfind('/');
  // Where the file's own name starts, past the directories: 5 for "runs/a.out", 0 for a name
  // without a slash.
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  // Something must stand before ".out" in the name itself. "runs/a.out" has 10 characters, more
  // than 5 + 4, and becomes "runs/a.svg"; "runs/.out" has 9, not more than 9, and becomes
  // "runs/.out.svg" rather than a bare "runs/.svg".
  if (ends_with_ignoring_case(table, ".out") && table.size() > name + 4)
    return table.substr(0, table.size() - 4) + ".svg";
  return table + ".svg";
}

// What main does after the arguments are read. With kHelp and kVersion the options are left half
// filled and must not be used.
enum class Action { kRun, kHelp, kVersion };

// The names are matched exactly, in lower case; an empty one, as from "--summary=", is refused
// like an unknown one.
SummaryFormat summary_format(const std::string& name) {
  if (name == "text") return SummaryFormat::kText;
  if (name == "json") return SummaryFormat::kJson;
  if (name == "csv") return SummaryFormat::kCsv;
  throw UsageError{"unknown summary format " + name + " (text, json or csv)"};
}

// Takes args[k] (and its value after it, then k moves on) if it is one of the model's
// options, which tarnwel-plot takes as tarnwel does.
bool take_model_option(const std::vector<std::string>& args, std::size_t& k,
                       tarnwel::ModelOptions& given) {
  const std::string& arg = args[k];
  const std::size_t equals = arg.find('=');
  // Without an equals sign, find gives npos and the name is the whole argument. "--lz=1760" splits
  // into the name "--lz" and the text "1760".
  const std::string name = arg.substr(0, equals);
  // Returns before k has moved, so that parse_arguments can try its remaining branches on the same
  // argument.
  if (!tarnwel::is_model_option(name)) return false;
  std::string text;
  if (equals != std::string::npos) {
    text = arg.substr(equals + 1);
  } else if (k + 1 < args.size()) {
    // The next argument is the value whatever it looks like, so a negative number is not mistaken
    // for an option. The caller's loop then steps past it.
    text = args[++k];
  } else {
    throw UsageError{"option " + name + " needs a number"};
  }
  // The answer is the text of what is wrong, empty when the value was taken.
  const std::string problem = tarnwel::set_model_option(name, text, given);
  if (!problem.empty()) throw UsageError{problem};
  return true;
}

// --time FROM:TO, either end left out for the table's own ("100:", ":200").
TimeWindow time_window(const std::string& text) {
  // The first colon divides the two times. In "1:2:3" the second part is "2:3", which is not
  // wholly a number, so the option is refused.
  const std::size_t colon = text.find(':');
  TimeWindow window;
  // Reads one end into value and tells whether it was acceptable. An empty part is acceptable and
  // leaves the default of TimeWindow in place.
  auto end_of = [&](const std::string& part, long double& value) {
    if (part.empty()) return true;
    char* end = nullptr;
    // strtold alone is too lenient: it stops at the first character it cannot use, accepts "inf"
    // and "nan", and skips leading white space. The three tests after it refuse each of these, so
    // "10s", "inf" and " 5" all fail.
    value = std::strtold(part.c_str(), &end);
    return end == part.c_str() + part.size() && std::isfinite(value) &&
           !std::isspace(static_cast<unsigned char>(part.front()));
  };
  if (colon == std::string::npos || !end_of(text.substr(0, colon), window.from) ||
      !end_of(text.substr(colon + 1), window.to)) {
    throw UsageError{"option --time needs FROM:TO (times, either may be left out), not '" + text +
                     "'"};
  }
  // Equal ends are allowed; only a FROM later than TO is refused.
  if (window.from > window.to) throw UsageError{"option --time " + text + ": FROM is after TO"};
  return window;
}

// Goes through the arguments once, left to right, and throws UsageError at the first bad one.
// --help or --version returns at once, so a mistake after it goes unnoticed while one before it is
// still reported. The order of the branches matters: exact names and the model's options are tried
// before the "-o" prefix and the catch-all for unknown options.
Action parse_arguments(const std::vector<std::string>& args, Options& options) {
  bool options_done = false, picture_given = false;
  // Shared by the four spellings -o X, -oX, --output X and --output=X, so that a second picture is
  // refused even when the two are spelled differently.
  auto set_picture = [&](std::string name) {
    if (picture_given) throw UsageError{"option -o given twice"};
    if (name.empty()) throw UsageError{"the picture's file name is empty"};
    options.picture = std::move(name);
    picture_given = true;
  };
  for (std::size_t k = 0; k < args.size(); ++k) {
    // A reference to this element of args, not to position k: after ++k has fetched a value, arg
    // still names the option, as the error messages need.
    const std::string& arg = args[k];
    if (!options_done && (arg == "-h" || arg == "--help")) return Action::kHelp;
    if (!options_done && arg == "--version") return Action::kVersion;
    if (!options_done && arg == "--") {
      // From here on each argument is a table, even one that starts with a dash; a second "--"
      // would be a table of that name.
      options_done = true;
    } else if (!options_done && (arg == "-o" || arg == "--output")) {
      if (k + 1 >= args.size()) throw UsageError{"option " + arg + " needs a file name"};
      set_picture(args[++k]);
    } else if (!options_done && arg.rfind("--output=", 0) == 0) {
      // 9 is the length of "--output="; the other substr offsets likewise skip the option's name
      // and its equals sign.
      set_picture(arg.substr(9));
    } else if (!options_done && arg.rfind("--summary=", 0) == 0) {
      options.summary = summary_format(arg.substr(10));
    } else if (!options_done && arg == "--summary") {
      if (k + 1 >= args.size()) throw UsageError{"option --summary needs text, json or csv"};
      options.summary = summary_format(args[++k]);
    } else if (!options_done && (arg == "--size" || arg.rfind("--size=", 0) == 0)) {
      std::string text;
      if (arg == "--size") {
        if (k + 1 >= args.size()) throw UsageError{"option --size needs WxH with a unit"};
        text = args[++k];
      } else {
        text = arg.substr(7);
      }
      // parse_page_size reports a bad size as std::invalid_argument, which main does not catch, so
      // it is turned into a usage error that quotes the text given.
      try {
        options.size = parse_page_size(text);
      } catch (const std::invalid_argument& error) {
        throw UsageError{"option --size " + text + ": " + error.what()};
      }
    } else if (!options_done && arg == "--time") {
      if (k + 1 >= args.size()) throw UsageError{"option --time needs FROM:TO"};
      options.window = time_window(args[++k]);
    } else if (!options_done && arg.rfind("--time=", 0) == 0) {
      options.window = time_window(arg.substr(7));
    } else if (!options_done && take_model_option(args, k, options.model_given)) {
    } else if (!options_done && arg == "--no-picture") {
      options.draw = false;
    } else if (!options_done && arg.rfind("-o", 0) == 0) {
      // The attached form, -oX.svg. A bare "-o" was taken by an earlier branch, so at least one
      // character follows.
      set_picture(arg.substr(2));
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is one character long, so it does not come here but goes on to the tables as
      // standard input.
      throw UsageError{"unknown option " + arg};
    } else {
      if (arg.empty()) throw UsageError{"a table's file name is empty"};
      options.tables.push_back(arg);
    }
  }
  // Checked after the loop so that the order in which the two options were given makes no
  // difference.
  if (picture_given && !options.draw) throw UsageError{"-o and --no-picture: choose one"};
  // Worked out once all the model's options are in, so they may come in any order and between
  // other arguments.
  options.model = ModelValues::of(options.model_given);
  // This must come before the picture's default, which reads tables.front() and so needs at least
  // one table.
  if (options.tables.empty()) options.tables.push_back(orbit_files::kTableName);
  if (options.picture.empty()) options.picture = default_picture(options.tables.front());
  return Action::kRun;
}

// Names where the energies come from. The wording is put in the figures block in brackets and, for
// printed digits, after "from " in the energy panel's note, so it has to read well in both.
std::string source_words(const TableResult& result) {
  return result.source == EnergySource::kRerun ? "re-integration, every step"
                                               : "the table's 3 decimals";
}

// The notes of one table on the error output; none of them changes the exit status.
void report_notes(const TableResult& result) {
  // The notes go to the error output, which keeps a csv or json summary on standard output free of
  // other text.
  for (const Note& note : table_notes(result)) {
    std::fprintf(stderr, "tarnwel-plot: %s: %s: %s\n", note.subject.c_str(),
                 note.warning ? "warning" : "note", note.text.c_str());
  }
}

// A figure that is not defined shows as "-" and its value is not used; callers decide what counts
// as defined.
std::string or_dash(bool defined, long double value) {
  return defined ? figure_text(value, 4) : std::string("-");
}

// A period in the model's unit of time and in Myr.
std::string period_text(bool defined, long double value) {
  // The first number keeps 4 decimals, the second none. With about 978 Myr to the unit, a period
  // of 0.1 reads "0.1000 (98 Myr)".
  return defined ? figure_text(value, 4) + " (" + figure_text(value * kMyrPerTimeUnit, 0) + " Myr)"
                 : std::string("-");
}

// The frequencies and the regularity in one line.
std::string frequencies_text(const OrbitFigures& f) {
  auto omega = [](bool defined, double value) {
    // The cast is needed because the L in the format asks for a long double, and a plain double
    // passed there would be misread.
    return defined ? format("%.5Lg", static_cast<long double>(value)) : std::string("-");
  };
  std::string text = "Omega_r, z, phi = " + omega(f.omega_r_defined, f.omega_r) + ", " +
                     omega(f.omega_z_defined, f.omega_z) + ", " +
                     omega(f.omega_phi_defined, f.omega_phi) + " km/s/kpc";
  // Without a defined drift there is no ground for a verdict, so the line then says nothing of
  // regularity rather than "not regular".
  if (f.drift_defined) text += f.regular() ? "; regular" : "; not regular";
  return text;
}

// The figures of the one table of a picture, with the advice in two lines: its verdict,
// then the reason.
void add_figures(PictureData& data, const TableResult& result) {
  const OrbitFigures& f = result.figures;
  // unbound() needs a defined energy, so an orbit whose energy is not defined is treated as bound
  // here. An energy of exactly 0 counts as unbound.
  const bool bound = !result.unbound();
  // The -1 marks a line tied to no table; add_figures_of_one_of_several gives a table's number
  // instead where its colour is wanted. An unbound orbit has no farthest point, hence the dashes
  // for rap and e.
  data.figures.push_back({"rperi = " + figure_text(f.rperi, 4) +
                              " kpc    rap = " + or_dash(bound, f.rap) +
                              " kpc    e = " + or_dash(bound, f.e) + "    (spherical radius)",
                          -1});
  data.figures.push_back({"Rmin = " + figure_text(f.Rmin, 4) +
                              " kpc    Rmax = " + figure_text(f.Rmax, 4) +
                              " kpc    zmax = " + figure_text(f.zmax, 4) + " kpc",
                          -1});
  // A period is a time between two like events, so one pericentre or one upward crossing is not
  // enough. Tz depends on the crossings alone and is shown for an unbound orbit too.
  data.figures.push_back({"Tr = " + period_text(bound && f.pericentres >= 2, f.radial_period) +
                              "    Tz = " + period_text(f.upward_crossings >= 2, f.vertical_period),
                          -1});
  data.figures.push_back({frequencies_text(f), -1});
  data.figures.push_back({"E = " + figure_text(result.energy0, 4) + " (km/s)^2" +
                              (bound ? "" : " (unbound)") +
                              "    Lz = " + format("%.10Lg", result.model.lz) + " kpc km/s",
                          -1});
  // largest() and drift() are asked for only when the tracker has a defined error; otherwise the
  // line is left out altogether.
  if (result.energy.defined()) {
    data.figures.push_back({"energy error: largest " + format("%.3Le", result.energy.largest()) +
                                ", drift " + format("%.2Le", result.energy.drift()) + " (" +
                                source_words(result) + ")",
                            -1});
  }
  data.figures.push_back({"advice: " + advice_verdict(result.advice), -1});
  const std::string reason = advice_reason(result.advice);
  // The reason is indented to read as a continuation of the verdict, and no blank line is added
  // when there is none.
  if (!reason.empty()) data.figures.push_back({"    " + reason, -1});
}

// The figures of one of several tables, in three lines: its name (by its colour), its
// figures, its energy error and verdict.
void add_figures_of_one_of_several(PictureData& data, const TableResult& result, int table) {
  const OrbitFigures& f = result.figures;
  const bool bound = !result.unbound();
  // The initial conditions are in the title when the tables share them.
  const std::string run =
      result.record ? "eps = " + format("%.6Lg", result.record->eps) : describe_run(result);
  // Only this line carries the table's number, so it alone is tied to the table's colour; the two
  // after it pass -1.
  data.figures.push_back({result.path + ": " + run, table});
  data.figures.push_back({"rperi " + figure_text(f.rperi, 4) + " kpc  rap " +
                              or_dash(bound, f.rap) + " kpc  e " + or_dash(bound, f.e) + "  Tr " +
                              period_text(bound && f.pericentres >= 2, f.radial_period) + "  Tz " +
                              period_text(f.upward_crossings >= 2, f.vertical_period),
                          -1});
  // Starts with the advice alone, which is the whole line when the energy error is not defined;
  // otherwise the error, the drift and their source are put in front of it.
  std::string energy = "advice: " + advice_verdict(result.advice);
  if (result.energy.defined()) {
    energy = "energy error " + format("%.2Le", result.energy.largest()) + ", drift " +
             format("%.1Le", result.energy.drift()) +
             (result.source == EnergySource::kRerun ? " (re-integration); " : " (digits); ") +
             energy;
  }
  data.figures.push_back({energy, -1});
}

// Gathers what the picture needs of one result, so that the whole TableResult need not be kept
// after its turn in run(). The ranges are narrowed from long double to double for drawing.
TableDrawing drawing_of(const TableResult& result) {
  TableDrawing drawing;
  drawing.label = result.path;
  drawing.r_t = result.r_series.points();
  drawing.z_t = result.z_series.points();
  drawing.energy = result.energy_series.points();
  drawing.orbit = result.orbit;
  drawing.section = result.section;
  // The start is where the reduced series begin, which under --time need not be the table's first
  // row. Only r_t is tested, so the two series have to be filled together; with no points the
  // start keeps its default.
  if (!drawing.r_t.empty()) drawing.start = {drawing.r_t.front().y, drawing.z_t.front().y};
  drawing.r_low = static_cast<double>(result.r_min);
  drawing.r_high = static_cast<double>(result.r_max);
  drawing.z_low = static_cast<double>(result.z_min);
  drawing.z_high = static_cast<double>(result.z_max);
  return drawing;
}

// Said once on the page: the axes' units are a reading, not the program's.
constexpr const char* kUnitsNote =
    "units read from the model's constants: kpc, km/s, t in kpc/(km/s) = 0.978 Gyr";

// The titles of a picture of one table.
void title_one(PictureData& data, const TableResult& result) {
  data.title = "tarnwel orbit " + result.path + ": " + describe_run(result);
  data.subtitle = std::to_string(result.rows) + " rows, t = " + figure_text(result.t_first, 3) +
                  " to " + figure_text(result.t_last, 3);
  if (!result.window.whole()) {
    // The window is cut to the times the table has: for a table from 0 to 10, "--time 2:50" is
    // described as from t = 2.000 to 10.000.
    data.subtitle += "; drawn: " + std::to_string(result.rows_drawn) + " rows from t = " +
                     figure_text(std::max(result.window.from, result.t_first), 3) + " to " +
                     figure_text(std::min(result.window.to, result.t_last), 3) +
                     " (the figures are the whole table's)";
  }
  data.energy_note = result.source == EnergySource::kRerun ? "from the re-integration"
                                                           : "from " + source_words(result);
  // Kept apart from the energy's note because the two can differ: the energies may come from the
  // re-integration while the shape is drawn from the rows.
  data.shape_note = result.shape_every_step ? "every step" : "from the rows";
  // A page too small for the figures block gives the periods and the advice below.
  const OrbitFigures& f = result.figures;
  const bool bound = !result.unbound();
  data.compact_lines = {"Tr = " + period_text(bound && f.pericentres >= 2, f.radial_period) +
                            "   Tz = " + period_text(f.upward_crossings >= 2, f.vertical_period),
                        "advice: " + advice_verdict(result.advice)};
}

// The titles of a picture of several tables, with the initial conditions when every table
// has its input and they all start alike.
void title_several(PictureData& data, const Options& options,
                   const std::vector<std::optional<orbit_files::Record>>& records) {
  data.title = "tarnwel orbits:";
  for (const std::string& path : options.tables) data.title += " " + path;
  data.subtitle = std::to_string(options.tables.size()) +
                  " tables, each in its colour (the figures block names them)";
  // records holds one entry per table, empty for a table without an input, so a single missing
  // input is enough to make alike false.
  bool alike = !records.empty();
  for (const auto& record : records) {
    const auto& first = records.front();
    // The values are compared exactly, so starts that differ in the last digit are not alike. eps
    // is left out on purpose of the test: tables of one orbit with different steps still share the
    // subtitle, and each gives its own eps in the figures block.
    alike = alike && record && first && record->r == first->r && record->z == first->z &&
            record->vr == first->vr && record->vz == first->vz;
  }
  if (alike) {
    // There is a first record here: alike can stay true only if the list is not empty and its
    // first entry is set.
    const orbit_files::Record& rec = *records.front();
    data.subtitle = "r = " + format("%.6Lg", rec.r) + ", z = " + format("%.6Lg", rec.z) +
                    ", vr = " + format("%.6Lg", rec.vr) + ", vz = " + format("%.6Lg", rec.vz) +
                    "; " + data.subtitle;
  }
  // One note cannot name the source for all the tables, so it points to their figures lines, which
  // say "re-integration" or "digits".
  data.energy_note = "sources below";
  data.log_energy = true;
  data.compact_lines = {"the figures of each table: tarnwel-plot's summary"};
}

// A table that cannot be summarized: no rows, or (for a picture) one row only.
void check_rows(const TableResult& result, bool draw) {
  if (const std::string nothing = nothing_to_summarize(result); !nothing.empty()) {
    throw InputError(nothing);
  }
  // One row is enough for a summary, so this applies only when a picture is wanted.
  if (result.rows == 1 && draw) {
    throw InputError(result.path + ": one row only, nothing to draw (a picture needs two rows)");
  }
}

// The summaries written so far are standard output's at once, so that a table that fails
// later loses none of them.
bool put_out(const std::string& text) {
  // Cleared so that an error left by an earlier call is not reported as the cause of this one; if
  // the failed write sets none, EIO stands in.
  errno = 0;
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return true;
  std::fprintf(stderr, "tarnwel-plot: cannot write the summary to standard output: %s\n",
               std::strerror(errno != 0 ? errno : EIO));
  return false;
}

// A table's text summary in place of its figures when it cannot be read: its name and the
// error, in the summary's two columns.
std::string text_error_block(const std::string& path, const std::string& error) {
  // Each name is padded to 16 columns, "table" with 11 spaces, which with the closing null fits
  // well within 32.
  char head[32];
  std::snprintf(head, sizeof head, "%-16s", "table");
  std::string block = head + path + "\n";
  std::snprintf(head, sizeof head, "%-16s", "error");
  return block + head + error + "\n";
}

// The summaries without a picture, each put out as soon as it is made: every table its
// block or line, a table that cannot be read its error (the others go on); status 2 if any
// failed.
int run_without_picture(const Options& options) {
  // Within this function the name hides the format() function that other functions here use for
  // numbers.
  const SummaryFormat format = options.summary;
  // The header or opening bracket goes out before any table is read, so the output keeps its form
  // even if every table fails.
  if (format == SummaryFormat::kCsv && !put_out(csv_header())) return kExitInput;
  if (format == SummaryFormat::kJson && !put_out("[\n")) return kExitInput;
  int status = 0;
  for (std::size_t k = 0; k < options.tables.size(); ++k) {
    std::string text;
    try {
      // Only an InputError counts as this table's failure and lets the loop go on; a failed write
      // to standard output ends the whole run further down.
      const TableResult result = analyse_table(options.tables[k], options.model, options.window);
      report_notes(result);
      check_rows(result, false);
      if (format == SummaryFormat::kText) {
        text = format_summary(result);
      } else {
        const std::vector<SummaryValue> values = summary_values(result);
        text = format == SummaryFormat::kCsv ? csv_line(values) : json_object(values);
      }
    } catch (const InputError& error) {
      // The error is told twice, here for the person at the terminal and in the table's place in
      // the summary for whoever reads that.
      std::fprintf(stderr, "tarnwel-plot: %s\n", error.what());
      if (format == SummaryFormat::kText) {
        text = text_error_block(options.tables[k], error.what());
      } else {
        const std::vector<SummaryValue> values =
            summary_error_values(options.tables[k], error.what());
        text = format == SummaryFormat::kCsv ? csv_line(values) : json_object(values);
      }
      // Once set it stays, so tables that succeed afterwards do not turn the exit status back to
      // 0.
      status = kExitInput;
    }
    const bool last = k + 1 == options.tables.size();
    // Text blocks are parted by an empty line, put before each one but the first, so nothing has
    // to be known of the tables still to come.
    if (format == SummaryFormat::kText && k > 0) text = "\n" + text;
    // Failed tables are objects of the array too, so the comma depends on position alone. Two
    // tables give "[", the first object and a comma, the second object, then "]".
    if (format == SummaryFormat::kJson) text += last ? "\n" : ",\n";
    if (!put_out(text)) return kExitInput;
  }
  if (format == SummaryFormat::kJson && !put_out("]\n")) return kExitInput;
  return status;
}

// With a picture the summary is collected and written only at the end, and the first table that
// fails ends the run by its exception, so the summaries of the tables before it are not printed.
// run_without_picture goes the other way and carries on.
int run(const Options& options) {
  if (!options.draw) return run_without_picture(options);
  PictureData data;
  data.size = options.size;
  std::string summary;
  const bool single = options.tables.size() == 1;
  std::vector<std::optional<orbit_files::Record>> records;
  for (std::size_t k = 0; k < options.tables.size(); ++k) {
    TableResult result = analyse_table(options.tables[k], options.model, options.window);
    // Comes before check_rows, which may throw, so that the notes are seen even for a table that
    // is then refused.
    report_notes(result);
    check_rows(result, options.draw);
    switch (options.summary) {
      case SummaryFormat::kText:
        if (!summary.empty()) summary += '\n';
        summary += format_summary(result);
        break;
      case SummaryFormat::kCsv:
        // An empty summary means this is the first table; the header is written then and not
        // again.
        if (summary.empty()) summary = csv_header();
        summary += csv_line(summary_values(result));
        break;
      case SummaryFormat::kJson:
        // Opens the array before the first object and puts a comma before each later one.
        // json_object adds no line end after itself here, so the closing bracket is written with
        // one in front.
        summary += summary.empty() ? "[\n" : ",\n";
        summary += json_object(summary_values(result));
        break;
    }
    // Nothing to draw: the summary, of the whole table, is still given.
    if (options.draw && result.rows_drawn == 0) {
      // The throw below skips the normal end of the function, so the array has to be closed here
      // for the output to stay valid JSON.
      if (options.summary == SummaryFormat::kJson) summary += "\n]\n";
      if (!put_out(summary)) return kExitInput;
      // Ends the run with status 2 and no picture; with several tables, those after this one are
      // not read.
      throw InputError(result.path + ": no rows in the time window of --time");
    }
    if (single) {
      add_figures(data, result);
    } else {
      // k is also the table's position in data.tables, which ties its name in the figures block to
      // its curves.
      add_figures_of_one_of_several(data, result, static_cast<int>(k));
    }
    data.section_sparse = data.section_sparse || result.figures.section_sparse;
    // Added for every table, with or without an input, so that the list stays in step with the
    // tables for title_several.
    records.push_back(result.record);
    data.tables.push_back(drawing_of(result));
    // Needs the result, which lives only for this turn of the loop; title_several needs the
    // records of all the tables and so waits until after it.
    if (single) title_one(data, result);
    data.units_note = kUnitsNote;
  }
  if (!single) title_several(data, options, records);
  if (options.draw) {
    // The format is read without a test because main refuses a picture name that has none. The
    // drawing comes before the summary is put out, so if it throws, no summary is printed.
    draw_picture(data, options.picture, *picture_format(options.picture));
    if (options.summary == SummaryFormat::kText)
      summary += "picture         " + options.picture + "\n";
  }
  if (options.summary == SummaryFormat::kJson) summary += "\n]\n";
  return put_out(summary) ? 0 : kExitInput;
}

// --help and --version: the text is what was asked for, so a failed write is an error.
int show(const char* text) {
  errno = 0;
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "tarnwel-plot: cannot write standard output: %s\n",
               std::strerror(errno != 0 ? errno : EIO));
  return kExitInput;
}

}  // namespace

// Works in two stages with their own handlers: a mistake in the arguments gives status 1 before
// any table is opened, and trouble with a table or the picture gives 2.
int main(int argc, char** argv) {
  test_pause::init();
  // A picture beyond the file-size limit is a write error of its own, reported like any
  // other, not a signal that ends the program with a cut file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  Options options;
  try {
    // A program may be started with argc 0; the range is then empty instead of starting past its
    // end.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    switch (parse_arguments(args, options)) {
      case Action::kHelp:
        return show(kUsage);
      case Action::kVersion:
        return show("tarnwel-plot " TARNWEL_PLOT_VERSION "\n");
      case Action::kRun:
        break;
    }
    // Only a name given with -o can fail here, since default_picture always ends its names in
    // .svg. With --no-picture the name is not looked at.
    if (options.draw && !picture_format(options.picture)) {
      throw UsageError{"the picture " + options.picture + " must end in .svg, .png or .pdf"};
    }
  } catch (const UsageError& error) {
    std::fprintf(stderr, "tarnwel-plot: %s (see tarnwel-plot --help)\n", error.message.c_str());
    return kExitUsage;
  }
  try {
    return run(options);
  } catch (const InputError& error) {
    std::fprintf(stderr, "tarnwel-plot: %s\n", error.what());
  } catch (const PictureError& error) {
    std::fprintf(stderr, "tarnwel-plot: %s\n", error.what());
  }
  // Reached only from the two handlers above, after the message is out.
  return kExitInput;
}
