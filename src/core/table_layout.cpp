#include "core/table_layout.h"

#include <array>
#include <cerrno>
#include <cstdlib>

#include "core/orbit_files.h"

namespace orbit_files {
namespace {

// A blank: ' ' or one of \t \n \v \f \r, which are 9 to 13.
bool is_blank(char c) {
  return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The fields of a line, up to kColumns of them, and where the one before the last ends;
// returns how many fields there are (which may be more than kColumns).
std::size_t split_fields(std::string_view line, std::array<std::string_view, kColumns>& fields,
                         std::size_t& before_last_end) {
  std::size_t count = 0, pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos])) ++pos;
    if (pos == start) break;
    if (count < kColumns) fields[count] = line.substr(start, pos - start);
    if (count == kColumns - 2) before_last_end = pos;
    ++count;
  }
  return count;
}

// Whether the last field is whole: as wide as its column, with its three decimals (or the
// fewer of a value from 10^37, whose digits are 40 in all, or the exponential form's 39 and
// an exponent of two digits at least). text is the field with the blanks before it.
bool last_field_whole(std::string_view text) {
  if (text.size() < static_cast<std::size_t>(kWideWidth)) return false;
  std::size_t k = 0;
  while (k < text.size() && text[k] == ' ') ++k;
  if (k < text.size() && (text[k] == '-' || text[k] == '+')) ++k;
  const std::string_view body = text.substr(k);
  if (body == "INF" || body == "NAN") return true;
  const std::size_t point = body.find('.');
  const std::size_t e = body.find('e');
  if (e != std::string_view::npos) {
    // d.<39 digits>e<sign><2 to 4 digits>
    return point == 1 && e == 41 && body.size() >= e + 4;
  }
  const std::size_t whole = point == std::string_view::npos ? body.size() : point;
  const std::size_t decimals = point == std::string_view::npos ? 0 : body.size() - point - 1;
  return decimals == static_cast<std::size_t>(kDecimals) || (whole >= 38 && whole + decimals == 40);
}

// A number of the usual form, an optional sign and at most 18 digits with at most one point
// among them: its integer of digits and its decimals. Divided by a power of ten, both exact,
// it rounds correctly in the one division, to the value strtold gives.
struct UsualNumber {
  bool negative = false;
  std::uint64_t digits = 0;
  int count = 0, decimals = -1;  // -1: no point
  const char* stop = nullptr;    // the first character that is none of these

  bool usual() const { return count > 0 && count <= 18; }
  long double value() const {
    static constexpr long double kTens[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                            1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                            1e14L, 1e15L, 1e16L, 1e17L, 1e18L};
    const long double magnitude =
        static_cast<long double>(digits) / kTens[decimals < 0 ? 0 : decimals];
    return negative ? -magnitude : magnitude;
  }
};

// Reads the usual form from p on, a point only if point is true, up to end or the first other
// character.
[[gnu::always_inline]] inline UsualNumber scan_usual(const char* p, const char* end, bool point) {
  UsualNumber number;
  number.negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  const char* const first = p;
  const char* dot = nullptr;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit < 10) {
      number.digits = number.digits * 10 + digit;
    } else if (*p == '.' && point && dot == nullptr) {
      dot = p;
    } else {
      break;
    }
  }
  number.count = static_cast<int>(p - first) - (dot != nullptr ? 1 : 0);
  number.decimals = dot != nullptr ? static_cast<int>(p - dot - 1) : -1;
  number.stop = p;
  return number;
}

