#include "core/record.h"

#include <cstring>
#include <utility>

#include "core/decimal.h"
#include "core/orbit_run.h"

namespace orbit_files {

namespace {

// N or S as written, when its spelling asks for a warning: octal, or beyond 32 bits.
void note_spelling(textio::TextSource& in, const decimal::LongSpelling& spelling, int k,
                   ReadOutcome& outcome) {
  std::string text(spelling.text, spelling.length);
  if (spelling.length == decimal::LongSpelling::kMaxText) text += "...";
  if (k == 1) outcome.S_text = text;
  if (spelling.overflowed) {
    const int next = in.peek();
    outcome.overflow[k] = OverflowField{std::move(text), next >= '0' && next <= '9'};
  } else if (spelling.base == 8) {
    outcome.octal[k] = OctalField{std::move(text), spelling.significant, in.peek()};
  }
}

// What follows S is never part of the record; its first characters only show whether S was
// written as a real (1.5, 1e3).
void note_after_S(textio::TextSource& in, ReadOutcome& outcome) {
  bool point = false, exponent = false;
  for (int c = in.peek(); outcome.after_S.size() < decimal::LongSpelling::kMaxText; c = in.peek()) {
    const char prev = outcome.after_S.empty() ? '\0' : outcome.after_S.back();
    const bool takes = (c >= '0' && c <= '9') || (c == '.' && !point && !exponent) ||
                       ((c == 'e' || c == 'E') && !exponent) ||
                       ((c == '+' || c == '-') && (prev == 'e' || prev == 'E'));
    if (!takes) break;
    point |= c == '.';
    exponent |= c == 'e' || c == 'E';
    outcome.after_S += static_cast<char>(c);
    in.advance();
  }
}

// Where a short read stopped, the last value having ended at end_line, end_column. Nothing
// more is read from the record: what follows only helps to say what went wrong.
void note_stop(textio::TextSource& in, long end_line, long end_column, ReadOutcome& outcome) {
  outcome.line = in.line();
  outcome.column = in.column();
  outcome.found = in.peek();
  outcome.right_after_value =
      outcome.assigned > 0 && outcome.line == end_line && outcome.column == end_column;
  for (int& c : outcome.following) {
    if (in.peek() == textio::TextSource::kEnd) break;
    in.advance();
    c = in.peek();
  }
}

}  // namespace

ReadOutcome read_record(textio::TextSource& in, Record* rec) {
  ext::Real* reals[] = {&rec->r, &rec->z, &rec->vr, &rec->vz, &rec->eps};
  std::int32_t* longs[] = {&rec->N, &rec->S};
  ReadOutcome outcome;
  // Where the last value read ended.
  long end_line = 0, end_column = 0;
  auto note_end = [&] {
    ++outcome.assigned;
    end_line = in.line();
    end_column = in.column();
  };
  bool ok = true;
  for (ext::Real* field : reals) {
    if (!(ok = decimal::scan_real(in, field))) break;
    note_end();
  }
  for (int k = 0; k < 2 && ok; ++k) {
    decimal::LongSpelling spelling;
    if (!(ok = decimal::scan_long(in, longs[k], &spelling))) break;
    note_end();
    note_spelling(in, spelling, k, outcome);
  }
  if (!ok) {
    note_stop(in, end_line, end_column, outcome);
    return outcome;
  }
  note_after_S(in, outcome);
  decimal::skip_space(in);  // the format's closing "\n"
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
  if (c == '#' && outcome.assigned == 0)
    return "the file holds the seven values alone (r z vr vz eps N S), without comments; take "
           "out the lines that begin with #";
  // N = 5000.0 or 1e3 reads as 5000 or 1, and S then starts at the point or the e.
  if (outcome.assigned == 6 && outcome.right_after_value && (c == '.' || c == 'e' || c == 'E'))
    return "N and S are whole numbers: write them without a point or an exponent (5000, not "
           "5000.0 or 5e3)";
  return nullptr;
}

namespace {

// What N became, in steps.
std::string steps_of(std::int32_t N) {
  if (N < 0) return std::to_string(N);
  return std::to_string(N) + (N == 1 ? " step" : " steps");
}

// "a row every step", "a row every 10 steps".
std::string rows_every(std::uint32_t every) {
  return every == 1 ? "a row every step" : "a row every " + std::to_string(every) + " steps";
}

// What S became, in rows; a negative S writes the rows of its absolute value.
std::string rows_of(std::int32_t S) {
  if (S == 0) return "S = 0";
  const std::string rows = rows_every(tarnwel::RowSchedule::interval(S));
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

// The warning on a field beyond 32 bits. rest says what happens to the digits it leaves.
std::string overflow_warning(char name, const std::string& written, const OverflowField& field,
                             std::int32_t value, const std::string& rest) {
  std::string text = std::string(1, name) + " = " + written + " does not fit in 32 bits: read as " +
                     std::to_string(value);
  return field.digits_left ? text + ", and " + rest : text;
}

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

}  // namespace

namespace {

// The warnings on N: written beyond 32 bits or in octal, or no step run.
void warn_on_N(const Record& rec, const ReadOutcome& outcome, std::vector<std::string>& warnings) {
  if (const auto& N = outcome.overflow[0]) {
    // The digits it leaves are S's: N as written is its text and then S's, up to where S ends.
    std::string written = N->text;
    if (N->digits_left) {
      written += outcome.S_text;
      if (outcome.overflow[1] || (!outcome.after_S.empty() && is_digit(outcome.after_S[0])))
        written += "...";
    }
    warnings.push_back(overflow_warning(
        'N', written, *N, rec.N,
        "S is read from its digits after " + N->text + " (S = " + std::to_string(rec.S) + ")"));
  }
  if (const auto& N = outcome.octal[0]) {
    const std::string rest =
        std::string("S is read from the ") + static_cast<char>(N->next) + " on";
    if (auto w = octal_warning('N', *N, steps_of(rec.N), rest)) warnings.push_back(*w);
  }
  if (rec.N <= 0) warnings.push_back("N = " + std::to_string(rec.N) + ": no step is run");
}

// The warnings on S: written in octal, beyond 32 bits, with a fraction or an exponent, or
// negative; larger than N.
void warn_on_S(const Record& rec, const ReadOutcome& outcome, std::vector<std::string>& warnings) {
  if (const auto& S = outcome.octal[1]) {
    const std::string rest = std::string("the ") + static_cast<char>(S->next) + " is not read";
    if (auto w = octal_warning('S', *S, rows_of(rec.S), rest)) warnings.push_back(*w);
  }
  if (const auto& S = outcome.overflow[1]) {
    warnings.push_back(overflow_warning('S', S->text + (S->digits_left ? "..." : ""), *S, rec.S,
                                        "the digits after " + S->text + " are not read"));
  }
  const std::string& tail = outcome.after_S;
  auto digit_at = [&](std::size_t k) { return k < tail.size() && is_digit(tail[k]); };
  const bool fraction = tail.starts_with('.') && digit_at(1);
  const bool exponent =
      (tail.starts_with('e') || tail.starts_with('E')) &&
      (digit_at(1) || (tail.size() > 1 && (tail[1] == '+' || tail[1] == '-') && digit_at(2)));
  if (fraction || exponent) {
    warnings.push_back("S = " + outcome.S_text + tail + " is read as " + std::to_string(rec.S) +
                       ": S is a whole number, and the " + tail + " after it is not read");
  } else if (rec.S < 0 && !outcome.octal[1] && !outcome.overflow[1]) {
    warnings.push_back("S = " + std::to_string(rec.S) +
                       " is negative: " + rows_every(tarnwel::RowSchedule::interval(rec.S)) +
                       ", as for S = " + std::to_string(tarnwel::RowSchedule::interval(rec.S)));
  }
  if (rec.N >= 1 && rec.S > rec.N) {
    warnings.push_back("S = " + std::to_string(rec.S) + " is larger than N = " +
                       std::to_string(rec.N) + ": only the first row is written");
  }
}

}  // namespace

std::vector<std::string> nonfinite_warnings(const Record& rec) {
  std::vector<std::string> warnings;
  const std::pair<const char*, ext::Real> values[] = {
      {"r", rec.r}, {"z", rec.z}, {"vr", rec.vr}, {"vz", rec.vz}, {"eps", rec.eps}};
  for (const auto& [name, x] : values) {
    const ext::Bits b = ext::bits_of(x);
    if ((b.sign_exp & 0x7fff) != 0x7fff) continue;
    const bool infinite = (b.mant << 1) == 0;
    warnings.push_back(std::string(name) + " = " + ((b.sign_exp & 0x8000) != 0 ? "-" : "+") +
                       (infinite ? "INF" : "NAN") + ": not a finite number");
  }
  return warnings;
}

std::vector<std::string> record_warnings(const Record& rec, const ReadOutcome& outcome) {
  std::vector<std::string> warnings;
  if (outcome.assigned < kRecordFields) return warnings;
  warnings = nonfinite_warnings(rec);
  if (rec.eps == ext::Real{}) warnings.push_back("eps = 0: the star does not move");
  warn_on_N(rec, outcome, warnings);
  warn_on_S(rec, outcome, warnings);
  return warnings;
}

}  // namespace orbit_files
