// Google Benchmark programs for the pieces of a run: the force field, one leapfrog step, the
// conversion of one table value (ours and the C library's snprintf side by side), one table
// row, and one console step line. Each benchmark first checks its result against a known
// value and refuses to time a path that gives a wrong one.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/decimal.h"
#include "core/galaxy_field.h"
#include "core/orbit_run.h"
#include "core/step_line.h"
#include "core/table_row.h"
#include "core/x87.h"
#include "platform/background.h"
#include "platform/text_io.h"
#include "support.h"

namespace {

using support::example_start;
using support::has_bits;

// Sixteen values as they come out of a run (vr, vz, ar, az of the orbit from (8, 0.5) with
// velocity (10, -20) and eps 0.001), with their table field "%10.3Lf".
struct TableValue {
  long double x;
  const char* field;
};
const TableValue kTableValues[16] = {
    {12.453230666595460698L, "    12.453"},   {-22.6604223623418637897L, "   -22.660"},
    {1626.39341569404018362L, "  1626.393"},  {-1762.78503663743289653L, " -1762.785"},
    {-11.2461697525136348711L, "   -11.246"}, {-27.9937908145564205258L, "   -27.994"},
    {1564.66537556225315564L, "  1564.665"},  {-1663.33173133700208757L, " -1663.332"},
    {-31.6244624371892122036L, "   -31.624"}, {-32.2230385207083222902L, "   -32.223"},
    {1082.42335673203519253L, "  1082.423"},  {-1365.91014495934806283L, " -1365.910"},
    {-44.6556147033751551084L, "   -44.656"}, {-35.3010106897914535604L, "   -35.301"},
    {483.330686564213169554L, "   483.331"},  {-833.361978760255676379L, "  -833.362"},
};

// ---- the force field ----

void BM_StarAccel(benchmark::State& state) {
  // The known value: the field at (8, 0.5), bit for bit.
  const galaxy::Accel known = galaxy::star_accel(galaxy::kDefaultModel, 8, 0.5L);
  if (!has_bits(known.ar, {0x4009, 0xceb59584ce0972c8ull}) ||
      !has_bits(known.az, {0xc009, 0xe068c9f1c05b9314ull})) {
    state.SkipWithError("star_accel(8, 0.5) is not the known value");
    return;
  }
  // Independent calls at points of an orbit: throughput of the field alone.
  const long double r[4] = {8.0L, 8.5L, 9.25L, 11.0L};
  const long double z[4] = {0.5L, -0.25L, 0.75L, -1.5L};
  unsigned k = 0;
  for (auto _ : state) {
    long double rr = r[k & 3], zz = z[k & 3];
    benchmark::DoNotOptimize(rr);
    benchmark::DoNotOptimize(zz);
    galaxy::Accel acc = galaxy::star_accel(galaxy::kDefaultModel, rr, zz);
    benchmark::DoNotOptimize(acc);
    ++k;
  }
}
BENCHMARK(BM_StarAccel);

// ---- one leapfrog step ----

void BM_LeapfrogStep(benchmark::State& state) {
  // The known value: t r z vr vz ar az after 1000 steps of 0.01 from (8, 0.5) with velocity
  // (10, -20), as in the golden run of the tests.
  tarnwel::Orbit o = example_start();
  for (int i = 0; i < 1000; ++i) tarnwel::step(o, galaxy::kDefaultModel, support::kExampleEps);
  const long double got[7] = {o.t, o.r, o.z, o.vr, o.vz, o.ar, o.az};
  for (int k = 0; k < 7; ++k) {
    if (!has_bits(got[k], support::kThousandSteps[k])) {
      state.SkipWithError("1000 steps do not give the golden state");
      return;
    }
  }
  // Steps in a chain, as in a run: each starts from the state the last one left (a bound
  // orbit, so the chain can go on for as long as the benchmark likes).
  long double eps = 0.001L;
  benchmark::DoNotOptimize(eps);
  for (auto _ : state) {
    tarnwel::step(o, galaxy::kDefaultModel, eps);
  }
  benchmark::DoNotOptimize(o);
}
BENCHMARK(BM_LeapfrogStep);

// ---- one table value, ours and the C library's ----

template <typename Format>
bool table_values_match(Format format) {
  for (const TableValue& v : kTableValues) {
    char buf[decimal::kMaxFixedChars + 16];
    const std::size_t n = format(buf, v.x);
    if (std::string(buf, n) != v.field) return false;
  }
  return true;
}

std::size_t ours(char* out, long double x) {
  return decimal::format_fixed3(out, x, 10);
}

std::size_t libc(char* out, long double x) {
  return static_cast<std::size_t>(std::snprintf(out, decimal::kMaxFixedChars + 16, "%10.3Lf", x));
}

template <std::size_t (*Format)(char*, long double)>
void BM_TableValue(benchmark::State& state) {
  if (!table_values_match(Format)) {
    state.SkipWithError("a table value does not print as its known field");
    return;
  }
  char buf[decimal::kMaxFixedChars + 16];
  unsigned k = 0;
  for (auto _ : state) {
    long double x = kTableValues[k & 15].x;
    benchmark::DoNotOptimize(x);
    std::size_t n = Format(buf, x);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
    ++k;
  }
}
BENCHMARK(BM_TableValue<ours>)->Name("BM_TableValue/format_fixed3");
BENCHMARK(BM_TableValue<libc>)->Name("BM_TableValue/snprintf");

// ---- one table row ----

void BM_TableRow(benchmark::State& state) {
  // The first row of the worked example out of the plane (8 0.5 10 -20 0.01).
  tarnwel::Orbit o = example_start();
  char row[orbit_files::kMaxRowChars];
  const std::size_t n = orbit_files::format_row(row, tarnwel::row_of(0, o));
  if (std::string(row, n) != support::rows(support::kExampleTable)[0] + "\r\n") {
    state.SkipWithError("the first row of the worked example is not the known row");
    return;
  }
  // Rows of a run: the index grows.
  std::int32_t index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(o);
    std::size_t len = orbit_files::format_row(row, tarnwel::row_of(index, o));
    benchmark::DoNotOptimize(len);
    benchmark::ClobberMemory();
    index = index < 9990000 ? index + 10000 : 0;  // as in a run of 10^7 steps
  }
}
BENCHMARK(BM_TableRow);

