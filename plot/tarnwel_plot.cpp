// tarnwel-plot: draws the orbit table of a tarnwel run and checks how well the run kept the
// energy. Exit statuses: 0 done, 1 bad usage, 2 a file or its content could not be used.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "energy_check.h"
#include "orbit_picture.h"
#include "orbit_table.h"

#ifndef TARNWEL_PLOT_VERSION
#define TARNWEL_PLOT_VERSION "unknown"
#endif

namespace {

using namespace tarnwel_plot;

constexpr int kExitUsage = 1;
constexpr int kExitInput = 2;

constexpr const char* kUsage =
    "Usage: tarnwel-plot [TABLE] [-o PICTURE]\n"
    "Draw the orbit table of a tarnwel run and check how well the step kept the energy.\n"
    "\n"
    "  TABLE          the table to read (default: tarnwel.out); LF or CR LF line ends\n"
    "  -o, --output PICTURE\n"
    "                 the picture to write (default: tarnwel.svg); its name ends in\n"
    "                 .svg or .png, which chooses the format\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "The picture shows the orbit z against r with equal scales, r(t), z(t) and the\n"
    "relative energy error (E(t) - E(0)) / |E(0)|. The step eps that brings the\n"
    "velocities back to each row's time comes from the tarnwel.in beside the table, or\n"
    "else from the table's times. A summary goes to standard output.\n"
    "\n"
    "Exit status: 0 done; 1 bad usage; 2 a file could not be read or written, a row is\n"
    "malformed, or the table has no rows.\n";

struct Options {
  std::string table = "tarnwel.out";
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
  bool table_given = false;
  bool options_done = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (!options_done && (arg == "-h" || arg == "--help")) return Action::help;
    if (!options_done && arg == "--version") return Action::version;
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "-o" || arg == "--output")) {
      if (k + 1 >= args.size()) throw UsageError{"option " + arg + " needs a file name"};
      options.picture = args[++k];
    } else if (!options_done && arg.rfind("--output=", 0) == 0) {
      options.picture = arg.substr(9);
    } else if (!options_done && arg.rfind("-o", 0) == 0) {
      options.picture = arg.substr(2);
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      throw UsageError{"unknown option " + arg};
    } else if (table_given) {
      throw UsageError{"more than one table given (" + options.table + ", " + arg + ")"};
    } else {
      options.table = arg;
      table_given = true;
    }
  }
  if (options.picture.empty()) throw UsageError{"the picture's file name is empty"};
  if (options.table.empty()) throw UsageError{"the table's file name is empty"};
  return Action::run;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::string fixed3(long double value) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%.3Lf", value);
  return buffer;
}

int run(const Options& options) {
  const PictureFormat format =
      ends_with_ignoring_case(options.picture, ".png") ? PictureFormat::png : PictureFormat::svg;

  const OrbitTable table = read_table(options.table);
  if (table.left_out_rows > 0) {
    std::fprintf(stderr,
                 "tarnwel-plot: %s: note: %d row(s) with INF, NAN or a magnitude beyond 1e150 "
                 "left out, the first at line %d\n",
                 options.table.c_str(), table.left_out_rows, table.first_left_out_line);
  }
  if (table.rows.empty()) {
    throw InputError(
        options.table + ": " +
        (table.left_out_rows > 0 ? "no row with usable values" : "no rows (the table is empty)"));
  }

  const std::string input_path = directory_of(options.table) + "tarnwel.in";
  const StepChoice step = choose_step(table.rows, read_step_from_input(input_path));
  if (step.input_contradicted) {
    std::fprintf(stderr,
                 "tarnwel-plot: %s: note: its step %Lg does not match the table's times; "
                 "using %Lg from the times\n",
                 input_path.c_str(), step.input_eps, step.eps);
  }
  const std::vector<long double> errors = relative_energy_errors(table.rows, step.eps);
  const TableSummary summary = summarize(table.rows, errors);

  PictureData data;
  for (std::size_t k = 0; k < table.rows.size(); ++k) {
    const TableRow& row = table.rows[k];
    data.t.push_back(static_cast<double>(row.t));
    data.r.push_back(static_cast<double>(row.r));
    data.z.push_back(static_cast<double>(row.z));
    if (!std::isnan(errors[k])) {
      data.error_t.push_back(static_cast<double>(row.t));
      data.error_value.push_back(static_cast<double>(errors[k]));
    }
  }
  data.title = "tarnwel orbit " + options.table + ": " + std::to_string(summary.rows) +
               (summary.rows == 1 ? " row" : " rows") + ", t = " + fixed3(summary.t_first) +
               " to " + fixed3(summary.t_last);
  char step_text[64];
  std::snprintf(step_text, sizeof step_text, "%.6Lg", step.eps);
  switch (step.source) {
    case StepSource::input_file:
      data.energy_note = std::string("step ") + step_text + " from tarnwel.in";
      break;
    case StepSource::table_times:
      data.energy_note = std::string("step ") + step_text + " from the times";
      break;
    case StepSource::unknown:
      data.energy_note = "step unknown";
      break;
  }
  draw_picture(data, options.picture, format);

  std::string text = format_summary(options.table, summary, step);
  text += "picture       " + options.picture + "\n";
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : kExitInput;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    switch (parse_arguments(args, options)) {
      case Action::help:
        std::fputs(kUsage, stdout);
        return 0;
      case Action::version:
        std::fputs("tarnwel-plot " TARNWEL_PLOT_VERSION "\n", stdout);
        return 0;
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
