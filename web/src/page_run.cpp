// The browser page's run, in its Web Worker: the record read from the bytes the page gives,
// the model options checked, and the run of the core's run service (core/run_service.h) with
// the software real's trap; the table's rows handed to the page in pieces as they are
// written, the figures and the pictures' reduced sets kept as the run goes, and the messages
// of the error output and the exit status as tarnwel would give them for the same input.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "core/file_names.h"
#include "core/json_text.h"
#include "core/model_options.h"
#include "core/orbit_figures.h"
#include "core/record.h"
#include "core/reduction.h"
#include "core/run_service.h"
#include "core/soft_extended.h"
#include "core/soft_trap.h"
#include "core/stop_texts.h"
#include "core/table_row.h"

// The page's side: a piece of the table (its bytes, and the steps done when it was cut).
EM_JS(void, page_rows, (const char* bytes, int length, int steps),
      { Module.onRows(HEAPU8.slice(bytes, bytes + length), steps); });

namespace {

using tarnwel_plot::Point;

// The state's values as doubles, for the figures and the pictures: converted bit by bit,
// with no operation that could fault in the run's trap.
double real(const ext::Real& x) {
  std::uint64_t bits;
  const unsigned e = x.sign_exp & 0x7fffu;
  if (e >= 16383 - 1022 && e < 16383 + 1023 && (x.mant >> 63) != 0) {
    // A normal number of the double's range, the common case, here without a call: the
    // significand rounded to 53 bits, to nearest even, as to_double_bits rounds it.
    std::uint64_t m = x.mant >> 11;
    const std::uint64_t rest = x.mant & 0x7ffu;
    if (rest > 0x400u || (rest == 0x400u && (m & 1) != 0)) ++m;
    std::uint64_t exponent = e - 16383 + 1023;
    if ((m >> 53) != 0) {
      m >>= 1;
      ++exponent;
    }
    bits = static_cast<std::uint64_t>(x.sign_exp >> 15) << 63 | exponent << 52 |
           (m & ((1ull << 52) - 1));
  } else {
    unsigned flags = 0;
    bits = soft::masked::to_double_bits(x, flags);
  }
  double d;
  static_assert(sizeof d == sizeof bits);
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// The energy per unit mass at the state's time, in double (the velocities brought back
// from t + eps/2), as tarnwel-plot's state_energy has it; NaN where it is not defined.
double energy(double r, double z, double wr, double wz, double M, double a, double h, double L2) {
  if (r == 0 && L2 != 0) return NAN;
  const double zeta = std::sqrt(z * z + h * h);
  const double d = std::sqrt(r * r + (a + zeta) * (a + zeta));
  return (wr * wr + wz * wz) / 2 - M / d + (L2 != 0 ? L2 / (2 * r * r) : 0);
}

// The table's bytes the page keeps at most, and the piece handed over at once.
constexpr std::uint64_t kTableLimit = std::uint64_t{1} << 30;
constexpr std::size_t kPiece = 1 << 20;
// The orbit's points the picture keeps: one every so many steps, so that about this many.
constexpr std::int64_t kOrbitPoints = 20000;

struct PageOutput {
  double eps = 0, M = 0, a = 0, h = 0, L2 = 0;
  std::int32_t N = 0;
  std::vector<char> piece;
  std::size_t used = 0;
  std::uint64_t table_bytes = 0;
  bool over_limit = false;
  std::int32_t steps = 0;  // steps done, as the last piece said
  std::int32_t report_every = 65536, countdown = 65536;
  std::int32_t figure_every = 1, figure_countdown = 1;
  std::int64_t orbit_every = 1, orbit_countdown = 1;

  tarnwel_plot::FigureTracker figures;
  tarnwel_plot::EnergyTracker energy_error;
  bool energy_started = false, energy_defined = false;
  double e0 = 0, largest_error = 0, largest_error_t = 0;
  tarnwel_plot::SeriesReducer r_series, z_series, energy_series;
  std::vector<Point> orbit;

  void hand_over(std::int32_t at_step) {
    steps = at_step;
    page_rows(piece.data(), static_cast<int>(used), at_step);
    used = 0;
  }
  void row(std::int32_t index, const tarnwel::Orbit& o) {
    if (used + orbit_files::kMaxRowChars > piece.size()) hand_over(index);
    const std::size_t n = orbit_files::format_row(piece.data() + used, tarnwel::row_of(index, o));
    used += n;
    table_bytes += n;
    if (table_bytes > kTableLimit) over_limit = true;
  }
  // Every step: the energy error, its largest and its picture, in double. Every
  // figure_every-th step (every step up to 10^6 of them): the figures' trackers, whose
  // long double is slow on WebAssembly (a software quad), and the orbit's and r(t)'s and
  // z(t)'s pictures.
  void sample(const tarnwel::Orbit& o, bool figures_too) {
    const double t = real(o.t), r = real(o.r), z = real(o.z);
    const double wr = real(o.vr) - eps / 2 * real(o.ar);
    const double wz = real(o.vz) - eps / 2 * real(o.az);
    if (!(std::fabs(r) <= 1e150 && std::fabs(z) <= 1e150)) return;
    const double e = energy(r, z, wr, wz, M, a, h, L2);
    if (!energy_started) {
      energy_started = true;
      e0 = e;
      energy_defined = std::isfinite(e0) && e0 != 0;
    }
    double error = NAN;
    if (energy_defined && std::isfinite(e)) {
      error = (e - e0) / std::fabs(e0);
      energy_series.add(t, error);
      if (std::fabs(error) > std::fabs(largest_error)) {
        largest_error = error;
        largest_error_t = t;
      }
    }
    if (!figures_too) return;
    figures.add(t, r, z, wr);
    if (std::isfinite(error)) energy_error.add(t, error);
    r_series.add(t, r);
    z_series.add(t, z);
    if (--orbit_countdown == 0) {
      orbit_countdown = orbit_every;
      orbit.push_back({r, z});
    }
  }
  void started(const tarnwel::Orbit& o) { sample(o, true); }
  void stepped(std::int32_t i, const tarnwel::Orbit& o) {
    const bool figures_too = --figure_countdown == 0;
    if (figures_too) figure_countdown = figure_every;
    sample(o, figures_too);
    if (--countdown == 0) {
      countdown = report_every;
      hand_over(i);
    }
  }
  bool stop_requested() const { return over_limit; }
};

// What the page asks for and gets, between the calls.
struct Page {
  tarnwel::ModelOptions options;
  std::string option_error;
  tarnwel::ReadInput input;
  std::string messages;  // the error output
  int status = 0;
  tarnwel::RunEnd end;
  std::int32_t lines = 0;  // the console's step lines
  std::string result;      // the figures, as JSON
  PageOutput* out = nullptr;
};
Page g_page;

std::string number(double v) {
  if (!std::isfinite(v)) return "null";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string points(const std::vector<Point>& ps) {
  std::string s = "[";
  for (std::size_t k = 0; k < ps.size(); ++k) {
    if (k > 0) s += ',';
    s += number(ps[k].x) + "," + number(ps[k].y);
  }
  return s + "]";
}

// Where the run stopped, as tarnwel says it: in step k, t after `additions` additions of eps.
std::string stopped_in(std::int32_t k, std::int32_t additions) {
  char line[tarnwel::kStoppedLineRoom];
  const tarnwel::RunPlace place{g_page.input.rec.eps, g_page.input.rec.N};
  return std::string(line, tarnwel::stopped_line(line, place, k, additions));
}

void figures_json(const PageOutput& o) {
  const tarnwel_plot::OrbitFigures f = o.figures.figures();
  tarnwel_plot::Advice advice = tarnwel_plot::energy_advice(o.energy_error);
  std::string s = "{";
  s += "\"defined\":" + std::string(f.defined ? "true" : "false");
  s += ",\"E\":" + number(o.energy_started ? o.e0 : NAN);
  s += ",\"bound\":" + std::string(o.energy_started && o.e0 < 0 ? "true" : "false");
  s += ",\"rperi\":" + number(static_cast<double>(f.rperi));
  s += ",\"rap\":" + number(static_cast<double>(f.rap));
  s += ",\"e\":" + number(static_cast<double>(f.e));
  s += ",\"Rmin\":" + number(static_cast<double>(f.Rmin));
  s += ",\"Rmax\":" + number(static_cast<double>(f.Rmax));
  s += ",\"zmax\":" + number(static_cast<double>(f.zmax));
  s += ",\"pericentres\":" + std::to_string(f.pericentres);
  s += ",\"Tr\":" + number(f.pericentres >= 2 ? static_cast<double>(f.radial_period) : NAN);
  s += ",\"crossings\":" + std::to_string(f.upward_crossings);
  s += ",\"Tz\":" + number(f.upward_crossings >= 2 ? static_cast<double>(f.vertical_period) : NAN);
  s += ",\"Lz\":" + number(std::sqrt(o.L2));
  s += ",\"dEmax\":" + number(o.energy_defined ? o.largest_error : NAN);
  s += ",\"dEmax_t\":" + number(o.energy_defined ? o.largest_error_t : NAN);
  s += ",\"drift\":" +
       number(o.energy_error.defined() ? static_cast<double>(o.energy_error.drift()) : NAN);
  const bool whole = g_page.end.completed();
  s += ",\"advice\":" + tarnwel::json_string(whole ? tarnwel_plot::advice_text(advice)
                                                   : "not given: the run did not go to its end");
  s += ",\"advice_word\":" +
       tarnwel::json_string(whole ? tarnwel_plot::advice_word(advice.kind) : "undefined");
  s += ",\"samples_every\":" + std::to_string(o.figure_every);
  s += ",\"orbit\":" + points(o.orbit);
  s += ",\"r\":" + points(o.r_series.points());
  s += ",\"z\":" + points(o.z_series.points());
  s += ",\"energy\":" + points(o.energy_series.points());
  s += ",\"section\":" + points(o.figures.section_points());
  s += "}";
  g_page.result = std::move(s);
}

}  // namespace

extern "C" {

// A fresh run: no options, no input, no messages.
EMSCRIPTEN_KEEPALIVE void page_reset() {
  delete g_page.out;
  g_page = Page{};
}

// A model option ("--lz", ...) as the command line takes it; returns 0, or 1 with the
// command line's message and status 1 (a wrong command line).
EMSCRIPTEN_KEEPALIVE int page_option(const char* name, const char* value) {
  const std::string error = tarnwel::set_model_option(name, value, g_page.options);
  if (error.empty()) return 0;
  g_page.messages += "tarnwel: " + error + "\nTry 'tarnwel --help'.\n";
  g_page.status = 1;
  return 1;
}

// Reads the record from the bytes of tarnwel.in. Returns 0 when it runs, else the exit
// status (2: incomplete, 3: a fault while reading), with the messages so far.
EMSCRIPTEN_KEEPALIVE int page_read(const char* bytes, int length) {
  if (const std::string said = tarnwel::describe_model(g_page.options); !said.empty())
    g_page.messages += "tarnwel: model: " + said + "\n";
  textio::TextSource in(std::string_view(bytes, static_cast<std::size_t>(length)));
  g_page.input = tarnwel::read_input(in, faults::SoftTrapping{});
  const tarnwel::ReadInput& input = g_page.input;
  if (input.fault) {
    g_page.messages += std::string(faults::fault_message(*input.fault)) + "\n" +
                       faults::kAbnormalTermination + "\ntarnwel: stopped while reading " +
                       orbit_files::kInputName + "\n";
    return g_page.status = 3;
  }
  if (!input.complete()) {
    g_page.messages +=
        std::string("tarnwel: ") + orbit_files::kInputName + ": " + input.message + "\n";
    if (input.hint != nullptr)
      g_page.messages += std::string("tarnwel: hint: ") + input.hint + "\n";
    return g_page.status = 2;
  }
  for (const std::string& warning : input.warnings)
    g_page.messages += "tarnwel: warning: " + warning + "\n";
  return 0;
}

// The record's N, S and eps (as a double) once read.
EMSCRIPTEN_KEEPALIVE int page_N() {
  return g_page.input.rec.N;
}
EMSCRIPTEN_KEEPALIVE int page_S() {
  return g_page.input.rec.S;
}
EMSCRIPTEN_KEEPALIVE double page_eps() {
  return real(g_page.input.rec.eps);
}

// Runs the record read; the rows go to the page as they are written. Returns the exit
// status, with the messages; the figures are in page_result().
EMSCRIPTEN_KEEPALIVE int page_run() {
  const orbit_files::Record& rec = g_page.input.rec;
  const galaxy::Model model = tarnwel::model_of(g_page.options);
  g_page.out = new PageOutput;
  PageOutput& out = *g_page.out;
  out.piece.resize(kPiece);
  out.eps = real(rec.eps);
  out.M = real(model.M);
  out.a = real(model.a);
  out.h = real(model.h);
  out.L2 = real(model.L2);
  out.N = rec.N;
  // Every step feeds the figures up to 10^6 of them; beyond, evenly spaced steps.
  const std::int64_t n = rec.N > 0 ? rec.N : 0;
  out.figure_every = static_cast<std::int32_t>(std::max<std::int64_t>(1, (n + 999999) / 1000000));
  out.figure_countdown = out.figure_every;
  out.orbit_every = std::max<std::int64_t>(1, n / out.figure_every / kOrbitPoints);
  out.orbit_countdown = 1;
  tarnwel::Orbit o;
  g_page.end = tarnwel::run_record(rec, model, o, out, faults::SoftTrapping{});
  const tarnwel::RunEnd& end = g_page.end;
  out.hand_over(end.steps_done());
  g_page.lines = end.steps_done();
  switch (end.how) {
    case tarnwel::RunEnd::How::kCompleted:
      g_page.status = 0;
      break;
    case tarnwel::RunEnd::How::kFault:
      g_page.messages += std::string(faults::fault_message(*end.fault)) + "\n" +
                         faults::kAbnormalTermination + "\n" + stopped_in(end.step, end.step);
      g_page.status = 3;
      break;
    case tarnwel::RunEnd::How::kDivideError:
      g_page.messages += std::string(faults::kDivideErrorMessage) + "\n" +
                         stopped_in(end.step, end.step > 0 ? end.step - 1 : 0) +
                         std::string(tarnwel::kRowIntervalAdvice);
      g_page.status = 3;
      break;
    case tarnwel::RunEnd::How::kInterrupted:
    case tarnwel::RunEnd::How::kOutOfMemory:
      g_page.end.how = tarnwel::RunEnd::How::kOutOfMemory;
      g_page.messages += "tarnwel: stopped after step " + std::to_string(end.step) + " of " +
                         std::to_string(rec.N) + ": the table reached " +
                         std::to_string(kTableLimit >> 20) + " MB, all this page keeps\n";
      g_page.status = 2;
      break;
  }
  figures_json(out);
  return g_page.status;
}

// The error output as tarnwel writes it, every line feed going out as CR LF.
EMSCRIPTEN_KEEPALIVE const char* page_messages() {
  static std::string text;
  text.clear();
  for (const char c : g_page.messages) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text.c_str();
}
EMSCRIPTEN_KEEPALIVE int page_lines() {
  return g_page.lines;
}
EMSCRIPTEN_KEEPALIVE const char* page_end() {
  return tarnwel::end_name(g_page.end.how);
}
EMSCRIPTEN_KEEPALIVE const char* page_result() {
  return g_page.result.c_str();
}

}  // extern "C"
