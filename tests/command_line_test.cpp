// The command line, the warnings and the hints: the parser on its own, then the built
// program in a temporary folder, where every refusal must leave the files as they were.

#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;
using Action = tarnwel::CommandLine::Action;

// The text with every LF as CR LF, as the program writes it.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

tarnwel::CommandLine parse(const std::vector<const char*>& args) {
  return tarnwel::parse_command_line(args);
}

// The arguments, for a trace.
std::string shown(const std::vector<const char*>& args) {
  return testing::PrintToString(std::vector<std::string>(args.begin(), args.end()));
}

// ---- the parser ----

TEST(CommandLine, NamesTheFiles) {
  struct Case {
    std::vector<const char*> args;
    const char* input;
    const char* table;
  };
  const Case cases[] = {
      {{}, "tarnwel.in", "tarnwel.out"},
      {{"orbit1.in"}, "orbit1.in", "orbit1.out"},
      {{"orbit1"}, "orbit1", "orbit1.out"},
      {{"runs.in/orbit"}, "runs.in/orbit", "runs.in/orbit.out"},  // only a final .in
      {{"a.in.in"}, "a.in.in", "a.in.out"},
      {{"a.IN"}, "a.IN", "a.IN.out"},
      {{"-o", "t.txt"}, "tarnwel.in", "t.txt"},
      {{"--output", "t.txt"}, "tarnwel.in", "t.txt"},
      {{"--output=t.txt", "orbit1.in"}, "orbit1.in", "t.txt"},
      {{"-q", "--progress", "--lz", "500", "orbit1.in"}, "orbit1.in", "orbit1.out"},
      {{"-ot.txt"}, "tarnwel.in", "t.txt"},
      {{"-o", "t.txt", "orbit1.in"}, "orbit1.in", "t.txt"},
      {{"orbit1.in", "-o", "t.txt"}, "orbit1.in", "t.txt"},
      {{"--", "-x.in"}, "-x.in", "-x.out"},
      {{"-o", "t.txt", "--", "--help"}, "--help", "t.txt"},
      {{"--", "--"}, "--", "--.out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.args));
    const auto got = parse(c.args);
    EXPECT_EQ(got.action, Action::kRun) << got.error;
    EXPECT_EQ(got.input, c.input);
    EXPECT_EQ(got.table, c.table);
  }
}

// The console and model options of a command line in words: "quiet progress lz=500 ...".
std::string options_of(const tarnwel::CommandLine& command) {
  std::string words;
  auto add = [&](const std::string& word) { words += (words.empty() ? "" : " ") + word; };
  if (command.quiet) add("quiet");
  if (command.progress) add("progress");
  for (const auto& [name, value] :
       {std::pair{"lz", command.model.lz}, std::pair{"mass", command.model.mass},
        std::pair{"a", command.model.a}, std::pair{"h", command.model.h}}) {
    if (value) add(std::string(name) + "=" + testing::PrintToString(*value));
  }
  return words;
}

TEST(CommandLine, ReadsTheConsoleAndModelOptions) {
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{}, ""},
      {{"-q"}, "quiet"},
      {{"--quiet", "--progress"}, "quiet progress"},
      {{"--progress", "orbit1.in"}, "progress"},
      {{"--lz", "500"}, "lz=500"},
      {{"--lz=0"}, "lz=0"},
      {{"--lz", "-1760"}, "lz=-1760"},
      {{"--mass", "1e5", "--a=0", "--h", "0.25"}, "mass=100000 a=0 h=0.25"},
      {{"--h", "3.3e-1", "-q", "--lz", "1760"}, "quiet lz=1760 h=0.33"},
      {{"--", "-q"}, ""},  // a file named -q
  };
  for (const auto& [args, want] : cases) {
    const auto got = parse(args);
    ASSERT_EQ(got.action, Action::kRun) << shown(args) << ": " << got.error;
    EXPECT_EQ(options_of(got), want) << shown(args);
  }
}

TEST(CommandLine, HelpAndVersionWinWhereTheyStand) {
  struct Case {
    std::vector<const char*> args;
    Action action;
  };
  const Case cases[] = {
      {{"-h"}, Action::kHelp},
      {{"--help"}, Action::kHelp},
      {{"--version"}, Action::kVersion},
      {{"orbit1.in", "--help"}, Action::kHelp},
      {{"--help", "-x"}, Action::kHelp},
      {{"--version", "--help"}, Action::kVersion},
      {{"-x", "--help"}, Action::kWrong},  // read in order: -x is wrong before help is asked
      {{"--", "--help"}, Action::kRun},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.args));
    EXPECT_EQ(parse(c.args).action, c.action);
  }
}

