// tarnwel's command line: what it asks for (a run with the files it names, the usage text, the
// version, or nothing because it is wrong), and the texts of --help and --version.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/file_names.h"
#include "core/model_options.h"

namespace tarnwel {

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

// The text of --help and of --version, with LF line ends.
std::string usage_text();
std::string version_text();

// text as a message shows it, on its one line: each control character (a newline in a file
// name, say) as \n, \r, \t or \xHH, the rest as it is.
std::string escaped(std::string_view text);

}  // namespace tarnwel