// ---- one step line ----

std::string read_back(int fd) {
  std::string text;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  return text;
}

// The step lines of a redirected run: counted on and written into the background writer's
// blocks, which its thread writes to console_fd.
void put_step_lines(background::Writer& writer, tarnwel::StepLine& line) {
  line.next();
  writer.console_commit(line.write(writer.console_space(tarnwel::StepLine::kRoom)));
}

void BM_StepLine(benchmark::State& state) {
  const int null_fd = ::open("/dev/null", O_WRONLY);
  if (null_fd < 0) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  textio::TextSink table(null_fd, 64 * 1024);  // no rows here
  // The known value: the first twelve step lines, through the writer to a file, read back.
  {
    char name[] = "/tmp/tarnwel-bench-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) {
      state.SkipWithError("no temporary file for the check");
      return;
    }
    ::unlink(name);
    std::string expected;
    {
      textio::TextSink console(fd, 64 * 1024);
      background::Writer writer;
      if (!writer.start(&table, &console)) {
        state.SkipWithError("no thread for the background writer");
        return;
      }
      tarnwel::StepLine line;
      for (int i = 1; i <= 12; ++i) {
        put_step_lines(writer, line);
        expected += std::to_string(i) + "\r\n";
      }
      writer.finish();
      console.flush();
    }
    const bool ok = read_back(fd) == expected;
    ::close(fd);
    if (!ok) {
      state.SkipWithError("the first twelve step lines are not 1 to 12 with CR LF");
      return;
    }
  }
  // As tarnwel does with redirected output, here written to /dev/null.
  {
    textio::TextSink console(null_fd, 64 * 1024);
    background::Writer writer;
    if (!writer.start(&table, &console)) {
      state.SkipWithError("no thread for the background writer");
      return;
    }
    tarnwel::StepLine line;
    for (auto _ : state) put_step_lines(writer, line);
    writer.finish();
  }
  ::close(null_fd);
}
BENCHMARK(BM_StepLine);

}  // namespace

BENCHMARK_MAIN();