TEST(CommandLine, SaysWhatIsWrong) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
  const Case cases[] = {
      {{"-x"}, "unknown option '-x'"},
      {{"--hlep"}, "unknown option '--hlep'"},
      {{"--help=all"}, "unknown option '--help=all'"},
      {{"--outputs", "t.txt"}, "unknown option '--outputs'"},
      {{"--quiet=yes"}, "unknown option '--quiet=yes'"},
      {{"-qv"}, "unknown option '-qv'"},
      {{"--output"}, "option --output needs a file name"},
      {{"--output", "-q"},
       "option --output needs a file name before '-q' (write ./-q for a file of that name)"},
      {{"--output="}, "option --output needs a file name, not an empty one"},
      {{"-o", "a.out", "--output", "b.out"}, "option -o given twice"},
      {{"--lz"}, "option --lz needs a number"},
      {{"--lz", "abc"}, "option --lz needs a number, not 'abc'"},
      {{"--lz", "500x"}, "option --lz needs a number, not '500x'"},
      {{"--lz="}, "option --lz needs a number, not ''"},
      {{"--lz", " 500"}, "option --lz needs a number, not ' 500'"},
      {{"--lz", "inf"}, "option --lz needs a finite number, not 'inf'"},
      {{"--mass", "nan"}, "option --mass needs a finite number, not 'nan'"},
      {{"--a", "1e999"}, "option --a needs a finite number, not '1e999'"},
      {{"--mass", "-1"}, "option --mass needs a number of at least 0, not '-1'"},
      {{"--a", "-0.5"}, "option --a needs a number of at least 0, not '-0.5'"},
      {{"--h", "0"}, "option --h needs a number greater than 0, not '0'"},
      {{"--h", "-0.3"}, "option --h needs a number greater than 0, not '-0.3'"},
      {{"--lz", "1", "--lz=2"}, "option --lz given twice"},
      {{"-o"}, "option -o needs a file name"},
      {{"orbit1.in", "-o"}, "option -o needs a file name"},
      {{"-o", "--help"},
       "option -o needs a file name before '--help' (write ./--help for a file of that name)"},
      {{"-o", ""}, "option -o needs a file name, not an empty one"},
      {{"-o", "-"}, "the table cannot go to standard output ('-'); name a file"},
      {{"-o", "a.out", "-ob.out"}, "option -o given twice"},
      {{"a.in", "b.in"}, "one input file only, not both 'a.in' and 'b.in'"},
      {{""}, "the input file name is empty"},
      {{"-"},
       "the input cannot be standard input ('-'); name a file (./- for a file of that name)"},
      {{"--", "-"},
       "the input cannot be standard input ('-'); name a file (./- for a file of that name)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.args));
    const auto got = parse(c.args);
    EXPECT_EQ(got.action, Action::kWrong);
    EXPECT_EQ(got.error, c.error);
  }
}

// A control character in a name keeps a message on its one line: shown escaped.
TEST(CommandLine, EscapedShowsControlCharacters) {
  EXPECT_EQ(tarnwel::escaped("plain/name.in"), "plain/name.in");
  EXPECT_EQ(tarnwel::escaped(std::string("\n\r\t\x1b\x7f\\ \xc3\xa9", 9)),
            "\\n\\r\\t\\x1b\\x7f\\ \xc3\xa9");
}

// ---- the program in a folder ----

// A folder's files, by path relative to it; a directory shows as "<dir>".
using Files = std::map<std::string, std::string>;

constexpr char kOldTable[] = "an old table\r\n";
constexpr char kDirectory[] = "<dir>";

Files files_in(const fs::path& dir) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    files[name] = entry.is_directory() ? std::string(kDirectory) : support::read_file(entry.path());
  }
  return files;
}

struct FolderRun {
  support::Outcome outcome;
  Files before, after;
};