// A line of eight fields of the usual form read in one pass, as the general reading below
// would read it; false for any other line, which that reading then reads. Sets row and
// problem only for a row.
bool parse_usual_row(std::string_view line, TableRow& row, RowProblem& problem) {
  const char* p = line.data();
  const char* const end = p + line.size();
  TableRow read;
  long double* const values[kColumns - 1] = {&read.t,  &read.r,  &read.z, &read.vr,
                                             &read.vz, &read.ar, &read.az};
  std::size_t before_last_end = 0;
  std::string_view last;
  for (int column = 0; column < kColumns; ++column) {
    while (p != end && is_blank(*p)) ++p;
    const char* const start = p;
    const UsualNumber number = scan_usual(p, end, column > 0);
    p = number.stop;
    if (!number.usual() || (p != end && !is_blank(*p))) return false;
    if (column == 0) {
      const auto digits = static_cast<std::int64_t>(number.digits);
      read.index = number.negative ? -digits : digits;
    } else {
      *values[column - 1] = number.value();
    }
    if (column == kColumns - 2) before_last_end = static_cast<std::size_t>(p - line.data());
    last = std::string_view(start, static_cast<std::size_t>(p - start));
  }
  while (p != end && is_blank(*p)) ++p;
  if (p != end || !last_field_whole(line.substr(before_last_end + 1))) return false;
  row = read;
  problem.fields = kColumns;
  problem.column = kColumns - 1;
  problem.field = last;
  return true;
}

}  // namespace

bool parse_value(std::string_view field, long double& value) {
  const UsualNumber usual = scan_usual(field.data(), field.data() + field.size(), true);
  if (usual.stop == field.data() + field.size() && usual.usual()) {
    value = usual.value();
    return true;
  }
  const std::string text(field);
  if (text.find_first_of("xX") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtold(text.c_str(), &end);
  return end != text.c_str() && *end == '\0';
}

bool parse_index(std::string_view field, std::int64_t& value) {
  std::size_t k = !field.empty() && (field[0] == '-' || field[0] == '+') ? 1 : 0;
  const bool negative = !field.empty() && field[0] == '-';
  if (k == field.size() || field.size() - k > 18) return false;
  std::int64_t digits = 0;
  for (; k < field.size(); ++k) {
    if (!is_digit(field[k])) return false;
    digits = digits * 10 + (field[k] - '0');
  }
  value = negative ? -digits : digits;
  return true;
}

std::string table_name_for(std::string_view input) {
  std::string table(input);
  if (table.ends_with(".in")) table.resize(table.size() - 3);
  return table + ".out";
}

std::vector<std::string> inputs_for_table(std::string_view table) {
  std::vector<std::string> inputs;
  const std::size_t slash = table.rfind('/');
  const std::string folder(slash == std::string_view::npos ? "" : table.substr(0, slash + 1));
  if (table.ends_with(".out")) {
    const std::string stem(table.substr(0, table.size() - 4));
    inputs.push_back(stem + ".in");
    // The input without ".in": not for a stem that ends in ".in" (a.in names a.out, not
    // a.in.out) or names the folder.
    if (stem.size() > folder.size() && !stem.ends_with(".in")) inputs.push_back(stem);
  }
  const std::string shared = folder + kInputName;
  if (inputs.empty() || inputs.front() != shared) inputs.push_back(shared);
  return inputs;
}

RowRead parse_row(std::string_view line, TableRow* row, RowProblem* problem) {
  RowProblem local;
  RowProblem& p = problem != nullptr ? *problem : local;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (parse_usual_row(line, *row, p)) return RowRead::kRow;
  std::array<std::string_view, kColumns> fields;
  std::size_t before_last_end = 0;
  p.fields = split_fields(line, fields, before_last_end);
  if (p.fields == 0) return RowRead::kBlank;
  if (p.fields != kColumns) return RowRead::kFieldCount;
  p.column = 0;
  p.field = fields[0];
  if (!parse_index(fields[0], row->index)) return RowRead::kBadIndex;
  long double* const values[kColumns - 1] = {&row->t,  &row->r,  &row->z, &row->vr,
                                             &row->vz, &row->ar, &row->az};
  for (int k = 1; k < kColumns; ++k) {
    p.column = k;
    p.field = fields[k];
    if (!parse_value(fields[k], *values[k - 1])) return RowRead::kBadValue;
  }
  // The last field with its blanks: all that follows the one blank after the field before.
  if (!last_field_whole(line.substr(before_last_end + 1))) return RowRead::kCut;
  return RowRead::kRow;
}

}  // namespace orbit_files
