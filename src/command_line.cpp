// The command line: tarnwel [OPTION...] [INPUT], and the texts of --help and --version.

#include "command_line.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#ifndef TARNWEL_VERSION
#error "TARNWEL_VERSION is the project's version, set by the build"
#endif

namespace tarnwel {
namespace {

// Starts from a fresh CommandLine, so whatever was parsed before the mistake is dropped and only
// action and error carry meaning.
CommandLine wrong(std::string error) {
  CommandLine command;
  command.action = CommandLine::Action::kWrong;
  command.error = std::move(error);
  return command;
}

// A lone "-" and an empty argument are not options, so they reach the file-name checks, which have
// their own messages. A negative number such as "-5" does look like one.
bool looks_like_option(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-';
}

// Why name cannot be the table, or "" when it can.
std::string table_problem(const std::string& option, std::string_view name) {
  if (name.empty()) return "option " + option + " needs a file name, not an empty one";
  if (name == "-") return "the table cannot go to standard output ('-'); name a file";
  return "";
}

// A model option: its name, where its value goes, and which values it takes.
struct ModelOption {
  enum Bound { kAny, kNotNegative, kPositive };
  std::string_view name;
  // A pointer to member lets one path in parse_command_line read, check and store every model
  // option; a new option needs a row in the table below.
  std::optional<double> ModelOptions::*value;
  Bound bound;
};

constexpr ModelOption kModelOptions[] = {
    {"--lz", &ModelOptions::lz, ModelOption::kAny},
    {"--mass", &ModelOptions::mass, ModelOption::kNotNegative},
    {"--a", &ModelOptions::a, ModelOption::kNotNegative},
    {"--h", &ModelOptions::h, ModelOption::kPositive},
};

// Reads the value of a model option into *value; returns why it is none, or "".
std::string read_model_value(const ModelOption& option, std::string_view text, double* value) {
  const std::string needs = "option " + std::string(option.name) + " needs ";
  // strtod needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  // The end test refuses trailing text such as "3x". Empty text would pass it, since strtod then
  // stops at the start, which is also the end; the empty test must also come before front().
  // strtod skips leading blanks, so they are refused separately.
  if (copy.empty() || end != copy.c_str() + copy.size() ||
      std::isspace(static_cast<unsigned char>(copy.front()))) {
    return needs + "a number, not '" + copy + "'";
  }
  // strtod accepts "inf" and "nan" and turns "1e999" into infinity, all with the whole text
  // consumed, so the bounds below see finite values only.
  if (!std::isfinite(v)) return needs + "a finite number, not '" + copy + "'";
  if (option.bound == ModelOption::kNotNegative && v < 0)
    return needs + "a number of at least 0, not '" + copy + "'";
  if (option.bound == ModelOption::kPositive && !(v > 0))
    return needs + "a number greater than 0, not '" + copy + "'";
  *value = v;
  return "";
}

}  // namespace

// One pass from left to right, in which the first mistake, --help or --version ends the reading:
// "--help --bad" shows the help, "--bad --help" is an error.
CommandLine parse_command_line(std::span<const char* const> args) {
  CommandLine command;
  bool input_given = false, table_given = false, options_done = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string_view arg = args[k];
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    // After "--" even "-x" is a file name, but an empty name and "-" are still refused.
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
    // Short options do not combine: "-qo" is not equal to "-q" and ends as an unknown option.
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
    // Without an '=', find returns npos and substr keeps the whole argument. "--lz=500" gives
    // "--lz", "-oout.txt" gives "-o", and "--quiet=1" gives "--quiet", which takes no value and so
    // is reported as unknown.
    const std::string_view name = long_option ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
    const ModelOption* model = nullptr;
    for (const ModelOption& option : kModelOptions) {
      if (option.name == name) model = &option;
    }
    if (name != "-o" && name != "--output" && model == nullptr) {
      return wrong("unknown option '" + std::string(arg) + "'");
    }
    const std::string shown(name);
    std::string_view value = arg.substr(name.size());
    // What follows a long name can only start with '='. "--output=" leaves an empty value here and
    // does not take the next argument; table_problem then refuses it. For "-o=x" the '=' stays
    // part of the file name.
    if (long_option && !value.empty()) {
      value.remove_prefix(1);  // the '='
    } else if (value.empty()) {
      if (k + 1 == args.size()) {
        return wrong("option " + shown + (model ? " needs a number" : " needs a file name"));
      }
      // Advancing k also keeps the loop from reading the value again as an argument of its own.
      value = args[++k];
      // "-o -q" most likely lacks its file name, so it is refused. Model values skip this test,
      // because "--lz -5" is a valid number.
      if (model == nullptr && looks_like_option(value)) {
        return wrong("option " + shown + " needs a file name before '" + std::string(value) +
                     "' (write ./" + std::string(value) + " for a file of that name)");
      }
    }
    if (model != nullptr) {
      // The optional itself records that the option was seen, so it is filled only after the value
      // has passed its checks.
      std::optional<double>& slot = command.model.*(model->value);
      if (slot) return wrong("option " + shown + " given twice");
      double v = 0;
      if (std::string problem = read_model_value(*model, value, &v); !problem.empty()) {
        return wrong(problem);
      }
      slot = v;
      continue;
    }
    // command.table starts with a default name, so a separate flag has to tell whether -o was
    // given.
    if (table_given) return wrong("option -o given twice");
    if (const std::string problem = table_problem(shown, value); !problem.empty()) {
      return wrong(problem);
    }
    command.table = value;
    table_given = true;
  }
  // This waits for the end of the loop because -o may come after INPUT. With neither given, both
  // default names stay.
  if (input_given && !table_given) command.table = orbit_files::table_name_for(command.input);
  return command;
}

