// The orbit run: the command line, the leapfrog state and its drift, kick and step, the row
// schedule, the step counter of the console, the run of N steps with its two ways of output,
// and the introductory banner. main (tarnwel_main.cpp) opens the files and calls them in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "galaxy_field.h"
#include "orbit_files.h"
#include "platform/background.h"
#include "platform/extended.h"
#include "platform/stops.h"
#include "platform/text_io.h"

namespace tarnwel {

// ---- the command line ----

// What the command line asks for: a run with the files it names, the usage text, the
// version, or nothing because it is wrong (error says how, e.g. "unknown option '-x'").
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kWrong };
  Action action = Action::kRun;
  std::string input = orbit_files::kInputName;
  std::string table = orbit_files::kTableName;
  std::string error;
};

// Reads the arguments after the program's name: tarnwel [-o TABLE] [INPUT], -h or --help,
// --version. Options come before "--"; after it every argument is a file name. Without -o,
// the table of a named INPUT is table_name_for(INPUT). "-" names no file: standard input
// and output are not files here.
CommandLine parse_command_line(std::span<const char* const> args);

// The table that goes with an input: its final ".in" replaced by ".out", or ".out"
// appended (orbit1.in -> orbit1.out, orbit1 -> orbit1.out).
std::string table_name_for(std::string_view input);

// The text of --help and of --version, with LF line ends.
std::string usage_text();
std::string version_text();

// ---- the run ----

// The orbit state. vr and vz lead t by half a step once the first half kick is done.
struct Orbit {
  ext::Real t{}, r{}, z{}, vr{}, vz{}, ar{}, az{};
};

inline void accelerate(Orbit& o) {
  const galaxy::Accel acc = galaxy::star_accel(o.r, o.z);
  o.ar = acc.ar;
  o.az = acc.az;
}

inline void half_kick(Orbit& o, ext::Real eps) {
  constexpr ext::Real two = ext::from_double(2);
  o.vr = (eps / two) * o.ar + o.vr;
  o.vz = (eps / two) * o.az + o.vz;
}

inline void drift(Orbit& o, ext::Real eps) {
  o.r = eps * o.vr + o.r;
  o.z = eps * o.vz + o.z;
}

inline void kick(Orbit& o, ext::Real eps) {
  o.vr = eps * o.ar + o.vr;
  o.vz = eps * o.az + o.vz;
}

// The start of the integration: the field at the initial position, then the half kick.
inline void start(Orbit& o, ext::Real eps) {
  accelerate(o);
  half_kick(o, eps);
  ext::settle(o.vr, o.vz);
}

// One step: time, drift, field at the new position, kick. A fault in any of it is raised
// before the step returns.
inline void step(Orbit& o, ext::Real eps) {
  o.t = o.t + eps;
  drift(o, eps);
  accelerate(o);
  kick(o, eps);
  ext::settle(o.vr, o.vz);
}

// The step number as the console shows it ("%li\n", CR LF), counted up in decimal digits
// held in two words, one digit per byte with the units in the lowest: each byte is 0xf6 plus
// its digit, so that adding 1 carries through the nines by itself (0xff + 1 wraps to 0x00),
// and the bytes that wrapped, the low ones that are now 0, become 0xf6 again. Nothing is
// divided and nothing goes through memory, so the line can be stored at once.
class StepLine {
 public:
  // Longest line, and the room write() needs: 16 digits and CR LF, stored 8 bytes at a time.
  static constexpr std::size_t kRoom = 24;

  explicit StepLine(std::uint64_t number = 0) {
    for (int k = 0; k < 16; ++k, number /= 10)
      (k < 8 ? low_ : high_) += number % 10 << (8 * (k % 8));
  }

  // Moves to the next step number.
  void next() {
    low_ += 1;
    if (low_ == 0) [[unlikely]] {  // 99999999 + 1: the carry goes on into the high digits
      low_ = kZeros;
      high_ = bump(high_);
    } else {
      low_ = fill_zeros(low_);
    }
  }

  // Writes the line into out, which needs kRoom bytes; returns its length.
  std::size_t write(char* out) const {
    std::size_t n = 0;
    if (high_ != kZeros) [[unlikely]]
      n = put_digits(out, high_);
    n += n == 0 ? put_digits(out, low_) : put_all(out + n, low_);
    std::memcpy(out + n, "\r\n", 2);
    return n + 2;
  }

 private:
  static constexpr std::uint64_t kZeros = 0xf6f6f6f6f6f6f6f6ull;
  static constexpr std::uint64_t kToText = 0xc6c6c6c6c6c6c6c6ull;  // 0xf6 + d - 0xc6 = '0' + d

  // The low bytes that wrapped to 0 back to 0xf6; w is not 0.
  static std::uint64_t fill_zeros(std::uint64_t w) {
    const int wrapped = __builtin_ctzll(w) & ~7;  // 8 times the number of zero bytes
    return w | (kZeros & ((1ull << wrapped) - 1));
  }
  static std::uint64_t bump(std::uint64_t w) { return w + 1 == 0 ? kZeros : fill_zeros(w + 1); }

