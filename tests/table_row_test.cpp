// The table read back and named: the pairing of inputs and tables both ways, and parse_row
// against the rows format_row writes, whole and cut short at every byte.

#include "core/table_row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_names.h"
#include "support.h"

namespace {

using orbit_files::RowRead;

TEST(TableNames, TheTableOfAnInputAndTheInputsOfATable) {
  struct Case {
    const char* table;
    std::vector<std::string> inputs;
  };
  const Case cases[] = {
      {"orbit.out", {"orbit.in", "orbit", "tarnwel.in"}},
      {"tarnwel.out", {"tarnwel.in", "tarnwel"}},
      {"runs/0001.out", {"runs/0001.in", "runs/0001", "runs/tarnwel.in"}},
      {"a.in.out", {"a.in.in", "tarnwel.in"}},  // a.in names a.out, not a.in.out
      {"runs/.out", {"runs/.in", "runs/tarnwel.in"}},
      {"result.txt", {"tarnwel.in"}},  // a table named by -o: only the default input
      {"d/result", {"d/tarnwel.in"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const std::vector<std::string> inputs = orbit_files::inputs_for_table(c.table);
    EXPECT_EQ(inputs, c.inputs);
    // Each input names this very table; the last may instead be the default input.
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      const bool names_it = orbit_files::table_name_for(inputs[k]) == c.table;
      EXPECT_TRUE(names_it || (k + 1 == inputs.size() && inputs[k].ends_with("tarnwel.in")))
          << inputs[k];
    }
  }
  EXPECT_EQ(orbit_files::table_name_for("orbit"), "orbit.out");
  EXPECT_EQ(orbit_files::table_name_for("orbit.in"), "orbit.out");
  EXPECT_EQ(orbit_files::table_name_for("a.in.in"), "a.in.out");
  EXPECT_EQ(orbit_files::table_name_for("orbit.dat"), "orbit.dat.out");
}

std::string row_text(const orbit_files::Row& row) {
  char text[orbit_files::kMaxRowChars];
  std::string line(text, orbit_files::format_row(text, row));
  return line.substr(0, line.size() - 2);  // without CR LF
}

// Rows of every form: usual, negative zero, widened fields, the fewer decimals from 10^37,
// the exponential form, infinities and NaNs.
std::vector<orbit_files::Row> rows_of_every_form() {
  const long double inf = std::numeric_limits<long double>::infinity();
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  return {
      {0, 0, 8, 0.5L, 18.268L, -28.976L, 1653.675L, -1795.275L},
      {5, 0.005L, 8.018L, 0, 8.072L, 0, 1452.095L, -0.0L},
      {1999999, 12345.678L, -98765.4321L, 1e-9L, 1234567.891L, -7654321.5L, 1e12L, -3e15L},
      {7, 1, 2, 3, 4, 5, 6, 1e38L},
      {8, 1, 2, 3, 4, 5, 6, -1e39L},
      {9, 1, 2, 3, 4, 5, 6, 1e45L},
      {10, 1, 2, 3, 4, 5, -inf, inf},
      {11, 1, 2, 3, 4, 5, nan, -nan},
  };
}

TEST(ParseRow, ReadsBackWhatFormatRowWrites) {
  for (const orbit_files::Row& row : rows_of_every_form()) {
    const std::string line = row_text(row);
    SCOPED_TRACE(line);
    orbit_files::TableRow got;
    ASSERT_EQ(orbit_files::parse_row(line, &got), RowRead::kRow);
    ASSERT_EQ(orbit_files::parse_row(line + "\r", &got), RowRead::kRow);
    EXPECT_EQ(got.index, row.index);
    const long double want[] = {row.t, row.r, row.z, row.vr, row.vz, row.ar, row.az};
    const long double read[] = {got.t, got.r, got.z, got.vr, got.vz, got.ar, got.az};
    for (int k = 0; k < 7; ++k) {
      if (std::isnan(want[k])) {
        EXPECT_TRUE(std::isnan(read[k]));
      } else if (std::isinf(want[k])) {
        EXPECT_EQ(read[k], want[k]) << "value " << k;
      } else {
        // Three decimals, and at most 18 significant digits.
        const long double within = std::fmax(0.0005L, std::fabs(want[k]) * 1e-17L);
        EXPECT_LE(std::fabs(read[k] - want[k]), within) << "value " << k;
      }
      EXPECT_EQ(std::signbit(read[k]), std::signbit(want[k])) << "value " << k;
    }
  }
  // The value nearest the printed decimal, as strtold reads it.
  orbit_files::TableRow got;
  ASSERT_EQ(orbit_files::parse_row(row_text(rows_of_every_form()[0]), &got), RowRead::kRow);
  EXPECT_EQ(got.ar, 1653.675L);
}

// Each value of a row as strtold reads its field, to the last bit: rows of every form, and
// fields at the edges of the one-pass reading of the usual rows (a sign, no point, no digits
// before or after it, 18 and 19 digits, a tab, a CR).
TEST(ParseRow, EveryValueIsTheCorrectlyRoundedOneOfItsField) {
  std::vector<std::string> lines;
  for (const orbit_files::Row& row : rows_of_every_form()) lines.push_back(row_text(row));
  std::uint64_t bits = 0x9e3779b97f4a7c15u;
  for (int k = 0; k < 200; ++k) {  // values of many sizes and signs, as format_row writes them
    long double v[7];
    for (long double& value : v) {
      bits = bits * 6364136223846793005u + 1442695040888963407u;
      value = std::ldexp(static_cast<long double>(bits >> 11), static_cast<int>(bits % 70) - 60);
      if (bits & 0x100) value = -value;
    }
    lines.push_back(row_text({k, v[0], v[1], v[2], v[3], v[4], v[5], v[6]}));
  }
  lines.insert(lines.end(),
               {"  -7  +1.500      5.   .500     -.125    123456789012345.678 -0.000      2.000",
                "   1   0.000 999999999999999999.   0.5    1234567890123456789   1   1     -0.001",
                "   2\t0.100   0.200   0.300      0.400      0.500      0.600      0.700\r",
                "+003   0.100   0.200   0.300      0.400      0.500      0.600      0.700"});
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    orbit_files::TableRow got;
    ASSERT_EQ(orbit_files::parse_row(line, &got), RowRead::kRow);
    std::istringstream fields(line);
    std::string field;
    fields >> field;
    EXPECT_EQ(got.index, std::stoll(field));
    for (const long double value : {got.t, got.r, got.z, got.vr, got.vz, got.ar, got.az}) {
      ASSERT_TRUE(fields >> field);
      const long double want = std::strtold(field.c_str(), nullptr);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(value)) << field;
      } else {
        EXPECT_EQ(value, want) << field;
        EXPECT_EQ(std::signbit(value), std::signbit(want)) << field;
      }
    }
  }
}

