// tarnwel._tarnwel: the Python face of the runs (orbit_runs.h). Records in and out, the runs
// with the GIL released, waited for in short slices so that Ctrl-C is seen, and the rows as
// numpy arrays and as the table's bytes. The package tarnwel (__init__.py) is built on it.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/model_options.h"
#include "core/record.h"
#include "core/table_row.h"
#include "orbit_runs.h"
#if defined(TARNWEL_PYTHON_FIGURES)
#include "summary_formats.h"
#include "table_analysis.h"
#endif

namespace py = pybind11;

namespace {

using orbit_files::Record;
using orbit_files::Row;

// ---- extended values as numpy sees them ----

// The platform's long double is the x87 format on x86-64, whichever real tarnwel computes
// with: there numpy.longdouble holds the exact values.
#if defined(__x86_64__)
constexpr bool kHasExtended = true;
// The 80 bits into *to, and zeros in the rest of its 16 bytes.
void put_long_double(long double* to, ext::Real x) {
  const ext::Bits b = ext::bits_of(x);
  std::memset(static_cast<void*>(to), 0, sizeof *to);
  std::memcpy(static_cast<void*>(to), &b.mant, 8);
  std::memcpy(reinterpret_cast<char*>(to) + 8, &b.sign_exp, 2);
}
long double to_long_double(ext::Real x) {
  long double v;
  put_long_double(&v, x);
  return v;
}
ext::Real from_long_double(long double v) {
  ext::Bits b{};
  std::memcpy(&b.mant, &v, 8);
  std::memcpy(&b.sign_exp, reinterpret_cast<const char*>(&v) + 8, 2);
  return ext::from_bits(b);
}
double to_double(ext::Real x) {
  return static_cast<double>(to_long_double(x));  // rounded to nearest, as the x87 stores it
}
#else
constexpr bool kHasExtended = false;
// Rounded to nearest from the 80 bits (the significand once, to 53 bits, then scaled).
double to_double(ext::Real x) {
  const ext::Bits b = ext::bits_of(x);
  const bool negative = (b.sign_exp & 0x8000u) != 0;
  const int e = b.sign_exp & 0x7fff;
  double m;
  if (e == 0x7fff) {
    m = (b.mant << 1) == 0 ? HUGE_VAL : std::nan("");
  } else {
    m = std::ldexp(static_cast<double>(b.mant), (e == 0 ? 1 : e) - 16383 - 63);
  }
  return negative ? -m : m;
}
#endif

py::object extended_scalar(ext::Real x) {
#if defined(__x86_64__)
  py::array_t<long double> one(1);
  put_long_double(one.mutable_data(), x);
  return one[py::int_(0)];
#else
  return py::float_(to_double(x));
#endif
}

ext::Real extended_from(const py::handle& value) {
#if defined(__x86_64__)
  py::array_t<long double, py::array::forcecast> a(py::reinterpret_borrow<py::object>(value));
  if (a.ndim() != 0 && a.size() != 1) throw py::value_error("one value expected");
  return from_long_double(*a.data());
#else
  return ext::from_double(value.cast<double>());
#endif
}

// ---- the record ----

ext::Real& real_field(Record& rec, const std::string& name) {
  if (name == "r") return rec.r;
  if (name == "z") return rec.z;
  if (name == "vr") return rec.vr;
  if (name == "vz") return rec.vz;
  if (name == "eps") return rec.eps;
  throw py::key_error(name);
}

// ---- pickling: the values' 80 bits, so that a copy is the same to the last bit ----

void put_real(std::string& out, ext::Real x) {
  const ext::Bits b = ext::bits_of(x);
  out.append(reinterpret_cast<const char*>(&b.mant), 8);
  out.append(reinterpret_cast<const char*>(&b.sign_exp), 2);
}

// Reads the value at *at and moves on; data holds it (checked by the caller).
ext::Real get_real(const std::string& data, std::size_t* at) {
  ext::Bits b{};
  std::memcpy(&b.mant, data.data() + *at, 8);
  std::memcpy(&b.sign_exp, data.data() + *at + 8, 2);
  *at += 10;
  return ext::from_bits(b);
}

template <class T>
void put_int(std::string& out, T n) {
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
}
template <class T>
T get_int(const std::string& data, std::size_t* at) {
  T n;
  std::memcpy(&n, data.data() + *at, sizeof n);
  *at += sizeof n;
  return n;
}

constexpr std::size_t kRecordBytes = 5 * 10 + 2 * 4;
constexpr std::size_t kRowBytes = 4 + 7 * 10;

py::bytes record_state(const Record& rec) {
  std::string out;
  for (ext::Real x : {rec.r, rec.z, rec.vr, rec.vz, rec.eps}) put_real(out, x);
  put_int(out, rec.N);
  put_int(out, rec.S);
  return py::bytes(out);
}

Record record_from_state(const py::bytes& state) {
  const std::string data = state;
  if (data.size() != kRecordBytes) throw py::value_error("not the state of a tarnwel record");
  Record rec;
  std::size_t at = 0;
  for (ext::Real* x : {&rec.r, &rec.z, &rec.vr, &rec.vz, &rec.eps}) *x = get_real(data, &at);
  rec.N = get_int<std::int32_t>(data, &at);
  rec.S = get_int<std::int32_t>(data, &at);
  return rec;
}

// ---- the rows ----

// One run's rows and how it ended.
class Rows {
 public:
  explicit Rows(pyrun::RunResult result) : result_(std::move(result)) {}

