// tarnwel-plot: draws the orbit table of a tarnwel run and checks how well the run kept the
// energy. Exit statuses: 0 done, 1 bad usage, 2 a file or its content could not be used.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "energy_check.h"
#include "orbit_picture.h"
#include "orbit_table.h"
#include "table_analysis.h"

#ifndef TARNWEL_PLOT_VERSION
#define TARNWEL_PLOT_VERSION "unknown"
#endif

namespace {

using namespace tarnwel_plot;

constexpr int kExitUsage = 1;
constexpr int kExitInput = 2;

constexpr const char* kUsage =
    "Usage: tarnwel-plot [TABLE...] [-o PICTURE]\n"
    "Draw the orbit tables of tarnwel runs and check how well the step kept the energy.\n"
    "\n"
    "  TABLE          the tables to read (default: tarnwel.out); LF or CR LF line ends;\n"
    "                 several are drawn over each other in distinct colours\n"
    "  -o, --output PICTURE\n"
    "                 the picture to write (default: tarnwel.svg); its name ends in\n"
    "                 .svg or .png, which chooses the format\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "The picture shows the orbit z against r with equal scales, the surface of section\n"
    "(vr against r at each upward crossing of z = 0), r(t), z(t), the relative energy\n"
    "error (E(t) - E(0)) / |E(0)| and the orbit's figures. When the input of a table is\n"
    "beside it (X.in for X.out, else tarnwel.in) and its run gives the table's rows, the\n"
    "run is integrated again and the energy error and figures come from every step;\n"
    "else from the table's printed digits. A summary goes to standard output.\n"
    "\n"
    "Exit status: 0 done; 1 bad usage; 2 a file could not be read or written, a row is\n"
    "malformed, or a table has fewer than two rows.\n";

struct Options {
  std::vector<std::string> tables;
  std::string picture = "tarnwel.svg";
};

struct UsageError {
  std::string message;
};

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

enum class Action { run, help, version };

Action parse_arguments(const std::vector<std::string>& args, Options& options) {
  bool options_done = false, picture_given = false;
  auto set_picture = [&](std::string name) {
    if (picture_given) throw UsageError{"option -o given twice"};
    options.picture = std::move(name);
    picture_given = true;
  };
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (!options_done && (arg == "-h" || arg == "--help")) return Action::help;
    if (!options_done && arg == "--version") return Action::version;
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "-o" || arg == "--output")) {
      if (k + 1 >= args.size()) throw UsageError{"option " + arg + " needs a file name"};
      set_picture(args[++k]);
    } else if (!options_done && arg.rfind("--output=", 0) == 0) {
      set_picture(arg.substr(9));
    } else if (!options_done && arg.rfind("-o", 0) == 0) {
      set_picture(arg.substr(2));
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      throw UsageError{"unknown option " + arg};
    } else {
      if (arg.empty()) throw UsageError{"a table's file name is empty"};
      options.tables.push_back(arg);
    }
  }
  if (options.picture.empty()) throw UsageError{"the picture's file name is empty"};
  if (options.tables.empty()) options.tables.push_back(orbit_files::kTableName);
  return Action::run;
}

std::string fixed(const char* pattern, long double value) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

std::string source_words(const TableResult& result) {
  return result.source == EnergySource::rerun ? "re-integration, every step"
                                              : "the table's 3 decimals";
}

