/*
 * Turns one table's analysis into a CSV line or a JSON object for scripts. A single ordered list
 * of columns, each a name with a function that reads a TableResult, drives both forms: the list
 * gives the CSV header and the JSON keys, and calling its functions in order gives the values.
 * Between the two steps a value is already formatted text with a kind, so the writers decide just
 * quoting and how to show a missing one. Names and values are matched by position alone, so a
 * vector of values must keep the list's order.
 */
#include "summary_formats.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "core/json_text.h"

namespace tarnwel_plot {
namespace {

using Value = SummaryValue;

// The default kind is kNone with empty text: an empty field in CSV, null in JSON.
Value none() {
  return {};
}
Value text(std::string value) {
  return {Value::Kind::kText, std::move(value)};
}
// Reals with 12 significant digits, the input's with 17 (its values as read); a value that
// is not finite is none.
Value real(long double value, int digits = 12) {
  // Needed for both forms: printf would write "nan" or "inf", which JSON has no number for. An
  // undefined energy0, held as NaN, becomes none here.
  if (!std::isfinite(value)) return none();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*Lg", digits, value);
  return {Value::Kind::kNumber, buffer};
}
// The flag decides before the number is looked at, so what an undefined figure holds never shows;
// a defined one must still be finite.
Value real_if(bool defined, double value) {
  return defined ? real(value) : none();
}
Value integer(long long value) {
  return {Value::Kind::kNumber, std::to_string(value)};
}
// Written as the number 1 or 0, in JSON too, not as true or false.
Value flag(bool value) {
  return integer(value ? 1 : 0);
}

// kNone gives an empty text, not none: JSON shows "" where a missing value would be null, while in
// CSV the two look the same.
const char* run_end_word(RunAfterTable end) {
  switch (end) {
    case RunAfterTable::kComplete:
      return "complete";
    case RunAfterTable::kTableEndsEarly:
      return "table_ends_early";
    case RunAfterTable::kFault:
      return "fault";
    case RunAfterTable::kDivideError:
      return "divide_error";
    case RunAfterTable::kNotFollowed:
      return "not_followed";
    case RunAfterTable::kNone:
      break;
  }
  return "";
}

const char* step_word(StepSource source) {
  switch (source) {
    case StepSource::kInputFile:
      return "input";
    case StepSource::kTableTimes:
      return "times";
    case StepSource::kUnknown:
      break;
  }
  return "unknown";
}

// The name is a bare pointer, so it must outlive the list; the string literals used below do.
struct Column {
  const char* name;
  std::function<Value(const TableResult&)> value;
};

// The record's values, when there is one.
Value record_value(const TableResult& r, ext::Real orbit_files::Record::*field) {
  // The record stays in the result when its run turns out not to give the table, so these columns
  // can be filled while "source" says "digits".
  return r.record ? real(static_cast<long double>((*r.record).*field), 17) : none();
}
Value record_count(const TableResult& r, std::int32_t orbit_files::Record::*field) {
  return r.record ? integer((*r.record).*field) : none();
}

const std::vector<Column>& columns() {
  using R = const TableResult&;
  using orbit_files::Record;
  // Built once, at the first call, and constant afterwards. "table" and "error" must stay first
  // and second, because summary_error_values writes to those places by index.
  static const std::vector<Column> kColumns = {
      {"table", [](R r) { return text(r.path); }},
      {"error", [](R) { return none(); }},
      {"rows", [](R r) { return integer(static_cast<long long>(r.rows)); }},
      {"first_index", [](R r) { return integer(r.first_index); }},
      {"last_index", [](R r) { return integer(r.last_index); }},
      {"t_first", [](R r) { return real(r.t_first); }},
      {"t_last", [](R r) { return real(r.t_last); }},
      {"source",
       [](R r) { return text(r.source == EnergySource::kRerun ? "reintegration" : "digits"); }},
      {"input", [](R r) { return r.input_path ? text(*r.input_path) : none(); }},
      {"r0", [](R r) { return record_value(r, &Record::r); }},
      {"z0", [](R r) { return record_value(r, &Record::z); }},
      {"vr0", [](R r) { return record_value(r, &Record::vr); }},
      {"vz0", [](R r) { return record_value(r, &Record::vz); }},
      {"eps", [](R r) { return real(r.step_eps(), 17); }},
      {"N", [](R r) { return record_count(r, &Record::N); }},
      {"S", [](R r) { return record_count(r, &Record::S); }},
      {"eps_source",
       [](R r) {
         // Matches step_eps(): with the re-integration the step is the record's, whatever
         // step.source says; otherwise step.source tells where the digits' step came from.
         return text(r.source == EnergySource::kRerun ? "input" : step_word(r.step.source));
       }},
      {"run_end", [](R r) { return text(run_end_word(r.run_end)); }},
      {"run_end_step", [](R r) { return r.run_end_step > 0 ? integer(r.run_end_step) : none(); }},
      {"model_lz", [](R r) { return real(r.model.lz); }},
      {"model_mass", [](R r) { return real(r.model.mass); }},
      {"model_a", [](R r) { return real(r.model.a); }},
      {"model_h", [](R r) { return real(r.model.h); }},
      {"energy", [](R r) { return real(r.energy0); }},
      {"energy_t", [](R r) { return real(r.t_first); }},
      {"Lz", [](R r) { return real(r.model.lz); }},
      {"bound", [](R r) { return r.energy_defined() ? flag(!r.unbound()) : none(); }},
      {"rperi", [](R r) { return real(r.figures.rperi); }},
      {"rap", [](R r) { return r.unbound() ? none() : real(r.figures.rap); }},
      {"e", [](R r) { return r.unbound() ? none() : real(r.figures.e); }},
      {"Rmin", [](R r) { return real(r.figures.Rmin); }},
      {"Rmax", [](R r) { return real(r.figures.Rmax); }},
      {"zmax", [](R r) { return real(r.figures.zmax); }},
      {"Tr",
       [](R r) {
         // The period is a mean over the gaps between pericentres, so two are the least that give
         // one: 5 pericentres make 4 gaps. An unbound orbit has none, however many were counted.
         return r.unbound() || r.figures.pericentres < 2 ? none() : real(r.figures.radial_period);
       }},
      {"Tz",
       [](R r) {
         return r.figures.upward_crossings < 2 ? none() : real(r.figures.vertical_period);
       }},
      {"Omega_r", [](R r) { return real_if(r.figures.omega_r_defined, r.figures.omega_r); }},
      {"Omega_z", [](R r) { return real_if(r.figures.omega_z_defined, r.figures.omega_z); }},
      {"Omega_phi", [](R r) { return real_if(r.figures.omega_phi_defined, r.figures.omega_phi); }},
      {"Omega_z_over_Omega_r",
       [](R r) {
         const OrbitFigures& f = r.figures;
         // The quotient is computed even when a frequency is undefined; the flags then discard it,
         // and real() drops one that is not finite.
         return real_if(f.omega_r_defined && f.omega_z_defined, f.omega_z / f.omega_r);
       }},
      {"freq_drift", [](R r) { return real_if(r.figures.drift_defined, r.figures.drift); }},
      {"regular", [](R r) { return r.figures.drift_defined ? flag(r.figures.regular()) : none(); }},
      {"turn_floor", [](R r) { return real(r.figures.turn_floor_absolute); }},
      {"pericentres", [](R r) { return integer(static_cast<long long>(r.figures.pericentres)); }},
      {"z_crossings",
       [](R r) { return integer(static_cast<long long>(r.figures.upward_crossings)); }},
      {"table_r_min", [](R r) { return real(r.r_min); }},
      {"table_r_max", [](R r) { return real(r.r_max); }},
      {"table_abs_z_max", [](R r) { return real(std::fmax(-r.z_min, r.z_max)); }},
      {"dE_max", [](R r) { return r.energy.defined() ? real(r.energy.largest()) : none(); }},
      {"dE_max_t", [](R r) { return r.energy.defined() ? real(r.energy.largest_t()) : none(); }},
      {"dE_drift", [](R r) { return r.energy.defined() ? real(r.energy.drift()) : none(); }},
      {"print_floor", [](R r) { return r.energy.has_floor() ? real(r.energy.floor()) : none(); }},
      {"advice", [](R r) { return text(advice_word(r.advice.kind)); }},
      {"section_points",
       [](R r) { return integer(static_cast<long long>(r.figures.upward_crossings)); }},
      {"section_sparse", [](R r) { return flag(r.figures.section_sparse); }},
      {"notes",
       [](R r) {
         // All notes share one field, as in "first | input.txt: warning: second". The subject is
         // written when it differs from the table's path, which has its own column. Without notes
         // the field is an empty text.
         std::string joined;
         for (const Note& note : table_notes(r)) {
           if (!joined.empty()) joined += " | ";
           joined += (note.subject == r.path ? "" : note.subject + ": ") +
                     (note.warning ? "warning: " : "") + note.text;
         }
         return text(joined);
       }},
  };
  return kColumns;
}

std::string csv_field(const Value& value) {
  if (value.kind != Value::Kind::kText) return value.text;
  // Text is quoted when it holds a comma, a quote or a line break, with inner quotes doubled: a
  // "b",c becomes "a ""b"",c". Numbers and none have returned above as they are.
  if (value.text.find_first_of(",\"\r\n") == std::string::npos) return value.text;
  std::string quoted = "\"";
  for (char c : value.text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::vector<std::string> summary_columns() {
  std::vector<std::string> names;
  for (const Column& column : columns()) names.emplace_back(column.name);
  return names;
}

std::vector<SummaryValue> summary_values(const TableResult& result) {
  std::vector<SummaryValue> values;
  for (const Column& column : columns()) values.push_back(column.value(result));
  return values;
}

std::vector<SummaryValue> summary_error_values(const std::string& table, const std::string& error) {
  // Every value starts as none, so an error line has as many fields as any other and fits the same
  // header.
  std::vector<SummaryValue> values(columns().size());
  values[0] = text(table);
  values[1] = text(error);
  return values;
}

std::string csv_header() {
  std::string line;
  for (const Column& column : columns()) {
    // Testing for an empty line works here because the first name is not empty. Names go out
    // unquoted, so a new one must hold no comma, quote or line break.
    if (!line.empty()) line += ',';
    line += column.name;
  }
  return line + "\n";
}

std::string csv_line(const std::vector<SummaryValue>& values) {
  std::string line;
  for (std::size_t k = 0; k < values.size(); ++k) {
    // Goes by index, not by an empty line as the header does: an empty first field would otherwise
    // lose its comma and shift the rest by one column.
    if (k > 0) line += ',';
    line += csv_field(values[k]);
  }
  return line + "\n";
}

// Expects no more values than there are columns, since names[k] is not checked; summary_values and
// summary_error_values both give exactly one per column.
std::string json_object(const std::vector<SummaryValue>& values) {
  std::string object = "{";
  const std::vector<Column>& names = columns();
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) object += ", ";
    object += tarnwel::json_string(names[k].name);
    object += ": ";
    switch (values[k].kind) {
      case SummaryValue::Kind::kNone:
        object += "null";
        break;
      case SummaryValue::Kind::kText:
        object += tarnwel::json_string(values[k].text);
        break;
      case SummaryValue::Kind::kNumber:
        // Copied without quotes, which is valid JSON because number texts come from real(), finite
        // values alone, or from integer().
        object += values[k].text;
        break;
    }
  }
  return object + "}";
}

}  // namespace tarnwel_plot