  std::size_t size() const { return result_.rows.size(); }
  std::string end() const {
    switch (result_.end.how) {
      case tarnwel::RunEnd::How::kCompleted:
        return "completed";
      case tarnwel::RunEnd::How::kFault:
        return "fault";
      case tarnwel::RunEnd::How::kDivideError:
        return "divide error";
      case tarnwel::RunEnd::How::kOutOfMemory:
        return "out of memory";
      case tarnwel::RunEnd::How::kInterrupted:
        break;
    }
    return "interrupted";
  }
  std::string end_text() const { return tarnwel::end_message(result_.end); }
  std::int32_t step() const { return result_.end.step; }

  // i, then t r z vr vz ar az as float64.
  py::tuple columns() const {
    const std::size_t n = size();
    py::array_t<std::int64_t> index(static_cast<py::ssize_t>(n));
    std::vector<py::array_t<double>> values;
    for (int k = 0; k < 7; ++k) values.emplace_back(static_cast<py::ssize_t>(n));
    auto* i = index.mutable_data();
    double* v[7];
    for (int k = 0; k < 7; ++k) v[k] = values[k].mutable_data();
    for (std::size_t j = 0; j < n; ++j) {
      const Row& row = result_.rows[j];
      i[j] = row.index;
      const ext::Real* x[7] = {&row.t, &row.r, &row.z, &row.vr, &row.vz, &row.ar, &row.az};
      for (int k = 0; k < 7; ++k) v[k][j] = to_double(*x[k]);
    }
    return py::make_tuple(index, values[0], values[1], values[2], values[3], values[4], values[5],
                          values[6]);
  }

  // t r z vr vz ar az as numpy.longdouble, the bits the run computed; None without the format.
  py::object exact_columns() const {
#if defined(__x86_64__)
    const std::size_t n = size();
    py::list out;
    for (int k = 0; k < 7; ++k) {
      py::array_t<long double> a(static_cast<py::ssize_t>(n));
      long double* d = a.mutable_data();
      for (std::size_t j = 0; j < n; ++j) {
        const Row& row = result_.rows[j];
        const ext::Real* x[7] = {&row.t, &row.r, &row.z, &row.vr, &row.vz, &row.ar, &row.az};
        put_long_double(d + j, *x[k]);
      }
      out.append(a);
    }
    return py::tuple(out);
#else
    return py::none();
#endif
  }

  // The rows and the end, for pickling: the end, the fault (-1 for none), the step, the rows.
  py::bytes state() const {
    std::string out;
    put_int(out, static_cast<std::int32_t>(result_.end.how));
    put_int(out, result_.end.fault ? static_cast<std::int32_t>(*result_.end.fault) : -1);
    put_int(out, result_.end.step);
    for (const Row& r : result_.rows) {
      put_int(out, r.index);
      for (ext::Real x : {r.t, r.r, r.z, r.vr, r.vz, r.ar, r.az}) put_real(out, x);
    }
    return py::bytes(out);
  }

  static Rows from_state(const py::bytes& state) {
    const std::string data = state;
    if (data.size() < 12 || (data.size() - 12) % kRowBytes != 0)
      throw py::value_error("not the state of tarnwel rows");
    pyrun::RunResult result;
    std::size_t at = 0;
    const auto end = get_int<std::int32_t>(data, &at);
    const auto fault = get_int<std::int32_t>(data, &at);
    if (end < 0 || end > static_cast<std::int32_t>(tarnwel::RunEnd::How::kOutOfMemory) ||
        fault < -1 || fault > static_cast<std::int32_t>(faults::Fault::kInvalid) ||
        (fault >= 0) != (end == static_cast<std::int32_t>(tarnwel::RunEnd::How::kFault)))
      throw py::value_error("not the state of tarnwel rows");
    result.end.how = static_cast<tarnwel::RunEnd::How>(end);
    if (fault >= 0) result.end.fault = static_cast<faults::Fault>(fault);
    result.end.step = get_int<std::int32_t>(data, &at);
    while (at < data.size()) {
      Row r{};
      r.index = get_int<std::int32_t>(data, &at);
      for (ext::Real* x : {&r.t, &r.r, &r.z, &r.vr, &r.vz, &r.ar, &r.az}) *x = get_real(data, &at);
      result.rows.push_back(r);
    }
    return Rows(std::move(result));
  }