  // The digits of w without its leading zeros, at least one; returns how many.
  static std::size_t put_digits(char* out, std::uint64_t w) {
    const std::uint64_t text = __builtin_bswap64(w - kToText);  // the top digit first
    const int lead = __builtin_clzll((w ^ kZeros) | 1) >> 3;    // leading zero digits
    const std::uint64_t shifted = text >> (8 * lead);
    std::memcpy(out, &shifted, 8);
    return static_cast<std::size_t>(8 - lead);
  }
  // All eight digits of w.
  static std::size_t put_all(char* out, std::uint64_t w) {
    const std::uint64_t text = __builtin_bswap64(w - kToText);
    std::memcpy(out, &text, 8);
    return 8;
  }

  std::uint64_t low_ = kZeros;
  std::uint64_t high_ = kZeros;
};

// Which steps write a table row: step 1, and every step i that S divides. The remainder
// i mod S is counted along rather than divided out, and only whether it is 0 matters, so a
// negative S writes the rows of |S|. With S = 0 there is no remainder: from step 2 on, the
// division by zero stops the run.
class RowSchedule {
 public:
  explicit RowSchedule(std::int32_t S)
      : every_(S < 0 ? 0u - static_cast<std::uint32_t>(S) : static_cast<std::uint32_t>(S)),
        phase_(every_ == 1 ? 0 : 1) {}

  // For step i, starting at 1 and one step at a time.
  bool row_due(std::int32_t i) const { return i == 1 || phase_ == 0; }
  // Step i >= 2 takes the remainder by S = 0.
  bool divides_by_zero(std::int32_t i) const { return i != 1 && every_ == 0; }
  // On to the next step.
  void next() {
    if (++phase_ == every_) phase_ = 0;
  }

 private:
  std::uint32_t every_;  // |S|, which for S = -2^31 is 2^31
  std::uint32_t phase_;  // i mod |S|
};

// The orbit of the record at t = 0: its position and velocity, the field there, and the
// first half kick.
Orbit start_orbit(const orbit_files::Record& rec);

// The N steps from o: before step i, a row of index i - 1 when the schedule has one; after
// it, the step line of i, and the end of the run if an interrupt came. Output has row(index, orbit)
// and line(step_line). A function of its own with simple control flow, so that the compiler keeps
// the state in registers from one step to the next as in the bare loop.
template <class Output>
[[gnu::noinline]] void run_steps(Orbit& orbit, ext::Real eps, std::int32_t N, std::int32_t S,
                                 Output& out) {
  Orbit o = orbit;
  RowSchedule schedule(S);
  StepLine line;
  for (std::int32_t i = 1; i <= N; ++i) {
    stops::at_step(i);
    if (schedule.divides_by_zero(i)) stops::divide_error();
    if (schedule.row_due(i)) out.row(i - 1, o);
    step(o, eps);
    line.next();
    out.line(line);
    // An interrupt ends the run here, with the step's row and line handed over.
    if (stops::interrupt_pending()) [[unlikely]]
      stops::interrupted();
    if (i == N) break;  // N may be the largest long
    schedule.next();
  }
  orbit = o;
}

inline orbit_files::Row row_of(std::int32_t index, const Orbit& o) {
  return {index, o.t, o.r, o.z, o.vr, o.vz, o.ar, o.az};
}

// Output for a console that is a terminal: each row formatted and written into the table's
// sink, each step line written at once, so that it shows as its step ends.
class DirectOutput {
 public:
  // table_file: the table's number with the stops (stops::add_file).
  DirectOutput(textio::TextSink& table, int table_file, textio::TextSink& console)
      : table_(table), table_file_(table_file), console_(console) {}
  void row(std::int32_t index, const Orbit& o);
  void line(const StepLine& line) {
    char text[StepLine::kRoom];
    console_.put(text, line.write(text));
  }

 private:
  textio::TextSink& table_;
  int table_file_;
  textio::TextSink& console_;
};

// Output for anything else: rows handed over as values and step lines as blocks of text,
// formatted and written by the background writer's thread while the run goes on.
class BackgroundOutput {
 public:
  BackgroundOutput(background::Writer& writer, int table_file)
      : writer_(writer), table_file_(table_file) {}
  void row(std::int32_t index, const Orbit& o) {
    writer_.queue(row_of(index, o));
    if (writer_.table_error() != 0) [[unlikely]]
      stops::write_failed(table_file_, writer_.table_error());
  }
  void line(const StepLine& line) {
    writer_.console_commit(line.write(writer_.console_space(StepLine::kRoom)));
  }
  // Formats a row that row() queued: the writer's formatter (background::Writer::start).
  static std::size_t format(char* out, const void* record);

 private:
  background::Writer& writer_;
  int table_file_;
};

// Output that goes nowhere: the run's arithmetic alone, for the benchmarks' floor.
struct NoOutput {
  void row(std::int32_t, const Orbit&) {}
  void line(const StepLine&) {}
};

// The steps of the record's orbit o to the end, with the rows going into table (number
// table_file with the stops) and the step lines into console: through the background writer
// unless console_is_terminal or no thread can be had. Both sinks are the caller's again
// afterwards, all text handed to them. While the writer runs, a stop first waits for it.
void run(Orbit& o, const orbit_files::Record& rec, textio::TextSink& table, int table_file,
         textio::TextSink& console, bool console_is_terminal);

// The introductory banner, on the console.
void introd_prog(textio::TextSink& console);

}  // namespace tarnwel