// The notes of one table on the error output; none of them changes the exit status.
void report_notes(const TableResult& result) {
  const char* table = result.path.c_str();
  if (result.left_out_rows > 0) {
    std::fprintf(stderr,
                 "tarnwel-plot: %s: note: %d row(s) with INF, NAN or a magnitude beyond 1e150 "
                 "left out, the first at line %d\n",
                 table, result.left_out_rows, result.first_left_out_line);
  }
  if (result.cut_line > 0) {
    std::fprintf(stderr,
                 "tarnwel-plot: %s: note: line %d is cut short (a run stopped while writing "
                 "it?); left out\n",
                 table, result.cut_line);
  }
  // A table without rows is an error of its own, reported alone.
  if (result.input_path && result.source != EnergySource::rerun && result.rows > 0) {
    if (result.record) {
      std::fprintf(stderr,
                   "tarnwel-plot: %s: note: the run of %s does not give this table (%s); the "
                   "energy error comes from the table's digits\n",
                   table, result.input_path->c_str(), result.rerun_problem.c_str());
    } else {
      std::fprintf(stderr,
                   "tarnwel-plot: %s: note: %s beside it gives no run (%s); the energy error "
                   "comes from the table's digits\n",
                   table, result.input_path->c_str(), result.rerun_problem.c_str());
    }
  }
  if (result.step.input_contradicted) {
    std::fprintf(stderr,
                 "tarnwel-plot: %s: note: its step %Lg does not match the table's times; "
                 "using %Lg from the times\n",
                 result.input_path ? result.input_path->c_str() : "input", result.step.input_eps,
                 result.step.eps);
  }
  if (result.energy.defined() && std::fabs(result.energy.largest()) > kVeryLargeEnergyError) {
    std::fprintf(stderr,
                 "tarnwel-plot: %s: warning: the energy error reaches %.2Le (over 1 %%): the "
                 "step is too large for this orbit; try a smaller one\n",
                 table, result.energy.largest());
  }
}

void add_figures(PictureData& data, const TableResult& result, int table, bool single) {
  const OrbitFigures& f = result.figures;
  if (!single) {
    // The initial conditions are in the title when the tables share them.
    std::string run = describe_run(result);
    if (result.record) run = "eps = " + fixed("%.6Lg", result.record->eps);
    data.figures.push_back({result.path + ": " + run, table});
  }
  data.figures.push_back(
      {"rperi = " + fixed("%.4Lf", f.rperi) + "    rap = " + fixed("%.4Lf", f.rap) +
           "    zmax = " + fixed("%.4Lf", f.zmax) + "    e = " + fixed("%.4Lf", f.e),
       -1});
  std::string periods =
      "Tr = " + (f.pericentres >= 2 ? fixed("%.4Lf", f.radial_period) : std::string("-")) +
      "    Tz = " +
      (f.upward_crossings >= 2 ? fixed("%.4Lf", f.vertical_period) : std::string("-")) +
      "    E = " + fixed("%.4Lf", result.energy0) + "    Lz = 1760";
  data.figures.push_back({periods, -1});
  if (result.energy.defined()) {
    data.figures.push_back(
        {"energy error: largest " + fixed("%.3Le", result.energy.largest()) + ", drift " +
             fixed("%.2Le", result.energy.drift()) + " (" +
             (single                                 ? source_words(result)
              : result.source == EnergySource::rerun ? std::string("re-integration")
                                                     : std::string("table's digits")) +
             ")",
         -1});
  }
  // The advice in two lines: its verdict, then the reason.
  const std::string advice = energy_advice(result.energy);
  const std::size_t colon = advice.find(": ");
  data.figures.push_back({"advice: " + advice.substr(0, colon), -1});
  if (colon != std::string::npos) {
    std::string reason = advice.substr(colon + 2);
    const std::size_t bracket = reason.find(" (");
    if (reason.rfind("the energy error stays", 0) == 0 && bracket != std::string::npos)
      reason.resize(bracket);  // its drift is on the line above
    const std::size_t hint = reason.find("; try");
    if (hint != std::string::npos) reason.resize(hint);
    data.figures.push_back({"    " + reason, -1});
  }
}