  // The rows as tarnwel writes them into its table.
  std::string table_text() const {
    std::string text;
    text.reserve(size() * 76);
    char row[orbit_files::kMaxRowChars];
    for (const Row& r : result_.rows) text.append(row, orbit_files::format_row(row, r));
    return text;
  }
  py::bytes table() const {
    return py::bytes(table_text());
  }
  const tarnwel::RunEnd& run_end() const {
    return result_.end;
  }

 private:
  pyrun::RunResult result_;
};

// ---- waiting for a run ----

// Runs work on a thread of its own while this one waits with the GIL released, in slices
// short enough that a Ctrl-C stops the run within a fraction of a second: then stop is set,
// the run ends after its step, and the exception the signal's handler raised is returned
// (None when there was none).
template <class Work>
py::object wait_for(Work&& work, std::atomic<bool>& stop) {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr failed;  // thrown by work, to be thrown again here
  std::thread runner([&] {
    try {
      work();
    } catch (...) {
      failed = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    cv.notify_one();
  });
  py::object raised = py::none();
  for (;;) {
    {
      py::gil_scoped_release nogil;
      std::unique_lock<std::mutex> lock(mutex);
      if (stop.load()) {
        cv.wait(lock, [&] { return done; });
      } else {
        cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; });
      }
      if (done) break;
    }
    if (PyErr_CheckSignals() != 0) {
      PyObject *type, *value, *trace;
      PyErr_Fetch(&type, &value, &trace);
      PyErr_NormalizeException(&type, &value, &trace);
      if (trace != nullptr) PyException_SetTraceback(value, trace);
      raised = py::reinterpret_steal<py::object>(value);
      Py_XDECREF(type);
      Py_XDECREF(trace);
      stop.store(true);
    }
  }
  runner.join();
  if (failed) std::rethrow_exception(failed);
  return raised;
}

// Runs of at most this many steps are too short to wait for in slices: they run here.
constexpr std::int32_t kShortRun = 20000;

py::tuple run_one(const Record& rec, const galaxy::Model& model) {
  std::atomic<bool> stop{false};
  pyrun::RunResult result;
  py::object raised = py::none();
  if (rec.N <= kShortRun) {
    py::gil_scoped_release nogil;
    result = pyrun::run_orbit(rec, model, stop);
  } else {
    raised = wait_for([&] { result = pyrun::run_orbit(rec, model, stop); }, stop);
  }
  return py::make_tuple(Rows(std::move(result)), raised);
}

py::tuple run_many(const std::vector<Record>& recs, const galaxy::Model& model, unsigned threads) {
  std::atomic<bool> stop{false};
  std::vector<pyrun::RunResult> results;
  py::object raised =
      wait_for([&] { results = pyrun::run_orbits(recs, model, threads, stop); }, stop);
  py::list out;
  for (pyrun::RunResult& r : results) out.append(Rows(std::move(r)));
  return py::make_tuple(out, raised);
}

// The figures of an orbit's rows as tarnwel-plot gives them for its table with the input beside
// it (the same analysis, in memory): its summary's columns, each as a number, a str or None.
py::dict figures(const Rows& rows, const Record& rec, double lz, double mass, double a, double h) {
  py::dict out;
#if defined(TARNWEL_PYTHON_FIGURES)
  const std::string text = rows.table_text();
  std::vector<tarnwel_plot::SummaryValue> values;
  {
    py::gil_scoped_release nogil;
    try {
      const tarnwel_plot::TableResult result =
          tarnwel_plot::analyse_table_text(text, "orbit", rec, {lz, mass, a, h});
      const std::string nothing = tarnwel_plot::nothing_to_summarize(result);
      values = nothing.empty() ? tarnwel_plot::summary_values(result)
                               : tarnwel_plot::summary_error_values("orbit", nothing);
    } catch (const tarnwel_plot::InputError& error) {
      // Rows with nothing to measure (none, or none usable): the error alone, as the
      // summary of such a table has it.
      values = tarnwel_plot::summary_error_values("orbit", error.what());
    }
  }
  const std::vector<std::string> names = tarnwel_plot::summary_columns();
  for (std::size_t k = 0; k < names.size(); ++k) {
    const tarnwel_plot::SummaryValue& value = values[k];
    py::object item = py::none();
    if (value.kind == tarnwel_plot::SummaryValue::Kind::text) {
      item = py::str(value.text);
    } else if (value.kind == tarnwel_plot::SummaryValue::Kind::number) {
      const bool integral = value.text.find_first_of(".eEnNiI") == std::string::npos;
      // Python's own reading of the digits, as a JSON reader's: beyond the double's range
      // an infinity.
      item = integral
                 ? py::object(py::int_(py::str(value.text)))
                 : py::reinterpret_steal<py::object>(PyFloat_FromString(py::str(value.text).ptr()));
    }
    out[py::str(names[k])] = item;
  }
  // The files a table and its input would be: this orbit has none.
  out["table"] = py::none();
  out["input"] = py::none();
  const tarnwel::RunEnd& end = rows.run_end();
  out["steps"] = end.steps_done();
  out["fault"] = end.completed() ? py::object(py::none()) : py::object(py::str(rows.end_text()));
#else
  (void)rows, (void)rec, (void)lz, (void)mass, (void)a, (void)h;
  throw py::value_error("the figures of tarnwel-plot are not built into this module");
#endif
  return out;
}

}  // namespace

