// The summaries of tables for scripts: one CSV line per table under a header, or a JSON
// array with one object per table and line, both with the same names for every figure,
// its source, the input's values and the notes. The column names are fixed here.
#pragma once

#include <string>
#include <vector>

#include "table_analysis.h"

namespace tarnwel_plot {

enum class SummaryFormat { kText, kJson, kCsv };

// The names of the columns, in order.
std::vector<std::string> summary_columns();

// A table's values, one per column: empty where a figure is not defined.
struct SummaryValue {
  enum class Kind { kNone, kText, kNumber } kind = Kind::kNone;
  std::string text;
};
std::vector<SummaryValue> summary_values(const TableResult& result);
// The values of a table that could not be read: its name and the error alone.
std::vector<SummaryValue> summary_error_values(const std::string& table, const std::string& error);

std::string csv_header();
std::string csv_line(const std::vector<SummaryValue>& values);
// One JSON object on one line (no line end).
std::string json_object(const std::vector<SummaryValue>& values);

}  // namespace tarnwel_plot
