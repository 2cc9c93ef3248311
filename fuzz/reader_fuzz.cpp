// Fuzz target: arbitrary bytes as the content of tarnwel.in, read by orbit_files::read_record
// through a TextSource in memory and through one over a descriptor (a memfd, no file).
// Invariants: no crash, no undefined behaviour, no read past the data; 0..7 fields
// assigned, in order, and every field after them untouched; where the read stopped lies in
// the data; the same bytes give the same fields, bit for bit, and the same stop, from either
// source; hints and warnings are non-empty single lines. The x87 faults stay masked, as
// before stops::install: an overflowing number such as "2e4932" is then an infinity
// instead of the run's overflow stop.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/record.h"
#include "core/x87.h"
#include "fuzz_check.h"
#include "platform/text_io.h"

namespace {

using fuzz::require;
using orbit_files::Record;

// Fills every field with a marker the reader cannot produce: the reals with unnormal
// encodings (no arithmetic result has a clear integer bit with a non-zero exponent).
void fill(Record& rec, bool second) {
  const long double marker = second ? x87::from_parts(true, 0x5432, 0x0fedcba987654321ull)
                                    : x87::from_parts(false, 0x2345, 0x0123456789abcdefull);
  ext::Real* reals[] = {&rec.r, &rec.z, &rec.vr, &rec.vz, &rec.eps};
  for (ext::Real* field : reals) std::memcpy(static_cast<void*>(field), &marker, 10);
  rec.N = rec.S = second ? -0x3c3c3c3c : 0x5a5a5a5a;
}

// The 10 bytes of each real, then N and S: the record as compared here.
struct Fields {
  unsigned char bytes[5 * 10 + 2 * 4];
};

Fields fields_of(const Record& rec) {
  Fields f;
  const ext::Real* reals[] = {&rec.r, &rec.z, &rec.vr, &rec.vz, &rec.eps};
  for (int k = 0; k < 5; ++k) std::memcpy(f.bytes + 10 * k, reals[k], 10);
  std::memcpy(f.bytes + 50, &rec.N, 4);
  std::memcpy(f.bytes + 54, &rec.S, 4);
  return f;
}

// Bytes of the first n fields of the record's layout above.
std::size_t prefix_bytes(int n) {
  return n <= 5 ? 10u * static_cast<unsigned>(n) : 50u + 4u * static_cast<unsigned>(n - 5);
}

struct Read {
  orbit_files::ReadOutcome outcome;
  Fields fields;
  Record rec;
};

Read read(textio::TextSource& in, bool second) {
  Record rec;
  fill(rec, second);
  Read r;
  r.outcome = orbit_files::read_record(in, &rec);
  r.fields = fields_of(rec);
  r.rec = rec;
  require(in.error() == 0, "the source reported a read error");

  const int n = r.outcome.assigned;
  require(n >= 0 && n <= orbit_files::kRecordFields, "assigned out of 0..7");
  Record untouched;
  fill(untouched, second);
  const Fields markers = fields_of(untouched);
  const std::size_t from = prefix_bytes(n);
  require(
      std::memcmp(r.fields.bytes + from, markers.bytes + from, sizeof r.fields.bytes - from) == 0,
      "a field after the last assigned one was written");
  return r;
}

int descriptor_for(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("tarnwel.in", 0);
  require(fd >= 0, "memfd_create failed");
  require(::ftruncate(fd, 0) == 0, "ftruncate failed");
  for (std::size_t done = 0; done < size;) {
    const ssize_t w = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    require(w > 0, "pwrite failed");
    done += static_cast<std::size_t>(w);
  }
  require(::lseek(fd, 0, SEEK_SET) == 0, "lseek failed");
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  textio::TextSource memory(text);
  const Read first = read(memory, false);
  const orbit_files::ReadOutcome& got = first.outcome;
  if (got.assigned < orbit_files::kRecordFields) {
    const long lines = 1 + std::count(text.begin(), text.end(), '\n');
    require(got.line >= 1 && got.line <= lines, "stop line outside the data");
    require(got.column >= 1 && static_cast<std::size_t>(got.column) <= size + 1,
            "stop column outside the data");
    require(got.found >= textio::TextSource::kEnd && got.found <= 255, "stop character");
    require(!orbit_files::describe_short_read(got).empty(), "no description of the stop");
    const char* hint = orbit_files::short_read_hint(got);
    require(hint == nullptr || *hint != '\0', "an empty hint");
  } else {
    for (const std::string& warning : orbit_files::record_warnings(first.rec, got))
      require(!warning.empty() && warning.find('\n') == std::string::npos, "a warning's line");
  }

  textio::TextSource again(text);
  textio::TextSource from_fd(textio::read_descriptor, descriptor_for(data, size));
  for (const Read& other : {read(again, true), read(from_fd, true)}) {
    require(other.outcome.assigned == got.assigned && other.outcome.line == got.line &&
                other.outcome.column == got.column && other.outcome.found == got.found,
            "the same bytes stopped elsewhere");
    require(std::memcmp(other.fields.bytes, first.fields.bytes, prefix_bytes(got.assigned)) == 0,
            "the same bytes gave other values");
  }
  return 0;
}
