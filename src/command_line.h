// tarnwel's command line: what it asks for (a run with the files it names, the usage text, the
// version, or nothing because it is wrong), and the texts of --help and --version.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "galaxy_field.h"
#include "orbit_files.h"
#include "table_layout.h"

namespace tarnwel {

// The model's values given on the command line (--lz, --mass, --a, --h); each one not given
// is the model's own.
struct ModelOptions {
  std::optional<double> lz, mass, a, h;
};

// What the command line asks for: a run with the files it names, the usage text, the
// version, or nothing because it is wrong (error says how, e.g. "unknown option '-x'").
// quiet: no banner and no step lines; progress: the progress line on a terminal's error
// output.
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kWrong };
  Action action = Action::kRun;
  std::string input = orbit_files::kInputName;
  std::string table = orbit_files::kTableName;
  bool quiet = false;
  bool progress = false;
  ModelOptions model;
  std::string error;
};

// Reads the arguments after the program's name: tarnwel [OPTION...] [INPUT], with -o TABLE
// (--output), -q (--quiet), --progress, --lz L, --mass M, --a A, --h H, -h or --help,
// --version. A long option's value follows it or an '=' (--lz=500). Options come before
// "--"; after it every argument is a file name. Without -o, the table of a named INPUT is
// table_name_for(INPUT). "-" names no file: standard input and output are not files here.
CommandLine parse_command_line(std::span<const char* const> args);

// The model's own values, as the options take them (galaxy_field.h).
using galaxy::kDefaultA;
using galaxy::kDefaultH;
using galaxy::kDefaultLz;
using galaxy::kDefaultMass;

// The model of the options: the model's own with each value given put in (a double widened;
// L2 = Lz * Lz in extended precision, exact for every Lz of 32 significant bits or fewer).
galaxy::Model model_of(const ModelOptions& given);

// The model of the options in words, e.g. "M = 387200, a = 3.3, h = 0.325, Lz = 500
// (centrifugal term 250000/r^3)"; "" when it is the model's own, bit for bit.
std::string describe_model(const ModelOptions& given);

// The text of --help and of --version, with LF line ends.
std::string usage_text();
std::string version_text();

}  // namespace tarnwel