TEST(ParseRow, ARowCutShortAtAnyByteIsNoRow) {
  for (const orbit_files::Row& row : rows_of_every_form()) {
    const std::string line = row_text(row);
    for (std::size_t keep = 0; keep < line.size(); ++keep) {
      SCOPED_TRACE(line.substr(0, keep));
      orbit_files::TableRow got;
      const RowRead read = orbit_files::parse_row(line.substr(0, keep), &got);
      EXPECT_NE(read, RowRead::kRow);
    }
  }
}

TEST(ParseRow, SaysWhatIsWrong) {
  struct Case {
    const char* line;
    RowRead read;
    int column;
    std::size_t fields;
  };
  const Case cases[] = {
      {"", RowRead::kBlank, 0, 0},
      {"   \t ", RowRead::kBlank, 0, 0},
      {"\r", RowRead::kBlank, 0, 0},
      {"   0   0.000   8.000", RowRead::kFieldCount, 0, 3},
      {"   0   0.000   8.000   0.500     18.268    -28.976   1653.675  -1795.275  1",
       RowRead::kFieldCount, 0, 9},
      {"   x   0.000   8.000   0.500     18.268    -28.976   1653.675  -1795.275",
       RowRead::kBadIndex, 0, 8},
      {" 1.5   0.000   8.000   0.500     18.268    -28.976   1653.675  -1795.275",
       RowRead::kBadIndex, 0, 8},
      {"   0   0.0x0   8.000   0.500     18.268    -28.976   1653.675  -1795.275",
       RowRead::kBadValue, 1, 8},
      {"   0   0.000   8.000   0.500     18.268    -28.976   1653.675    0x1p-3",
       RowRead::kBadValue, 7, 8},
      {"   0   0.000   8.000   0.500     18.268    -28.976   1653.675     -1795", RowRead::kCut, 7,
       8},
      {"   0   0.000   8.000   0.500     18.268    -28.976   1653.675 -1795.275", RowRead::kCut, 7,
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    orbit_files::TableRow row;
    orbit_files::RowProblem problem;
    EXPECT_EQ(orbit_files::parse_row(c.line, &row, &problem), c.read);
    EXPECT_EQ(problem.fields, c.fields);
    if (c.read != RowRead::kBlank && c.read != RowRead::kFieldCount) {
      EXPECT_EQ(problem.column, c.column);
    }
  }
}

}  // namespace