// Runs tarnwel with args in a fresh folder holding files (directories as kDirectory) and an
// old tarnwel.out, under a file size limit if one is given.
FolderRun run_in_folder(const std::vector<std::string>& args, Files files,
                        std::optional<rlim_t> file_size_limit = std::nullopt,
                        support::Console console = support::Console::kFile) {
  support::ScopedTempDir dir;
  files.emplace("tarnwel.out", kOldTable);
  for (const auto& [name, content] : files) {
    const fs::path path = dir.path() / name;
    fs::create_directories(path.parent_path());
    if (content == kDirectory) {
      fs::create_directory(path);
    } else {
      support::write_file(path, content);
    }
  }
  support::Options options;
  options.args = args;
  options.file_size_limit = file_size_limit;
  options.console = console;
  FolderRun run;
  run.before = files_in(dir.path());
  run.outcome = support::run_in(dir.path(), TARNWEL_BINARY, options);
  run.after = files_in(dir.path());
  return run;
}

// What a plain run of the worked example shows on standard output.
const std::string& example_console() {
  static const std::string console = support::run(support::kExampleInput).out;
  return console;
}

// Refusals: one line and the pointer to --help, status 1, nothing on standard output, and
// every file as it was, the old table byte for byte.
TEST(CommandLineRun, RefusalsTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"-x"}, "unknown option '-x'"},
      {{"--hlep"}, "unknown option '--hlep'"},
      {{"-o"}, "option -o needs a file name"},
      {{"-o", "--version"},
       "option -o needs a file name before '--version' (write ./--version for a file of that "
       "name)"},
      {{"-o", "-"}, "the table cannot go to standard output ('-'); name a file"},
      {{"-o", "new.out", "-o", "other.out"}, "option -o given twice"},
      {{"tarnwel.in", "orbit1.in"}, "one input file only, not both 'tarnwel.in' and 'orbit1.in'"},
      {{"-"},
       "the input cannot be standard input ('-'); name a file (./- for a file of that name)"},
      {{""}, "the input file name is empty"},
      {{"orbit1.in", "-x", "--help"}, "unknown option '-x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto run = run_in_folder(
        c.args, {{"tarnwel.in", support::kExampleInput}, {"orbit1.in", support::kExampleInput}});
    EXPECT_EQ(run.outcome.status, 1);
    EXPECT_EQ(run.outcome.out, "");
    EXPECT_EQ(run.outcome.err,
              "tarnwel: " + std::string(c.error) + "\r\nTry 'tarnwel --help'.\r\n");
    EXPECT_EQ(run.after, run.before);
    EXPECT_EQ(run.after.at("tarnwel.out"), kOldTable);
  }
}

TEST(CommandLineRun, HelpAndVersionOpenNothing) {
  // Their lines end in LF alone, as v=$(tarnwel --version) and tarnwel --help | grep want.
  const std::string usage = tarnwel::usage_text();
  const std::string version = tarnwel::version_text();
  EXPECT_EQ(version, "tarnwel " TARNWEL_PROJECT_VERSION "\n");
  EXPECT_TRUE(usage.starts_with("Usage: tarnwel [OPTION...] [INPUT]\n"));
  EXPECT_EQ(usage.find('\r'), std::string::npos);
  // The model's defaults are said with their options.
  for (const char* text :
       {"man tarnwel", "--lz L", "(default 1760; 0 for none)", "(default 387200)", "(default 3.3)",
        "(default 0.325)", "--quiet", "--progress", "-o, --output TABLE"}) {
    EXPECT_NE(usage.find(text), std::string::npos) << text;
  }
  const struct {
    std::vector<std::string> args;
    const std::string& out;
  } cases[] = {
      {{"-h"}, usage},
      {{"--help"}, usage},
      {{"orbit1.in", "-o", "t.txt", "--help"}, usage},
      {{"--version"}, version},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto run = run_in_folder(c.args, {{"tarnwel.in", support::kExampleInput}});
    EXPECT_EQ(run.outcome.status, 0);
    EXPECT_EQ(run.outcome.out, c.out);
    EXPECT_EQ(run.outcome.err, "");
    EXPECT_EQ(run.after, run.before);
  }
}

