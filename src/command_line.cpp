// The command line: tarnwel [-o TABLE] [INPUT], and the texts of --help and --version.

#include "command_line.h"

#include <string>
#include <string_view>

#ifndef TARNWEL_VERSION
#error "TARNWEL_VERSION is the project's version, set by the build"
#endif

namespace tarnwel {
namespace {

CommandLine wrong(std::string error) {
  CommandLine command;
  command.action = CommandLine::Action::kWrong;
  command.error = std::move(error);
  return command;
}

bool looks_like_option(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-';
}

// Why name cannot be the table, or "" when it can.
std::string table_problem(std::string_view name) {
  if (name.empty()) return "option -o needs a file name, not an empty one";
  if (name == "-") return "the table cannot go to standard output ('-'); name a file";
  return "";
}

}  // namespace

CommandLine parse_command_line(std::span<const char* const> args) {
  CommandLine command;
  bool input_given = false, table_given = false, options_done = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string_view arg = args[k];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && looks_like_option(arg)) {
      if (arg == "-h" || arg == "--help") {
        command.action = CommandLine::Action::kHelp;
        return command;
      }
      if (arg == "--version") {
        command.action = CommandLine::Action::kVersion;
        return command;
      }
      if (!arg.starts_with("-o") || arg.starts_with("--")) {
        return wrong("unknown option '" + std::string(arg) + "'");
      }
      // -o TABLE, or -oTABLE.
      std::string_view name = arg.substr(2);
      if (arg == "-o") {
        if (k + 1 == args.size()) return wrong("option -o needs a file name");
        name = args[++k];
        if (looks_like_option(name)) {
          return wrong("option -o needs a file name before '" + std::string(name) + "' (write ./" +
                       std::string(name) + " for a file of that name)");
        }
      }
      if (table_given) return wrong("option -o given twice");
      if (const std::string problem = table_problem(name); !problem.empty()) {
        return wrong(problem);
      }
      command.table = name;
      table_given = true;
    } else {
      if (arg.empty()) return wrong("the input file name is empty");
      if (arg == "-") {
        return wrong(
            "the input cannot be standard input ('-'); name a file (./- for a file "
            "of that name)");
      }
      if (input_given) {
        return wrong("one input file only, not both '" + command.input + "' and '" +
                     std::string(arg) + "'");
      }
      command.input = arg;
      input_given = true;
    }
  }
  if (input_given && !table_given) command.table = orbit_files::table_name_for(command.input);
  return command;
}

std::string usage_text() {
  return "Usage: tarnwel [-o TABLE] [INPUT]\n"
         "Integrates the orbit of a star in the meridional plane (r, z) of a model of the\n"
         "Galaxy with a leapfrog scheme, and writes the sampled states as a table.\n"
         "\n"
         "INPUT (tarnwel.in when not given) holds seven values separated by blanks:\n"
         "  r z vr vz eps N S\n"
         "the initial position and velocity, the time step, the number of steps, and a\n"
         "table row every S steps. The table (i t r z vr vz ar az per row) goes to TABLE;\n"
         "without -o, to INPUT with its final .in replaced by .out (or .out appended),\n"
         "or to tarnwel.out. Standard output shows a banner and the number of each step.\n"
         "\n"
         "  -o TABLE    write the table to TABLE\n"
         "  -h, --help  show this text and exit\n"
         "  --version   show the version and exit\n"
         "\n"
         "The manual: man tarnwel (man/tarnwel.1 in the sources), and README.md.\n";
}

std::string version_text() {
  return std::string("tarnwel ") + TARNWEL_VERSION + "\n";
}

}  // namespace tarnwel