galaxy::Model model_of(const ModelOptions& given) {
  galaxy::Model m = galaxy::kDefaultModel;
  // These tests ask whether a value is present, not whether it is nonzero, so "--mass 0" and "--lz
  // 0" take effect.
  if (given.mass) m.M = ext::from_double(*given.mass);
  if (given.a) m.a = ext::from_double(*given.a);
  if (given.h) m.h = ext::from_double(*given.h);
  // with_lz is handed m, not the default model, so the values replaced above are kept.
  if (given.lz) m = galaxy::with_lz(m, ext::from_double(*given.lz));
  return m;
}

namespace {

bool same_bits(ext::Real x, ext::Real y) {
  const ext::Bits a = ext::bits_of(x), b = ext::bits_of(y);
  return a.mant == b.mant && a.sign_exp == b.sign_exp;
}

// A value as its shortest decimal that reads back the same double.
std::string shortest(double v) {
  char text[32];
  const double size = std::fabs(v);
  // In this range plain to_chars would pick the shorter notation and print 100000 as "1e+05";
  // fixed keeps "100000". Outside it, fixed could need hundreds of characters, more than text
  // holds.
  const bool fixed = size == 0 || (size >= 1e-4 && size < 1e15);
  const auto end = fixed ? std::to_chars(text, text + sizeof text, v, std::chars_format::fixed).ptr
                         : std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

}  // namespace

std::string describe_model(const ModelOptions& given) {
  const galaxy::Model m = model_of(given), d = galaxy::kDefaultModel;
  // The resulting models are compared, not the options given, so an option that repeats a default
  // value bit for bit yields no text.
  if (same_bits(m.M, d.M) && same_bits(m.a, d.a) && same_bits(m.h, d.h) && same_bits(m.L2, d.L2)) {
    return "";
  }
  // Values not given are filled in from the defaults, so the text names all four even when one
  // option changed the model.
  const double lz = given.lz.value_or(kDefaultLz);
  return "M = " + shortest(given.mass.value_or(kDefaultMass)) +
         ", a = " + shortest(given.a.value_or(kDefaultA)) +
         ", h = " + shortest(given.h.value_or(kDefaultH)) + ", Lz = " + shortest(lz) +
         (lz == 0 ? " (no centrifugal term)" : " (centrifugal term " + shortest(lz * lz) + "/r^3)");
}

// The defaults and option names are written out here as plain text, so a change to the constants,
// kModelOptions or the parser must be repeated in it.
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

}  // namespace tarnwel