TEST(CommandLineRun, HelpThatCannotBeWrittenFails) {
  // /dev/full refuses every write: the usage text is the product, so this is an error.
  support::ScopedTempDir dir;
  const std::string script =
      std::string(TARNWEL_BINARY) + " --help > /dev/full 2> " + (dir.path() / "err").string();
  const int status = std::system(script.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(support::read_file(dir.path() / "err"),
            "tarnwel: cannot write standard output: No space left on device\r\n");
}

// Standard output closed (tarnwel >&-) is standard output that cannot be written, as for
// tarnwel-plot: the run and its table go to their end, then the failure is said, status 2;
// with --quiet nothing is written there, and nothing fails. --help and --version, whose text
// is the product, fail at once.
TEST(CommandLineRun, ClosedStandardOutputIsAFailedWrite) {
  const std::string failed = "tarnwel: cannot write standard output: Bad file descriptor\r\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    bool table;  // the table is written
  };
  const Case cases[] = {
      {{}, 2, failed, true},
      {{"-q"}, 0, "", true},
      {{"--help"}, 2, failed, false},
      {{"--version"}, 2, failed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    support::ScopedTempDir dir;
    support::write_file(dir.path() / "tarnwel.in", support::kExampleInput);
    support::Options options;
    options.args = c.args;
    options.console = support::Console::kClosedStdout;
    const auto r = support::run_in(dir.path(), TARNWEL_BINARY, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.table) {
      EXPECT_EQ(support::read_file(dir.path() / "tarnwel.out"), support::kExampleTable);
    } else {
      EXPECT_FALSE(fs::exists(dir.path() / "tarnwel.out"));
    }
  }
}

// Runs with named files: the table goes where the command line says, with the bytes of a
// plain run; the banner is the fixed text; other files stay as they were.
TEST(CommandLineRun, NamedFilesGetThePlainRunsBytes) {
  struct Case {
    std::vector<std::string> args;
    Files files;  // besides the old tarnwel.out
    const char* table;
  };
  const Case cases[] = {
      {{}, {{"tarnwel.in", support::kExampleInput}}, "tarnwel.out"},
      {{"tarnwel.in"}, {{"tarnwel.in", support::kExampleInput}}, "tarnwel.out"},
      {{"orbit1.in"}, {{"orbit1.in", support::kExampleInput}}, "orbit1.out"},
      {{"orbit1"}, {{"orbit1", support::kExampleInput}}, "orbit1.out"},
      {{"-o", "t.txt"}, {{"tarnwel.in", support::kExampleInput}}, "t.txt"},
      {{"-ot.txt"}, {{"tarnwel.in", support::kExampleInput}}, "t.txt"},
      {{"orbit1.in", "-o", "runs/t.txt"},
       {{"orbit1.in", support::kExampleInput}, {"runs", kDirectory}},
       "runs/t.txt"},
      {{"runs/a.in"}, {{"runs/a.in", support::kExampleInput}}, "runs/a.out"},
      {{"--", "-x.in"}, {{"-x.in", support::kExampleInput}}, "-x.out"},
      {{"-o", "orbit1.out", "orbit1.in"},  // an old table of that name is replaced
       {{"orbit1.in", support::kExampleInput}, {"orbit1.out", "older\r\n"}},
       "orbit1.out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto run = run_in_folder(c.args, c.files);
    EXPECT_EQ(run.outcome.status, 0);
    EXPECT_EQ(run.outcome.err, "");
    EXPECT_EQ(run.outcome.out, example_console());
    Files expected = run.before;
    expected[c.table] = support::kExampleTable;
    EXPECT_EQ(run.after, expected);
  }
}

// Every message names the file it is about, as the command line named it, a control
// character in it escaped (\n, \t, \r, \xHH) so that the message stays on its one line; a
// run that cannot start touches no file and writes nothing on standard output.
TEST(CommandLineRun, MessagesNameTheFilesUsed) {
  struct Case {
    std::vector<std::string> args;
    Files files;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {{"missing.in"}, {}, 2, "tarnwel: cannot open missing.in: No such file or directory\r\n"},
      {{"dir.in"}, {{"dir.in", kDirectory}}, 2, "tarnwel: cannot read dir.in: Is a directory\r\n"},
      {{"-o", "nowhere/t.txt"},
       {{"tarnwel.in", support::kExampleInput}},
       2,
       "tarnwel: cannot create nowhere/t.txt: No such file or directory\r\n"},
      {{"a\nb.in"}, {}, 2, "tarnwel: cannot open a\\nb.in: No such file or directory\r\n"},
      {{"-o", "no\tdir/t.out"},
       {{"tarnwel.in", support::kExampleInput}},
       2,
       "tarnwel: cannot create no\\tdir/t.out: No such file or directory\r\n"},
      {{"c\x01.in"},
       {{"c\x01.in", "8 0"}},
       2,
       "tarnwel: c\\x01.in: read 2 of 7 values (r z vr vz eps N S); reading stopped at line 1, "
       "column 4, at the end of the data\r\n"},
      {{"-x\ny"}, {}, 1, "tarnwel: unknown option '-x\\ny'\r\nTry 'tarnwel --help'.\r\n"},
      {{"a.in", "b\r.in"},
       {},
       1,
       "tarnwel: one input file only, not both 'a.in' and 'b\\r.in'\r\nTry 'tarnwel --help'.\r\n"},
      {{"short.in"},
       {{"short.in", "8 0\n0 -x"}},
       2,
       "tarnwel: short.in: read 3 of 7 values (r z vr vz eps N S); reading stopped at line 2, "
       "column 4, at 'x'\r\n"},
      {{"-o", "t.txt", "comma.in"},
       {{"comma.in", "8,0 0 0 0.001 10 2"}},
       2,
       "tarnwel: comma.in: read 1 of 7 values (r z vr vz eps N S); reading stopped at line 1, "
       "column 2, at ','\r\n"
       "tarnwel: hint: separate the values with blanks, not commas, and write decimals with a "
       "point\r\n"},
      {{"huge.in"},
       {{"huge.in", "2e4932 0 0 0 0.001 5 1"}},
       3,
       "Floating point error: Overflow.\r\nAbnormal program termination\r\n"
       "tarnwel: stopped while reading huge.in\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto run = run_in_folder(c.args, c.files);
    EXPECT_EQ(run.outcome.status, c.status);
    EXPECT_EQ(run.outcome.err, c.err);
    EXPECT_EQ(run.outcome.out, "");  // not even the banner: the run never started
    EXPECT_EQ(run.after, run.before);
  }
}

TEST(CommandLineRun, AnyFiniteLzStartsTheRun) {
  // L2 is formed as the run forms it, in extended: an Lz whose square is beyond the double's
  // range is no fault of the model line, and the line says the square the run divides by.
  const auto run = run_in_folder({"-q", "--lz", "1.4e154"}, {{"tarnwel.in", "8 0 0 0 0 1 1\n"}});
  EXPECT_EQ(run.outcome.status, 0);
  EXPECT_EQ(run.outcome.err,
            "tarnwel: model: M = 387200, a = 3.3, h = 0.325, Lz = 1.4e+154 (centrifugal term "
            "1.96e+308/r^3)\r\ntarnwel: warning: eps = 0: the star does not move\r\n");
  EXPECT_EQ(
      std::count(run.after.at("tarnwel.out").begin(), run.after.at("tarnwel.out").end(), '\n'), 1);
}

TEST(CommandLineRun, WriteFailureNamesTheTable) {
  // Rows of 74 bytes under a file size limit: the short run fails as the table is closed,
  // the long ones while they are still stepping, through the second thread or, on a
  // terminal, directly. The rows that fit whole stay.
  // Under a limit of 1000 bytes the console's file cannot take the banner either.
  struct Case {
    const char* input;
    rlim_t limit;
    support::Console console;
    bool console_cut;
  };
  const Case cases[] = {
      {"8 0 0 0 0.001 100 1\n", 1000, support::Console::kFile, true},
      {"8 0 0 0 0.001 5000 1\n", 100000, support::Console::kFile, false},
      {"8 0 0 0 0.001 5000 1\n", 100000, support::Console::kTerminal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto run = run_in_folder({"-o", "t.txt"}, {{"tarnwel.in", c.input}}, c.limit, c.console);
    EXPECT_EQ(run.outcome.status, 2);
    // Where the run stopped: after its 100 steps, at the table's last write; else where the
    // failure was met, the console's last step.
    const std::string steps =
        c.console_cut ? "100 of 100" : support::last_step_line(run.outcome.out) + " of 5000";
    EXPECT_EQ(
        run.outcome.err,
        "tarnwel: cannot write t.txt: File too large (stopped after step " + steps + ")\r\n" +
            (c.console_cut ? "tarnwel: cannot write standard output: File too large\r\n" : ""));
    EXPECT_EQ(run.after.at("t.txt").size(), c.limit / 74 * 74);
    EXPECT_EQ(run.after.at("tarnwel.out"), kOldTable);
  }
}

// A table that is the input itself, by its name, another spelling of it or a link, is
// refused before a byte of either is lost.
TEST(CommandLineRun, TableThatIsTheInputIsRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* link;  // made to orbit1.in first: "hard:NAME" or "soft:NAME", or nullptr
    const char* err;
  };
  const Case cases[] = {
      {{"-o", "orbit1.in", "orbit1.in"}, nullptr, "orbit1.in is the same file as orbit1.in"},
      {{"-o", "./orbit1.in", "orbit1.in"}, nullptr, "./orbit1.in is the same file as orbit1.in"},
      {{"-o", "copy.out", "orbit1.in"}, "hard:copy.out", "copy.out is the same file as orbit1.in"},
      {{"orbit1.in"}, "soft:orbit1.out", "orbit1.out is the same file as orbit1.in"},
      {{"-o", "tarnwel.in"}, nullptr, "tarnwel.in is the same file as tarnwel.in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    support::ScopedTempDir dir;
    support::write_file(dir.path() / "orbit1.in", support::kExampleInput);
    support::write_file(dir.path() / "tarnwel.in", support::kExampleInput);
    support::write_file(dir.path() / "tarnwel.out", kOldTable);
    if (c.link != nullptr) {
      const std::string link = c.link;
      const fs::path to = dir.path() / link.substr(5);
      if (link.starts_with("hard:")) fs::create_hard_link(dir.path() / "orbit1.in", to);
      if (link.starts_with("soft:")) fs::create_symlink("orbit1.in", to);
    }
    const Files before = files_in(dir.path());
    support::Options options;
    options.args = c.args;
    const auto outcome = support::run_in(dir.path(), TARNWEL_BINARY, options);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "tarnwel: " + std::string(c.err) + ": the table would overwrite the input\r\n");
    EXPECT_EQ(files_in(dir.path()), before);
  }
}

// ---- warnings ----

// A record that runs but is very likely a mistake: one warning line each on the error
// output, and the run exactly as without them (the same input in another spelling, where
// there is one, gives the same bytes with no warning).
TEST(Warnings, SayWhatTheRecordMeansAndRunAsBefore) {
  struct Case {
    const char* input;
    const char* err;
    const char* same_as;  // nullptr: no spelling without the warning
    int status;
  };
  const Case cases[] = {
      {"8 0 0 0 0.001 05000 1000", "N = 05000 is octal: 2560 steps", "8 0 0 0 0.001 2560 1000", 0},
      {"8 0 0 0 0.001 01 1", nullptr, "8 0 0 0 0.001 1 1", 0},  // one digit: the same in both
      {"8 0 0 0 0.001 010 1", "N = 010 is octal: 8 steps", "8 0 0 0 0.001 8 1", 0},
      {"8 0 0 0 0.001 +011 1", "N = +011 is octal: 9 steps", "8 0 0 0 0.001 9 1", 0},
      {"8 0 0 0 0.001 20 012", "S = 012 is octal: a row every 10 steps", "8 0 0 0 0.001 20 10", 0},
      {"8 0 0 0 0.001 20 -012", "S = -012 is octal: -10, a row every 10 steps",
       "8 0 0 0 0.001 20 10", 0},
      {"8 0 0 0 0.001 30 0000000000000000000000000000000000000000030",
       "S = 000000000000000000000000... is octal: a row every 24 steps", "8 0 0 0 0.001 30 24", 0},
      {"8 0 0 0 0.001 0 1", "N = 0: no step is run", nullptr, 0},
      {"8 0 0 0 0.001 -7 1", "N = -7: no step is run", nullptr, 0},
      {"8 0 0 0 0.001 -010 1", "N = -010 is octal: -8\nN = -8: no step is run", nullptr, 0},
      {"8 0 0 0 0.001 10 11", "S = 11 is larger than N = 10: only the first row is written",
       nullptr, 0},
      {"8 0 0 0 0 5 1", "eps = 0: the star does not move", nullptr, 0},
      {"8 0 0 0 -0 5 1", "eps = 0: the star does not move", nullptr, 0},
      // 08 reads as 0 and leaves the 8 for S; 09 as S reads as 0 and stops at step 2.
      {"8 0 0 0 0.001 08 10",
       "N = 08 is octal and ends before the 8: 0 steps, and S is read from the 8 on\n"
       "N = 0: no step is run",
       nullptr, 0},
      {"8 0 0 0 0.001 5 09", "S = 09 is octal and ends before the 9: S = 0, and the 9 is not read",
       nullptr, 3},
      {"8 0 0 0 0 0 5", "eps = 0: the star does not move\nN = 0: no step is run", nullptr, 0},
      // Beyond 32 bits: the largest value, and the digits left over are the next field's.
      {"8 0 0 0 0.001 -99999999999 50",
       "N = -99999999999 does not fit in 32 bits: read as -2147483648, and S is read from its "
       "digits after -9999999999 (S = 9)\n"
       "N = -2147483648: no step is run",
       nullptr, 0},
      {"8 0 0 0 0.001 -9999999999 50",
       "N = -9999999999 does not fit in 32 bits: read as -2147483648\n"
       "N = -2147483648: no step is run",
       nullptr, 0},
      {"8 0 0 0 0.001 -0x1ffffffff 50",
       "N = -0x1ffffffff does not fit in 32 bits: read as -2147483648\n"
       "N = -2147483648: no step is run",
       nullptr, 0},
      {"8 0 0 0 0.001 10 99999999999",
       "S = 9999999999... does not fit in 32 bits: read as 2147483647, and the digits after "
       "9999999999 are not read\n"
       "S = 2147483647 is larger than N = 10: only the first row is written",
       nullptr, 0},
      // S written as a real reads its whole part; a negative S is its absolute value.
      {"8 0 0 0 1e-3 12 1.5",
       "S = 1.5 is read as 1: S is a whole number, and the .5 after it is "
       "not read",
       "8 0 0 0 1e-3 12 1", 0},
      {"8 0 0 0 1e-3 12 2.75e1",
       "S = 2.75e1 is read as 2: S is a whole number, and the .75e1 "
       "after it is not read",
       "8 0 0 0 1e-3 12 2", 0},
      {"8 0 0 0 1e-3 12 3E+1\n",
       "S = 3E+1 is read as 3: S is a whole number, and the E+1 "
       "after it is not read",
       "8 0 0 0 1e-3 12 3", 0},
      {"8 0 0 0 1e-3 12 0.5",
       "S = 0.5 is read as 0: S is a whole number, and the .5 after it is "
       "not read",
       nullptr, 3},
      {"8 0 0 0 0.001 10 -2", "S = -2 is negative: a row every 2 steps, as for S = 2",
       "8 0 0 0 0.001 10 2", 0},
      {"8 0 0 0 0.001 10 -1", "S = -1 is negative: a row every step, as for S = 1",
       "8 0 0 0 0.001 10 1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto r = support::run(c.input);
    EXPECT_EQ(r.status, c.status);
    std::string warnings;
    if (c.err != nullptr) {
      for (const std::string& line : support::rows(crlf(std::string(c.err) + "\n")))
        warnings += "tarnwel: warning: " + line + "\r\n";
    }
    if (c.status == 0) {
      EXPECT_EQ(r.err, warnings);
    } else {
      EXPECT_TRUE(r.err.starts_with(warnings)) << r.err;  // the warnings, then the stop
    }
    if (c.same_as == nullptr) continue;
    const auto plain = support::run(c.same_as);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(r.out, plain.out);
    EXPECT_TRUE(r.table == plain.table) << "the tables differ";
  }
}

TEST(Warnings, OrdinaryInputIsQuiet) {
  const std::string shipped =
      support::read_file(fs::path(TARNWEL_SOURCE_DIR) / "examples/tarnwel.in");
  const std::string inputs[] = {
      shipped,
      support::kExampleInput,
      "8 0 0 0 0.001 6 2\n",
      "8 0 0 0 0.0005 800 400",
      "8 0 0 0 0.001 10 10",     // S = N
      "8 0 0 0 0.001 0x10 0X4",  // hexadecimal is written on purpose
      "8 0 0 0 0.001 07 1",      // 07 is 7 either way
      "8 0 0 0 0.001 1 0",       // S = 0 with N = 1 takes no remainder
      "8 0 0 0 1e-3 12 1 .5",    // what follows the seventh value is not read
      "8 0 0 0 1e-3 12 1.",      // a point without digits after S
      "8 0 0 0 1e-3 12 1e",      // an e without digits
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    const auto r = support::run(input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

// ---- hints after an incomplete record ----

TEST(Hints, FollowTheLocatedMessage) {
  using namespace std::string_literals;
  struct Case {
    std::string input;
    const char* located;
    const char* hint;  // nullptr: none
  };
  const Case cases[] = {
      {"\xef\xbb\xbf"
       "8 0 0 0 0.001 10 2",
       "read 0 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 1, at byte 0xef",
       "the file begins with a UTF-8 byte-order mark; save it as plain ASCII text"},
      {"\xff\xfe"
       "8\0 \0"s,
       "read 0 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 1, at byte 0xff",
       "the file is UTF-16 text; save it as plain ASCII text"},
      {"\xfe\xff\0"
       "8"s,
       "read 0 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 1, at byte 0xfe",
       "the file is UTF-16 text; save it as plain ASCII text"},
      {"8\0 \0000\0"s,  // UTF-16 without a byte-order mark
       "read 1 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 2, at byte 0x00",
       "the file holds NUL bytes, as UTF-16 text does; save it as plain ASCII text"},
      {"8 0 0 0 1.0D-3 10 2",
       "read 5 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 12, at 'D'",
       "a Fortran D exponent is not read; write the exponent with e (1.0e-3, not 1.0D-3)"},
      {"8.0d0 0 0 0 0.001 10 2",
       "read 1 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 4, at 'd'",
       "a Fortran D exponent is not read; write the exponent with e (1.0e-3, not 1.0D-3)"},
      {"8,0 0 0 0.001 10 2",
       "read 1 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 2, at ','",
       "separate the values with blanks, not commas, and write decimals with a point"},
      {"8 0 0 0 0,001 10 2",
       "read 5 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 10, at ','",
       "separate the values with blanks, not commas, and write decimals with a point"},
      // N written as a real: S starts at its point or its e.
      {"8 0.5 10 -20 0.001 5000.0 50",
       "read 6 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 24, at '.'",
       "N and S are whole numbers: write them without a point or an exponent (5000, not 5000.0 "
       "or 5e3)"},
      {"8 0.5 10 -20 0.001 1e3 1",
       "read 6 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 21, at 'e'",
       "N and S are whole numbers: write them without a point or an exponent (5000, not 5000.0 "
       "or 5e3)"},
      {"8 0.5 10 -20 0.001 5E3 1",
       "read 6 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 21, at 'E'",
       "N and S are whole numbers: write them without a point or an exponent (5000, not 5000.0 "
       "or 5e3)"},
      // A comment line: the file holds the seven values alone.
      {"# r z vr vz eps N S\n8 0.5 10 -20 0.001 1000 10\n",
       "read 0 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 1, at '#'",
       "the file holds the seven values alone (r z vr vz eps N S), without comments; take out "
       "the lines that begin with #"},
      {"\r\n  #8 0.5 10 -20 0.001 1000 10\r\n",
       "read 0 of 7 values (r z vr vz eps N S); reading stopped at line 2, column 3, at '#'",
       "the file holds the seven values alone (r z vr vz eps N S), without comments; take out "
       "the lines that begin with #"},
      // Nothing plain to say: a D that is no exponent, a Latin-1 letter, a stray word, a #
      // after the first value.
      {"8 # 0.5 10 -20 0.001 1000 10",
       "read 1 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 3, at '#'",
       nullptr},
      {"8 0 0 0 D-3",
       "read 4 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 9, at 'D'",
       nullptr},
      {"8 0 0 0 1.0Dx",
       "read 5 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 12, at 'D'",
       nullptr},
      {"\xef"
       "8",
       "read 0 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 1, at byte 0xef",
       nullptr},
      {"8 0 0 0 0.001 10 .5",
       "read 6 of 7 values (r z vr vz eps N S); reading stopped at line 1, column 18, at '.'",
       nullptr},
      {"8 0\n0 -x",
       "read 3 of 7 values (r z vr vz eps N S); reading stopped at line 2, column 4, at 'x'",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    const auto r = support::run(c.input);
    EXPECT_EQ(r.status, 2);
    std::string err = "tarnwel: tarnwel.in: " + std::string(c.located) + "\r\n";
    if (c.hint != nullptr) err += "tarnwel: hint: " + std::string(c.hint) + "\r\n";
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.table, "");
  }
}

}  // namespace
