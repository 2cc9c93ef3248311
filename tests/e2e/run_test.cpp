// End-to-end runs of the built program in a temporary directory, compared byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

using support::kBanner;
using support::last_step_line;
using support::rows;
using support::run;

const char kAbnormal[] = "Abnormal program termination\r\n";

// The first column of every row.
std::vector<int> indices(const std::string& table) {
  std::vector<int> out;
  for (const std::string& row : rows(table)) out.push_back(std::stoi(row));
  return out;
}

// The t column of every row.
std::vector<std::string> times(const std::string& table) {
  std::vector<std::string> out;
  for (const std::string& row : rows(table)) out.push_back(row.substr(5, 7));
  return out;
}

TEST(Table, WorkedExampleInThePlane) {
  auto r = run("8 0 0 0 0.001 6 2\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.table,
            "   0   0.000   8.000   0.000      0.739      0.000   1478.059     -0.000\r\n"
            "   1   0.001   8.001   0.000      2.216      0.000   1477.012     -0.000\r\n"
            "   3   0.003   8.007   0.000      5.159      0.000   1468.658     -0.000\r\n"
            "   5   0.005   8.018   0.000      8.072      0.000   1452.095     -0.000\r\n");
  EXPECT_EQ(r.table.size(), 4u * 74u);  // minimum widths: 72 characters and CR LF
}

TEST(Table, WorkedExampleOutOfThePlane) {
  auto r = run(support::kExampleInput);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.table, support::kExampleTable);
}

