#include "orbit_files.h"

#include <cstring>

#include "platform/decimal.h"

namespace orbit_files {

ReadOutcome read_record(textio::TextSource& in, Record* rec) {
  long double* reals[] = {&rec->r, &rec->z, &rec->vr, &rec->vz, &rec->eps};
  std::int32_t* longs[] = {&rec->N, &rec->S};
  ReadOutcome outcome;
  bool ok = true;
  for (long double* field : reals) {
    if (!(ok = decimal::scan_real(in, field))) break;
    ++outcome.assigned;
  }
  for (std::int32_t* field : longs) {
    if (!ok || !(ok = decimal::scan_long(in, field))) break;
    ++outcome.assigned;
  }
  if (ok) {
    decimal::skip_space(in);  // the format's closing "\n"
  } else {
    outcome.line = in.line();
    outcome.column = in.column();
    outcome.found = in.peek();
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