PYBIND11_MODULE(_tarnwel, m) {
  m.doc() = "The compiled part of tarnwel: use the package tarnwel, not this module.";
  m.attr("__version__") = TARNWEL_PYTHON_VERSION;
  m.attr("has_extended") = kHasExtended;
  m.attr("DEFAULT_LZ") = galaxy::kDefaultLz;
  m.attr("DEFAULT_MASS") = galaxy::kDefaultMass;
  m.attr("DEFAULT_A") = galaxy::kDefaultA;
  m.attr("DEFAULT_H") = galaxy::kDefaultH;
#if defined(TARNWEL_PYTHON_FIGURES)
  m.attr("has_figures") = true;
#else
  m.attr("has_figures") = false;
#endif

  py::class_<Record>(m, "Record")
      .def(py::init<>())
      .def("get", [](Record& rec,
                     const std::string& name) { return extended_scalar(real_field(rec, name)); })
      .def("set", [](Record& rec, const std::string& name,
                     const py::handle& value) { real_field(rec, name) = extended_from(value); })
      .def_readwrite("N", &Record::N)
      .def_readwrite("S", &Record::S)
      .def(py::pickle(&record_state, &record_from_state));

  m.def(
      "read_text",
      [](const py::bytes& text) {
        const std::string data = text;
        tarnwel::ReadInput got;
        {
          py::gil_scoped_release nogil;
          got = pyrun::read_text(data);
        }
        py::object fault = got.fault ? py::str(faults::fault_message(*got.fault)) : py::str("");
        std::string message = got.message;
        if (got.hint != nullptr) message += std::string("\nhint: ") + got.hint;
        return py::make_tuple(got.rec, got.complete(), message, fault, got.warnings);
      },
      "Reads the seven values from text as tarnwel reads its input: (record, complete, "
      "message, fault, warnings).");

  py::class_<Rows>(m, "Rows")
      .def("__len__", &Rows::size)
      .def_property_readonly("end", &Rows::end)
      .def_property_readonly("end_text", &Rows::end_text)
      .def_property_readonly("step", &Rows::step)
      .def("columns", &Rows::columns)
      .def("exact_columns", &Rows::exact_columns)
      .def("table", &Rows::table)
      .def(py::pickle([](const Rows& rows) { return rows.state(); },
                      [](const py::bytes& state) { return Rows::from_state(state); }));

  py::class_<galaxy::Model>(m, "Model")
      .def(
          py::init([](double lz, double mass, double a, double h) {
            // Refused as tarnwel refuses its options, in its words.
            for (const auto& [name, v] : {std::pair{"lz", lz}, std::pair{"mass", mass},
                                          std::pair{"a", a}, std::pair{"h", h}}) {
              if (const char* problem = tarnwel::model_value_problem("--" + std::string(name), v)) {
                throw py::value_error(std::string(name) + " needs " + problem + ", not " +
                                      std::string(py::repr(py::float_(v))));
              }
            }
            return tarnwel::model_of({lz, mass, a, h});
          }),
          py::arg("lz"), py::arg("mass"), py::arg("a"), py::arg("h"));

  m.def("figures", &figures, py::arg("rows"), py::arg("record"), py::arg("lz"), py::arg("mass"),
        py::arg("a"), py::arg("h"),
        "tarnwel-plot's summary of the rows of the run of record, in the model of lz, mass, a, "
        "h: its columns.");
  m.def("run", &run_one, py::arg("record"), py::arg("model"),
        "Runs one record: (rows, exception raised by a signal or None).");
  m.def("run_many", &run_many, py::arg("records"), py::arg("model"), py::arg("threads"),
        "Runs the records on threads: (list of rows, exception raised by a signal or None).");
}
