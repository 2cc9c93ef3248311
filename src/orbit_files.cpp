#include "orbit_files.h"

#include <cstring>

#include "platform/decimal.h"

namespace orbit_files {

ReadOutcome read_record(textio::TextSource& in, Record* rec) {
  long double* reals[] = {&rec->r, &rec->z, &rec->vr, &rec->vz, &rec->eps};
  std::int32_t* longs[] = {&rec->N, &rec->S};
  ReadOutcome outcome;
  // Where the last value read ended.
  long end_line = 0, end_column = 0;
  auto note_end = [&] {
    end_line = in.line();
    end_column = in.column();
  };
  bool ok = true;
  for (long double* field : reals) {
    if (!(ok = decimal::scan_real(in, field))) break;
    ++outcome.assigned;
    note_end();
  }
  for (int k = 0; k < 2; ++k) {
    decimal::LongSpelling spelling;
    if (!ok || !(ok = decimal::scan_long(in, longs[k], &spelling))) break;
    ++outcome.assigned;
    note_end();
    if (spelling.base == 8) {
      std::string text(spelling.text, spelling.length);
      if (spelling.length == decimal::LongSpelling::kMaxText) text += "...";
      outcome.octal[k] = OctalField{std::move(text), spelling.significant, in.peek()};
    }
  }
  if (ok) {
    decimal::skip_space(in);  // the format's closing "\n"
    return outcome;
  }
  outcome.line = in.line();
  outcome.column = in.column();
  outcome.found = in.peek();
  outcome.right_after_value =
      outcome.assigned > 0 && outcome.line == end_line && outcome.column == end_column;
  // Nothing more is read from the record: what follows only helps to say what went wrong.
  for (int& c : outcome.following) {
    if (in.peek() == textio::TextSource::kEnd) break;
    in.advance();
    c = in.peek();
  }
  return outcome;
}

std::string describe_short_read(const ReadOutcome& outcome) {
  std::string text = "read " + std::to_string(outcome.assigned) + " of " +
                     std::to_string(kRecordFields) +
                     " values (r z vr vz eps N S); reading stopped at line " +
                     std::to_string(outcome.line) + ", column " + std::to_string(outcome.column);
  const int c = outcome.found;
  if (c == textio::TextSource::kEnd) {
    text += ", at the end of the data";
  } else if (c > ' ' && c < 0x7f) {
    text += ", at '";
    text += static_cast<char>(c);
    text += "'";
  } else {
    static const char hex[] = "0123456789abcdef";
    text += ", at byte 0x";
    text += hex[c >> 4];
    text += hex[c & 15];
  }
  return text;
}

const char* short_read_hint(const ReadOutcome& outcome) {
  const int c = outcome.found;
  const int next = outcome.following[0];
  const bool at_start = outcome.assigned == 0 && outcome.line == 1 && outcome.column == 1;
  if (at_start && c == 0xef && next == 0xbb && outcome.following[1] == 0xbf)
    return "the file begins with a UTF-8 byte-order mark; save it as plain ASCII text";
  if (at_start && ((c == 0xff && next == 0xfe) || (c == 0xfe && next == 0xff)))
    return "the file is UTF-16 text; save it as plain ASCII text";
  if (c == 0) return "the file holds NUL bytes, as UTF-16 text does; save it as plain ASCII text";
  if ((c == 'D' || c == 'd') && outcome.right_after_value &&
      (next == '+' || next == '-' || (next >= '0' && next <= '9')))
    return "a Fortran D exponent is not read; write the exponent with e (1.0e-3, not 1.0D-3)";
  if (c == ',')
    return "separate the values with blanks, not commas, and write decimals with a point";
  return nullptr;
}

namespace {

// What N became, in steps.
std::string steps_of(std::int32_t N) {
  if (N < 0) return std::to_string(N);
  return std::to_string(N) + (N == 1 ? " step" : " steps");
}

// What S became, in rows; a negative S writes the rows of its absolute value.
std::string rows_of(std::int32_t S) {
  if (S == 0) return "S = 0";
  const std::int64_t every = S < 0 ? -static_cast<std::int64_t>(S) : S;
  std::string rows =
      every == 1 ? "a row every step" : "a row every " + std::to_string(every) + " steps";
  return S < 0 ? std::to_string(S) + ", " + rows : rows;
}

// The warning on an octal field, or nothing when it reads as it would in decimal (0, 07).
// became is what the field's value means; rest says what happens to the digit that cut it
// short, if one did.
std::optional<std::string> octal_warning(char name, const OctalField& field,
                                         const std::string& became, const std::string& rest) {
  const bool cut = field.next == '8' || field.next == '9';
  // A leading 0 and one more digit mean the same in both bases.
  if (!cut && field.significant < 2) return std::nullopt;
  std::string text = std::string(1, name) + " = " + field.text;
  if (!cut) return text + " is octal: " + became;
  const char digit = static_cast<char>(field.next);
  return text + digit + " is octal and ends before the " + digit + ": " + became + ", and " + rest;
}

}  // namespace

std::vector<std::string> record_warnings(const Record& rec, const ReadOutcome& outcome) {
  std::vector<std::string> warnings;
  if (outcome.assigned < kRecordFields) return warnings;
  if (rec.eps == 0) warnings.push_back("eps = 0: the star does not move");
  if (const auto& N = outcome.octal[0]) {
    const std::string rest =
        std::string("S is read from the ") + static_cast<char>(N->next) + " on";
    if (auto w = octal_warning('N', *N, steps_of(rec.N), rest)) warnings.push_back(*w);
  }
  if (rec.N <= 0) warnings.push_back("N = " + std::to_string(rec.N) + ": no step is run");
  if (const auto& S = outcome.octal[1]) {
    const std::string rest = std::string("the ") + static_cast<char>(S->next) + " is not read";
    if (auto w = octal_warning('S', *S, rows_of(rec.S), rest)) warnings.push_back(*w);
  }
  if (rec.N >= 1 && rec.S > rec.N) {
    warnings.push_back("S = " + std::to_string(rec.S) + " is larger than N = " +
                       std::to_string(rec.N) + ": only the first row is written");
  }
  return warnings;
}

namespace {

// Any row, field by field.
[[gnu::noinline]] std::size_t format_any_row(char* out, const Row& row) {
  const auto& [index, t, r, z, vr, vz, ar, az] = row;
  char* p = out;
  p += decimal::format_long(p, index, 4);
  *p++ = ' ';
  p += decimal::format_fixed3(p, t, 7);
  *p++ = ' ';
  p += decimal::format_fixed3(p, r, 7);
  *p++ = ' ';
  p += decimal::format_fixed3(p, z, 7);
  *p++ = ' ';
  p += decimal::format_fixed3(p, vr, 10);
  *p++ = ' ';
  p += decimal::format_fixed3(p, vz, 10);
  *p++ = ' ';
  p += decimal::format_fixed3(p, ar, 10);
  *p++ = ' ';
  p += decimal::format_fixed3(p, az, 10);
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t format_row(char* out, const Row& row) {
  // The usual row: all fields made first, side by side, and then stored one after another;
  // stored as they were made, each would wait for the length of the one before.
  const std::size_t index_length = decimal::put_usual_long<4>(out, row.index);
  const decimal::UsualField fields[7] = {
      decimal::usual_field<7>(row.t),   decimal::usual_field<7>(row.r),
      decimal::usual_field<7>(row.z),   decimal::usual_field<10>(row.vr),
      decimal::usual_field<10>(row.vz), decimal::usual_field<10>(row.ar),
      decimal::usual_field<10>(row.az)};
  bool usual = index_length != 0;
  char* p = out + index_length;
  for (const decimal::UsualField& field : fields) {
    usual &= field.places != 0;
    decimal::store_field(p, field);
    p += field.length();
  }
  if (usual) [[likely]] {
    std::memcpy(p, "\r\n", 2);
    return static_cast<std::size_t>(p + 2 - out);
  }
  return format_any_row(out, row);
}

}  // namespace orbit_files