TEST(Table, RowSchedule) {
  struct Case {
    const char* input;
    std::vector<int> indices;
  };
  const Case cases[] = {
      {"8 0 0 0 0.001 1 5", {0}},
      {"8 0 0 0 0.001 6 2", {0, 1, 3, 5}},
      {"8 0 0 0 0.001 10 3", {0, 2, 5, 8}},
      {"8 0 0 0 0.001 12 4", {0, 3, 7, 11}},
      {"8 0 0 0 0.001 5 1", {0, 1, 2, 3, 4}},  // index 0 once, not twice
      {"8 0 0 0 0.001 5 9", {0}},
      {"8 0 0 0 0.001 6 -2", {0, 1, 3, 5}},
      {"8 0 0 0 0.001 5 -2147483648", {0}},
      {"8 0 0 0 0.001 1 0", {0}},  // the remainder is never taken for i = 1
      {"8 0 0 0 0.001 0 1", {}},
      {"8 0 0 0 0.001 -5 1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = run(c.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.table_exists);
    EXPECT_EQ(indices(r.table), c.indices);
  }
}

TEST(Table, TimeIsARunningSumOfEps) {
  // 399 additions of 0.0005 fall just below 0.1995, 799 just above 0.3995.
  auto r = run("8 0 0 0 0.0005 800 400");
  EXPECT_EQ(indices(r.table), (std::vector<int>{0, 399, 799}));
  EXPECT_EQ(times(r.table), (std::vector<std::string>{"  0.000", "  0.199", "  0.400"}));
}

TEST(Table, TiesGoToEven) {
  auto r = run("8 0 0 0 0.0625 6 1");
  EXPECT_EQ(times(r.table), (std::vector<std::string>{"  0.000", "  0.062", "  0.125", "  0.188",
                                                      "  0.250", "  0.312"}));
}

TEST(Table, SmallNegativeHeightKeepsItsSign) {
  auto r = run("8 -0.0004 0 0 0.001 2 1");
  ASSERT_EQ(rows(r.table).size(), 2u);
  for (const std::string& row : rows(r.table)) EXPECT_EQ(row.substr(20, 8), "  -0.000");
}

TEST(Table, WideValuesWidenTheirFields) {
  auto r = run("8 12345678.5 0 0 0.001 1 1");
  ASSERT_EQ(rows(r.table).size(), 1u);
  EXPECT_EQ(rows(r.table)[0].substr(0, 33), "   0   0.000   8.000 12345678.500");
}

TEST(Console, ShortRunByteForByte) {
  auto r = run("8 0 0 0 0.001 3 1\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + "1\r\n2\r\n3\r\n\r\n\r\n");
}

TEST(Console, NoStepsShowsBannerAndBlankLines) {
  auto r = run("8 0 0 0 0.001 0 1\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + "\r\n\r\n");
  EXPECT_TRUE(r.table_exists);
  EXPECT_EQ(r.table, "");
}

TEST(Console, StepLinesCountPastTenAndHundred) {
  auto r = run("8 0 0 0 0.001 101 1000\n");
  ASSERT_EQ(r.status, 0);
  std::string expected;
  for (int i = 1; i <= 101; ++i) expected += std::to_string(i) + "\r\n";
  EXPECT_EQ(r.out, std::string(kBanner) + expected + "\r\n\r\n");
}

TEST(Console, TerminalGetsTheSameBytesLineByLine) {
  support::Options options;
  options.console = support::Console::kTerminal;
  auto r = run("8 0 0 0 0.001 3 1\n", options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + "1\r\n2\r\n3\r\n\r\n\r\n");
  EXPECT_EQ(rows(r.table).size(), 3u);
}

// On a terminal each row and step line is written as its step ends; redirected, a second
// thread formats and writes them. The bytes left behind must not tell the two apart, for a
// run to its end, a long one with a row now and then, and each kind of stop.
TEST(Console, TerminalAndRedirectedRunsLeaveTheSameBytes) {
  const char* inputs[] = {
      "8 0.5 10 -20 0.001 30000 1\n",   // usual rows, every step
      "8 0.5 10 -20 0.001 200000 7\n",  // thousands of step lines between rows
      "8 0 0 1e152 1 1000 1\n",         // a fault after rows of every width
      "8 0 0 0 0.001 10 0\n",           // the divide error
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    support::Options terminal;
    terminal.console = support::Console::kTerminal;
    const auto direct = run(input, terminal);
    const auto redirected = run(input);
    EXPECT_EQ(direct.status, redirected.status);
    EXPECT_EQ(direct.err, redirected.err);
    EXPECT_TRUE(direct.out == redirected.out) << "console output differs";
    EXPECT_TRUE(direct.table == redirected.table) << "table differs";
    EXPECT_FALSE(redirected.table.empty());
  }
}

TEST(Console, ClosedOutputsKeepTheTableClean) {
  support::Options options;
  options.console = support::Console::kClosed;
  auto r = run("8 0 0 0 0.001 10 0\n", options);  // a divide error, with its message
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.table, support::kPlaneFirstRow);
}

TEST(Console, ClosedPipeDoesNotStopTheRun) {
  support::Options options;
  options.console = support::Console::kClosedPipe;
  auto r = run("8 0 0 0 0.001 3000 1\n", options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(rows(r.table).size(), 3000u);
}

// Each stop: its exact error output (the fixed text, then where the run was), its status,
// and what stays in the table. A fault while the record is read comes before the table is
// touched, so there is none.
TEST(Stops, ArithmeticFaultsAndDivideError) {
  const std::string at_start = "tarnwel: stopped at the start, before step 1 (t = 0.000)\r\n";
  struct Case {
    const char* input;
    const char* err;
    std::string where;
    std::size_t rows;
    int lines;  // step lines on the console
    bool table = true;
    const char* warnings = "";  // before the stop
  };
  const Case cases[] = {
      {"0 0 0 0 0.001 5 1", "Floating point error: Divide by 0.\r\n", at_start, 0, 0},
      {"-0 1 0 0 0.001 5 1", "Floating point error: Divide by 0.\r\n", at_start, 0, 0},
      // z*z + h*h no longer fits in a double.
      {"8 2e154 0 0 0.001 5 1", "Floating point error: Overflow.\r\n", at_start, 0, 0},
      {"8 1e154 0 0 0.001 5 1", "", "", 5, 5},
      // A value that is no finite number is said before the run, which it stops.
      {"+INF 0 0 0 0.001 5 1", "Floating point error: Domain.\r\n", at_start, 0, 0, true,
       "tarnwel: warning: r = +INF: not a finite number\r\n"},
      {"8 -INF 0 0 0.001 5 1", "Floating point error: Domain.\r\n", at_start, 0, 0, true,
       "tarnwel: warning: z = -INF: not a finite number\r\n"},
      // dPz (INF/INF) comes before the centrifugal term's division by r = 0.
      {"0+INF0 0 0 0 0", "Floating point error: Domain.\r\n", at_start, 0, 0, true,
       "tarnwel: warning: z = +INF: not a finite number\r\n"
       "tarnwel: warning: eps = 0: the star does not move\r\n"
       "tarnwel: warning: N = 0: no step is run\r\n"},
      // t + eps itself overflows in step 2 (NaN keeps the rest from faulting): t is the
      // time it had.
      {"+NAN 0 0 0 1e4932 5 1", "Floating point error: Overflow.\r\n",
       "tarnwel: stopped in step 2 of 5 (t = 9.999999999999999990000000000000000000000e+4931)"
       "\r\n",
       2, 1, true, "tarnwel: warning: r = +NAN: not a finite number\r\n"},
      {"2e4932 0 0 0 0.001 5 1", "Floating point error: Overflow.\r\n",
       "tarnwel: stopped while reading tarnwel.in\r\n", 0, 0, false},
      {"8 0 0 0 0.001 10 0", "Divide error\r\n",
       "tarnwel: stopped in step 2 of 10 (t = 0.001)\r\n"
       "tarnwel: S = 0: a row interval of 0; give S >= 1\r\n",
       1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const bool stopped = c.err[0] != '\0';
    // No banner for a run that stops before it can start (a fault while reading).
    std::string console = c.table ? kBanner : "";
    for (int i = 1; i <= c.lines; ++i) console += std::to_string(i) + "\r\n";
    if (!stopped) console += "\r\n\r\n";
    const std::string abnormal = std::string(c.err).starts_with("Floating") ? kAbnormal : "";
    // The same bytes redirected and on a terminal.
    for (auto where : {support::Console::kFile, support::Console::kTerminal}) {
      support::Options options;
      options.console = where;
      auto r = run(c.input, options);
      EXPECT_EQ(r.status, stopped ? 3 : 0);
      EXPECT_EQ(r.err, c.warnings + (stopped ? std::string(c.err) + abnormal + c.where : ""));
      EXPECT_EQ(r.table_exists, c.table);
      EXPECT_EQ(rows(r.table).size(), c.rows);
      EXPECT_EQ(r.out, console);
    }
  }
}

TEST(Stops, DivideErrorAfterTheFirstStep) {
  auto r = run("8 0 0 0 0.001 10 0");
  EXPECT_EQ(r.out, std::string(kBanner) + "1\r\n");
  EXPECT_EQ(r.table, support::kPlaneFirstRow);
}

TEST(Stops, FaultKeepsEveryCompleteRow) {
  // z grows by 1e152 a step until z*z no longer fits in a double, some dozens of wide rows on.
  auto r = run("8 0 0 1e152 1 1000 1");
  ASSERT_EQ(r.status, 3);
  EXPECT_EQ(r.err, std::string("Floating point error: Overflow.\r\n") + kAbnormal +
                       "tarnwel: stopped in step 135 of 1000 (t = 135.000)\r\n");
  EXPECT_GT(r.table.size(), 512u);
  ASSERT_TRUE(r.table.ends_with("\r\n"));
  // Every step that began wrote its row; the faulting one printed no step line.
  const std::string banner = kBanner;
  ASSERT_TRUE(r.out.starts_with(banner));
  const auto steps_done = std::count(r.out.begin() + banner.size(), r.out.end(), '\n');
  EXPECT_EQ(rows(r.table).size(), static_cast<std::size_t>(steps_done) + 1);
  for (const std::string& row : rows(r.table)) {
    std::istringstream fields(row);
    EXPECT_EQ(std::distance(std::istream_iterator<std::string>(fields),
                            std::istream_iterator<std::string>()),
              8);
  }
}

TEST(Stops, FaultAfterManyRowsKeepsThemAll) {
  // vz = 1e150: z passes 1.34e154 after about 13400 steps, each one row.
  auto r = run("8 0 0 1e150 1 100000 1");
  ASSERT_EQ(r.status, 3);
  const auto lines = rows(r.table);
  EXPECT_GT(lines.size(), 13000u);
  EXPECT_TRUE(r.table.ends_with("\r\n"));
  EXPECT_EQ(indices(r.table).back(), static_cast<int>(lines.size()) - 1);
}

TEST(Errors, TableWriteFailureKeepsCompleteRows) {
  // Rows of 74 bytes under a file size limit: the short run fails at its last write, the long
  // one while it is still stepping (its second 64 KiB of rows). Either way every row that
  // fits whole stays, and nothing of the next, and the message says where the run stopped.
  // Under 1000 bytes the console's file cannot take the banner either, which is said after.
  struct Case {
    const char* input;
    rlim_t limit;
    bool console_cut;
    const char* where;
  };
  const Case cases[] = {{"8 0 0 0 0.001 100 1\n", 1000, true, " (stopped after step 100 of 100)"},
                        {"8 0 0 0 0.001 5000 1\n", 100000, false, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    support::Options options;
    options.file_size_limit = c.limit;
    auto r = run(c.input, options);
    EXPECT_EQ(r.status, 2);
    // The long run's stop comes where the second thread's failure is met: the step is the
    // console's last.
    const std::string where = c.where != nullptr
                                  ? c.where
                                  : " (stopped after step " + last_step_line(r.out) + " of 5000)";
    EXPECT_EQ(
        r.err,
        "tarnwel: cannot write tarnwel.out: File too large" + where + "\r\n" +
            (c.console_cut ? "tarnwel: cannot write standard output: File too large\r\n" : ""));
    const std::size_t fit = c.limit / 74;
    EXPECT_EQ(r.table.size(), fit * 74u);
    EXPECT_EQ(indices(r.table).back(), static_cast<int>(fit) - 1);
  }
}

TEST(Errors, ConsoleFileAtItsSizeLimitKeepsCompleteLines) {
  // The console file fills up long before the table: it keeps the banner and the step lines
  // that fit whole, up to 651, and nothing after the first line refused. The 4 bytes left
  // would hold the two closing blank lines, but they would end the output as if no line
  // were missing. The run goes on to its end, the table is complete, and then the failure
  // is said, with status 2.
  support::Options options;
  options.file_size_limit = 4000;
  auto r = run("8 0 0 0 0.001 2000 1000\n", options);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tarnwel: cannot write standard output: File too large\r\n");
  EXPECT_EQ(rows(r.table).size(), 3u);
  std::string lines_that_fit = kBanner;
  for (int i = 1; i <= 651; ++i) lines_that_fit += std::to_string(i) + "\r\n";
  ASSERT_EQ(lines_that_fit.size(), 4000u - 4u);
  EXPECT_TRUE(r.out == lines_that_fit)
      << "the console file ends in [" << r.out.substr(r.out.size() - 20) << "]";
}

TEST(Errors, InputProblems) {
  struct Case {
    std::optional<std::string> input;
    const char* err;
  };
  const Case cases[] = {
      {std::nullopt, "tarnwel: cannot open tarnwel.in: No such file or directory\r\n"},
      {"",
       "tarnwel: tarnwel.in: read 0 of 7 values (r z vr vz eps N S); reading stopped at "
       "line 1, column 1, at the end of the data\r\n"},
      {"8,0 0 0 0.001 10 2",
       "tarnwel: tarnwel.in: read 1 of 7 values (r z vr vz eps N S); reading stopped at line 1, "
       "column 2, at ','\r\n"
       "tarnwel: hint: separate the values with blanks, not commas, and write decimals with a "
       "point\r\n"},
      {"8 0\r\n0 0\r\n0.001 10\r\n",
       "tarnwel: tarnwel.in: read 6 of 7 values (r z vr vz eps N S); reading stopped at line 4, "
       "column 1, at the end of the data\r\n"},
      {"8 0\n0 -x",
       "tarnwel: tarnwel.in: read 3 of 7 values (r z vr vz eps N S); reading "
       "stopped at line 2, column 4, at 'x'\r\n"},
      {"8 0 0 0 0.001 1.5 2",  // N must be a whole number: ".5" cannot start S
       "tarnwel: tarnwel.in: read 6 of 7 values (r z vr vz eps N S); reading stopped at line 1, "
       "column 16, at '.'\r\n"
       "tarnwel: hint: N and S are whole numbers: write them without a point or an exponent "
       "(5000, not 5000.0 or 5e3)\r\n"},
      {std::string("8 0 \x01"),
       "tarnwel: tarnwel.in: read 2 of 7 values (r z vr vz eps N S); "
       "reading stopped at line 1, column 5, at byte 0x01\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.value_or("(no file)"));
    auto r = run(c.input);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");  // the banner waits until the run can start
    // The table is made only once the whole record has been read.
    EXPECT_FALSE(r.table_exists);
  }
}

TEST(Errors, MissingInputLeavesAnOldTableAlone) {
  support::Options options;
  options.prepare = [](const std::filesystem::path& dir) {
    support::write_file(dir / "tarnwel.out", "old table\r\n");
  };
  auto r = run(std::nullopt, options);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.table, "old table\r\n");
}

TEST(Errors, UnusableFiles) {
  support::Options input_is_dir;
  input_is_dir.prepare = [](const std::filesystem::path& dir) {
    std::filesystem::create_directory(dir / "tarnwel.in");
  };
  auto r = run(std::nullopt, input_is_dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tarnwel: cannot read tarnwel.in: Is a directory\r\n");
  EXPECT_FALSE(r.table_exists);

  support::Options table_is_dir;
  table_is_dir.prepare = [](const std::filesystem::path& dir) {
    std::filesystem::create_directory(dir / "tarnwel.out");
  };
  r = run("8 0 0 0 0.001 5 1", table_is_dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tarnwel: cannot create tarnwel.out: Is a directory\r\n");
  EXPECT_EQ(r.out, "");
}

TEST(Input, LayoutsAndEndsReadAlike) {
  const std::string one_line = run("8 0 0 0 0.001 10 2\n").table;
  ASSERT_EQ(rows(one_line).size(), 6u);
  const char* same[] = {
      "8\n0\n0 0\n0.001\n10 2",
      "8 0\r\n0 0\r\n0.001 10 2\r\n",
      "8 0 0 0 0.001 10 2\x1agarbage, 1 2 3",
      "\t 8\f0\v0 0  0.001 10 2 and anything after",
      "8 0 0 0 1e-3 012 2",  // 012 is octal ten
      "8 0 0 0 0.001 0xA 2",
      "8 0 0 0 0.001 10 -2",
  };
  for (const char* input : same) {
    SCOPED_TRACE(input);
    auto r = run(input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.table, one_line);
  }
}

// A quiet NaN raises no fault; a change of sign flips its sign bit like any other value's.
TEST(Input, NanInputRunsToTheEnd) {
  auto r = run("8 +NAN 0 0 0.001 3 1");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(rows(r.table).size(), 3u);
  EXPECT_EQ(rows(r.table)[0],
            "   0   0.000   8.000    +NAN       -NAN       -NAN       -NAN       -NAN");
}

}  // namespace