TableDrawing drawing_of(const TableResult& result) {
  TableDrawing drawing;
  drawing.label = result.path;
  drawing.r_t = result.r_series.points();
  drawing.z_t = result.z_series.points();
  drawing.energy = result.energy_series.points();
  drawing.orbit = result.orbit;
  drawing.section = result.section;
  if (!drawing.r_t.empty()) drawing.start = {drawing.r_t.front().y, drawing.z_t.front().y};
  drawing.r_low = static_cast<double>(result.r_min);
  drawing.r_high = static_cast<double>(result.r_max);
  drawing.z_low = static_cast<double>(result.z_min);
  drawing.z_high = static_cast<double>(result.z_max);
  return drawing;
}

int run(const Options& options) {
  const PictureFormat format =
      ends_with_ignoring_case(options.picture, ".png") ? PictureFormat::png : PictureFormat::svg;

  PictureData data;
  std::string summary;
  const bool single = options.tables.size() == 1;
  std::vector<TableResult> results;
  for (std::size_t k = 0; k < options.tables.size(); ++k) {
    const std::string& path = options.tables[k];
    TableResult result = analyse_table(path);
    report_notes(result);
    if (result.rows == 0) {
      throw InputError(path + ": " +
                       (result.left_out_rows > 0 ? "no row with usable values"
                                                 : "no rows (the table is empty)"));
    }
    if (result.rows == 1) {
      throw InputError(path + ": one row only, nothing to draw (a picture needs two rows)");
    }
    if (!summary.empty()) summary += "\n";
    summary += format_summary(result);
    add_figures(data, result, static_cast<int>(k), single);
    if (!single) {
      // The table's figures only: its reduced sets are in the drawing now.
      TableResult kept;
      kept.record = result.record;
      results.push_back(std::move(kept));
    }
    data.tables.push_back(drawing_of(result));
    if (single) {
      data.title = "tarnwel orbit " + path + ": " + describe_run(result);
      data.subtitle = std::to_string(result.rows) + " rows, t = " + fixed("%.3Lf", result.t_first) +
                      " to " + fixed("%.3Lf", result.t_last);
      data.energy_note = "from " + source_words(result);
      if (result.source == EnergySource::rerun) data.energy_note = "from the re-integration";
    }
  }
  if (!single) {
    data.title = "tarnwel orbits:";
    for (const std::string& path : options.tables) data.title += " " + path;
    data.subtitle = std::to_string(options.tables.size()) +
                    " tables, each in its colour (the figures block names them)";
    // The initial conditions, when every table has its input and they all start alike.
    bool alike = true;
    for (const TableResult& result : results) {
      const auto& first = results.front().record;
      alike = alike && result.record && first && result.record->r == first->r &&
              result.record->z == first->z && result.record->vr == first->vr &&
              result.record->vz == first->vz;
    }
    if (alike && !results.empty()) {
      const orbit_files::Record& rec = *results.front().record;
      data.subtitle = "r = " + fixed("%.6Lg", rec.r) + ", z = " + fixed("%.6Lg", rec.z) +
                      ", vr = " + fixed("%.6Lg", rec.vr) + ", vz = " + fixed("%.6Lg", rec.vz) +
                      "; " + data.subtitle;
    }
    data.energy_note = "sources below";
  }
  draw_picture(data, options.picture, format);

  summary += "picture         " + options.picture + "\n";
  errno = 0;
  if (std::fputs(summary.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "tarnwel-plot: cannot write the summary to standard output: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return kExitInput;
  }
  return 0;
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

int main(int argc, char** argv) {
  // A picture beyond the file-size limit is a write error of its own, reported like any
  // other, not a signal that ends the program with a cut file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  Options options;
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    switch (parse_arguments(args, options)) {
      case Action::help:
        return show(kUsage);
      case Action::version:
        return show("tarnwel-plot " TARNWEL_PLOT_VERSION "\n");
      case Action::run:
        break;
    }
    const bool known_format = ends_with_ignoring_case(options.picture, ".svg") ||
                              ends_with_ignoring_case(options.picture, ".png");
    if (!known_format) {
      throw UsageError{"the picture " + options.picture + " must end in .svg or .png"};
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
  return kExitInput;
}
