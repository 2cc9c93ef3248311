// The initial-conditions record: its seven values as read from tarnwel.in, how far a read
// got, and what the reader says of a record that is short or very likely not what was meant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/extended.h"
#include "core/text_source.h"

namespace orbit_files {

// The record "%Lf %Lf %Lf %Lf %Lf %li %li\n": r z vr vz eps N S.
struct Record {
  ext::Real r{}, z{}, vr{}, vz{}, eps{};
  std::int32_t N = 0, S = 0;
};
inline constexpr int kRecordFields = 7;

// An integer field written with a leading 0, which makes it octal: its text as read (its
// first characters when it is long), and the character after it, which is the 8 or 9 that
// cut it short when "08" reads as 0.
struct OctalField {
  std::string text;
  int significant = 0;  // digits after the leading zeros
  int next = textio::TextSource::kEnd;
};

// An integer field beyond 32 bits, which reads as 2147483647 (or -2147483648) and ends right
// after the digit that overflowed: its text as read, and whether a digit followed, from
// which the next field is read.
struct OverflowField {
  std::string text;
  bool digits_left = false;
};

// How far a read got: the number of fields assigned (0..7, in order; the fields after the
// last assigned one are untouched), and where reading stopped when fewer than seven were:
// the position and the character found there, or TextSource::kEnd at the end of the data,
// the two characters after it, and whether it came right after a value, with no blank
// between. Also N and S when they were written in octal or beyond 32 bits, and, after a
// complete record, the two characters after S (a fraction or an exponent that S leaves).
struct ReadOutcome {
  int assigned = 0;
  long line = 0;
  long column = 0;
  int found = textio::TextSource::kEnd;
  int following[2] = {textio::TextSource::kEnd, textio::TextSource::kEnd};
  bool right_after_value = false;
  std::optional<OctalField> octal[2];        // N, S
  std::optional<OverflowField> overflow[2];  // N, S
  std::string S_text;                        // S as written (its first characters when it is long)
  std::string after_S;  // what a real's fraction or exponent would be, right after S
};

// Reads the record. A number too large for the extended range faults (overflow). After a
// short read, the source is left somewhere past the character reading stopped at.
ReadOutcome read_record(textio::TextSource& in, Record* rec);

// One line for the user on why a record is incomplete, e.g. "read 1 of 7 values
// (r z vr vz eps N S); reading stopped at line 1, column 2, at ','".
std::string describe_short_read(const ReadOutcome& outcome);

// What to do about an incomplete record whose cause is plain from where reading stopped (a
// byte-order mark, UTF-16 text, a Fortran D exponent, a comma, a comment line, N written as a
// real), e.g. "separate the values with blanks, not commas"; nullptr when there is nothing to say.
const char* short_read_hint(const ReadOutcome& outcome);

// The warnings for a complete record that runs but is very likely not what was meant:
// a value that is not a finite number (nonfinite_warnings), N or S written in octal or beyond
// 32 bits, N <= 0, S > N, S negative or written with a
// fraction or an exponent, eps = 0. Each is one line, e.g.
// "N = 05000 is octal: 2560 steps". None for an ordinary record.
std::vector<std::string> record_warnings(const Record& rec, const ReadOutcome& outcome);

// One warning for each real of the record that is a NaN or an infinity, which no orbit
// starts from (its values are then NaN, or it stops on a fault): "r = +NAN: not a finite
// number". The first of record_warnings.
std::vector<std::string> nonfinite_warnings(const Record& rec);

}  // namespace orbit_files
