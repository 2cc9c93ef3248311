// The command line: tarnwel [OPTION...] [INPUT], and the texts of --help and --version.

#include "cli/command_line.h"

#include <string>
#include <string_view>

#ifndef TARNWEL_VERSION
#error "TARNWEL_VERSION is the project's version, set by the build"
#endif

namespace tarnwel {
namespace {

// Starts from a fresh CommandLine, so whatever was parsed before the error is dropped and only the
// action and the message are set.
CommandLine wrong(std::string error) {
  CommandLine command;
  command.action = CommandLine::Action::kWrong;
  command.error = std::move(error);
  return command;
}

// A lone "-" is too short to count as an option, so it reaches the checks that refuse it by name
// as input or table.
bool looks_like_option(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-';
}

// Why name cannot be the table, or "" when it can.
std::string table_problem(const std::string& option, std::string_view name) {
  if (name.empty()) return "option " + option + " needs a file name, not an empty one";
  if (name == "-") return "the table cannot go to standard output ('-'); name a file";
  return "";
}

}  // namespace

// One pass from left to right, ended by the first error or by a request for help or version:
// "--help --bad" shows the help, while "--bad --help" is an error.
CommandLine parse_command_line(std::span<const char* const> args) {
  CommandLine command;
  bool input_given = false, table_given = false, options_done = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string_view arg = args[k];
    // Only the first "--" is swallowed; after it, "-q" or a second "--" is taken as the input's
    // name.
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    if (options_done || !looks_like_option(arg)) {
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
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      command.action = CommandLine::Action::kHelp;
      return command;
    }
    if (arg == "--version") {
      command.action = CommandLine::Action::kVersion;
      return command;
    }
    if (arg == "-q" || arg == "--quiet") {
      command.quiet = true;
      continue;
    }
    if (arg == "--progress") {
      command.progress = true;
      continue;
    }
    // The options with a value: -o TABLE or -oTABLE, and --NAME VALUE or --NAME=VALUE.
    const bool long_option = arg.starts_with("--");
    // Without an '=', find gives npos and substr keeps the whole argument. A short option is cut
    // to two characters, so "-oT" gives "-o", while "-qo" gives "-q", which takes no value and is
    // refused as unknown: short flags cannot be joined.
    const std::string_view name = long_option ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
    const bool model = is_model_option(name);
    if (name != "-o" && name != "--output" && !model) {
      return wrong("unknown option '" + std::string(arg) + "'");
    }
    const std::string shown(name);
    std::string_view value = arg.substr(name.size());
    // "--output=T" leaves "=T" here and so "T". "--output=" ends with an empty value without
    // taking the next argument, and table_problem refuses it.
    if (long_option && !value.empty()) {
      value.remove_prefix(1);  // the '='
    } else if (value.empty()) {
      if (k + 1 == args.size()) {
        return wrong("option " + shown + (model ? " needs a number" : " needs a file name"));
      }
      // Advancing k keeps the loop from reading the value again as an argument of its own. A model
      // value may start with '-', as a negative number does, so only a table name is held to the
      // option check.
      value = args[++k];
      if (!model && looks_like_option(value)) {
        return wrong("option " + shown + " needs a file name before '" + std::string(value) +
                     "' (write ./" + std::string(value) + " for a file of that name)");
      }
    }
    if (model) {
      // An empty string means the value was accepted. Unlike -o, a model option given twice is not
      // refused here.
      if (std::string problem = set_model_option(name, value, command.model); !problem.empty()) {
        return wrong(problem);
      }
      continue;
    }
    if (table_given) return wrong("option -o given twice");
    if (const std::string problem = table_problem(shown, value); !problem.empty()) {
      return wrong(problem);
    }
    command.table = value;
    table_given = true;
  }
  // Done after the loop because -o may stand before or after INPUT. With neither given,
  // command.table keeps its initial value.
  if (input_given && !table_given) command.table = orbit_files::table_name_for(command.input);
  return command;
}

// The defaults shown are plain text, not taken from the model, so a change to them must be
// repeated here.
std::string usage_text() {
  return "Usage: tarnwel [OPTION...] [INPUT]\n"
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
         "  -o, --output TABLE  write the table to TABLE\n"
         "  -q, --quiet         nothing on standard output: no banner, no step lines\n"
         "                      (messages still go to the error output)\n"
         "      --progress      while the run goes on, one line on the error output when\n"
         "                      it is a terminal: the step, the share done, the rate and\n"
         "                      the time left\n"
         "      --lz L          angular momentum about the axis: the centrifugal term is\n"
         "                      L^2/r^3 (default 1760; 0 for none)\n"
         "      --mass M        mass parameter of the potential (default 387200)\n"
         "      --a A           its radial scale length (default 3.3)\n"
         "      --h H           its vertical scale height (default 0.325)\n"
         "  -h, --help          show this text and exit\n"
         "      --version       show the version and exit\n"
         "\n"
         "The potential is -M / sqrt(r^2 + (a + sqrt(z^2 + h^2))^2). A model that is not\n"
         "the default is said on the error output as the run starts.\n"
         "\n"
         "The manual: man tarnwel (man/tarnwel.1 in the sources), and README.md.\n";
}

std::string version_text() {
  return std::string("tarnwel ") + TARNWEL_VERSION + "\n";
}

// Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable. A backslash is not doubled, so
// the result cannot be turned back into the original without doubt.
std::string escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a byte such as 0xc3 would be negative and fail the test against 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      shown += "\\x";
      // The high four bits, then the low four: 0x1b gives '1' and 'b', shown as \x1b.
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    }
  }
  return shown;
}

}  // namespace tarnwel
