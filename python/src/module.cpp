// tarnwel._tarnwel: the Python face of the runs (orbit_runs.h). Records in and out, the runs
// with the GIL released, waited for in short slices so that Ctrl-C is seen, and the rows'
// columns as numpy arrays over the very memory the run wrote them into, formatted as the
// table's bytes when asked. The package tarnwel (__init__.py) is built on it.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cfenv>
#include <chrono>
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
ext::Real from_long_double(long double v) {
  ext::Bits b{};
  std::memcpy(&b.mant, &v, 8);
  std::memcpy(&b.sign_exp, reinterpret_cast<const char*>(&v) + 8, 2);
  return ext::from_bits(b);
}
#else
constexpr bool kHasExtended = false;
#endif

py::object extended_scalar(ext::Real x) {
#if defined(__x86_64__)
  py::array_t<long double> one(1);
  put_long_double(one.mutable_data(), x);
  return one[py::int_(0)];
#else
  return py::float_(pyrun::round_to_double(x));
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
T get_int(const char* data, std::size_t* at) {
  T n;
  std::memcpy(&n, data + *at, sizeof n);
  *at += sizeof n;
  return n;
}

constexpr std::size_t kRecordBytes = 5 * 10 + 2 * 4;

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
  rec.N = get_int<std::int32_t>(data.data(), &at);
  rec.S = get_int<std::int32_t>(data.data(), &at);
  return rec;
}

// The package's function named name, for a __reduce__: pickle finds a Python function by its
// module and name in any protocol (a pybind11 function would be pickled with its capsule).
py::object module_function(const char* name) {
  return py::module_::import("tarnwel").attr(name);
}

// ---- the rows ----

using pyrun::RowColumns;

// The floating-point exception flags as they were, again when this goes: the values made
// here with the faults masked leave no flag behind for numpy to find.
class KeepFlags {
 public:
  KeepFlags() { std::fegetexceptflag(&flags_, FE_ALL_EXCEPT); }
  ~KeepFlags() { std::fesetexceptflag(&flags_, FE_ALL_EXCEPT); }
  KeepFlags(const KeepFlags&) = delete;
  KeepFlags& operator=(const KeepFlags&) = delete;

 private:
  std::fexcept_t flags_;
};

// A read-only numpy array over memory that rows own: the array keeps them.
py::array view_of(const std::shared_ptr<RowColumns>& rows, const py::dtype& dtype, const void* data,
                  std::size_t stride) {
  py::capsule keeper(new std::shared_ptr<RowColumns>(rows),
                     [](void* p) { delete static_cast<std::shared_ptr<RowColumns>*>(p); });
  py::array a(dtype, {static_cast<py::ssize_t>(rows->size())}, {static_cast<py::ssize_t>(stride)},
              data, keeper);
  a.attr("setflags")(py::arg("write") = false);
  return a;
}

py::dtype extended_dtype() {
#if defined(__x86_64__)
  return py::dtype::of<long double>();
#else
  throw py::value_error("numpy has no x87 extended type on this platform");
#endif
}

// One run's rows and how it ended.
class Rows {
 public:
  Rows(std::shared_ptr<RowColumns> rows, tarnwel::RunEnd end) : rows_(std::move(rows)), end_(end) {}

  std::size_t size() const { return rows_->size(); }
  bool exact() const { return rows_->exact(); }
  std::string end() const { return tarnwel::end_name(end_.how); }
  std::string end_text() const { return tarnwel::end_message(end_); }
  std::int32_t step() const { return end_.step; }
  std::int32_t steps_done() const { return end_.steps_done(); }
  const tarnwel::RunEnd& run_end() const { return end_; }
  const RowColumns& columns() const { return *rows_; }

  // The rows' indices, int64, over the rows' memory.
  py::array index() const {
    return view_of(rows_, py::dtype::of<std::int64_t>(), rows_->index_data(), 8);
  }

  // Column k (0..6: t r z vr vz ar az) as numpy.longdouble over the rows' memory: the bits
  // the run computed. None where numpy has no such type, or the values were not kept exact.
  py::object exact_column(int k) const {
    check_column(k);
    if (!kHasExtended || !exact()) return py::none();
    return view_of(rows_, extended_dtype(), rows_->column_data(k), RowColumns::kExactBytes);
  }

  // Column k as float64: over the rows' memory when they hold doubles, else a new array of
  // the exact values rounded to nearest.
  py::array column(int k) const {
    check_column(k);
    if (!exact()) return view_of(rows_, py::dtype::of<double>(), rows_->column_data(k), 8);
    py::array_t<double> out(static_cast<py::ssize_t>(size()));
    double* d = out.mutable_data();
    {
      py::gil_scoped_release nogil;
      for (std::size_t j = 0; j < size(); ++j) d[j] = rows_->rounded_value(k, j);
    }
    return out;
  }

  // A value of each row that its columns give (pyrun::Derived), in the model of the run of
  // rec: as numpy.longdouble when extended and numpy has the type, else as float64.
  py::array derived(pyrun::Derived what, const Record& rec, const galaxy::Model& model,
                    bool extended) const {
    const std::size_t n = size();
    if (extended && kHasExtended) {
      py::array out(extended_dtype(), std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)});
      auto* d = static_cast<long double*>(out.mutable_data());
      py::gil_scoped_release nogil;
      const KeepFlags flags;
      for (std::size_t j = 0; j < n; ++j) {
        put_extended(d + j, pyrun::derived_value(what, *rows_, j, rec.eps, model));
      }
      return out;
    }
    py::array_t<double> out(static_cast<py::ssize_t>(n));
    double* d = out.mutable_data();
    {
      py::gil_scoped_release nogil;
      const KeepFlags flags;
      for (std::size_t j = 0; j < n; ++j) {
        d[j] = pyrun::round_to_double(pyrun::derived_value(what, *rows_, j, rec.eps, model));
      }
    }
    return out;
  }

  // The rows as tarnwel writes them into its table, in pieces of about `piece` bytes, each
  // given to write (a bytes object) as it is made: the table streamed, never all in memory.
  void write_table(const py::object& write, std::size_t piece) const {
    check_exact("its table");
    std::string text;
    text.reserve(piece + orbit_files::kMaxRowChars);
    for (std::size_t j = 0; j < size();) {
      {
        py::gil_scoped_release nogil;
        text.clear();
        char row[orbit_files::kMaxRowChars];
        for (; j < size() && text.size() < piece; ++j) {
          text.append(row, orbit_files::format_row(row, rows_->row(j)));
        }
      }
      write(py::bytes(text));
    }
  }

  // The whole table as one bytes object, made in place (grown as the rows need).
  py::bytes table() const {
    check_exact("its table");
    std::size_t room = size() * 78 + orbit_files::kMaxRowChars;
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(room));
    if (bytes == nullptr) throw py::error_already_set();
    std::size_t used = 0;
    for (std::size_t j = 0; j < size();) {
      if (room - used < orbit_files::kMaxRowChars) {
        room += room / 2;
        if (_PyBytes_Resize(&bytes, static_cast<py::ssize_t>(room)) != 0) {
          throw py::error_already_set();
        }
      }
      char* text = PyBytes_AS_STRING(bytes);
      py::gil_scoped_release nogil;
      for (; j < size() && room - used >= orbit_files::kMaxRowChars; ++j) {
        used += orbit_files::format_row(text + used, rows_->row(j));
      }
    }
    if (_PyBytes_Resize(&bytes, static_cast<py::ssize_t>(used)) != 0) {
      throw py::error_already_set();
    }
    return py::reinterpret_steal<py::bytes>(bytes);
  }

  // The table as text, for tarnwel-plot's analysis of it.
  std::string table_text() const {
    check_exact("its figures");
    std::string text;
    text.reserve(size() * 76);
    char row[orbit_files::kMaxRowChars];
    for (std::size_t j = 0; j < size(); ++j) {
      text.append(row, orbit_files::format_row(row, rows_->row(j)));
    }
    return text;
  }

  // The rows and the end, for pickling: the end, the fault (-1 for none), the step, whether
  // exact, the count, then the indices and the seven columns as the rows hold them. Made in
  // one bytes object of its known size.
  py::bytes state() const {
    std::string head;
    put_int(head, static_cast<std::int32_t>(end_.how));
    put_int(head, end_.fault ? static_cast<std::int32_t>(*end_.fault) : -1);
    put_int(head, end_.step);
    put_int(head, static_cast<std::int32_t>(exact() ? 1 : 0));
    put_int(head, static_cast<std::uint64_t>(size()));
    const std::size_t column = size() * rows_->value_bytes();
    const std::size_t bytes = head.size() + size() * 8 + RowColumns::kValues * column;
    PyObject* state = PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(bytes));
    if (state == nullptr) throw py::error_already_set();
    char* at = PyBytes_AS_STRING(state);
    std::memcpy(at, head.data(), head.size());
    at += head.size();
    std::memcpy(at, rows_->index_data(), size() * 8);
    at += size() * 8;
    for (int k = 0; k < RowColumns::kValues; ++k, at += column) {
      std::memcpy(at, rows_->column_data(k), column);
    }
    return py::reinterpret_steal<py::bytes>(state);
  }

  static Rows from_state(const py::bytes& state) {
    char* data = nullptr;
    py::ssize_t length = 0;
    if (PyBytes_AsStringAndSize(state.ptr(), &data, &length) != 0) throw py::error_already_set();
    const auto bytes = static_cast<std::size_t>(length);
    constexpr std::size_t kHead = 4 * 4 + 8;
    auto refuse = [] { return py::value_error("not the state of tarnwel rows"); };
    if (bytes < kHead) throw refuse();
    std::size_t at = 0;
    const auto how = get_int<std::int32_t>(data, &at);
    const auto fault = get_int<std::int32_t>(data, &at);
    const auto step = get_int<std::int32_t>(data, &at);
    const auto exact = get_int<std::int32_t>(data, &at);
    const auto n = get_int<std::uint64_t>(data, &at);
    if (how < 0 || how > static_cast<std::int32_t>(tarnwel::RunEnd::How::kOutOfMemory) ||
        fault < -1 || fault > static_cast<std::int32_t>(faults::Fault::kInvalid) ||
        (fault >= 0) != (how == static_cast<std::int32_t>(tarnwel::RunEnd::How::kFault)) ||
        (exact != 0 && exact != 1))
      throw refuse();
    const std::size_t value_bytes = exact ? RowColumns::kExactBytes : sizeof(double);
    const std::size_t row_bytes = 8 + RowColumns::kValues * value_bytes;
    if (n > (bytes - kHead) / row_bytes || (bytes - kHead) != n * row_bytes) throw refuse();
    tarnwel::RunEnd end{static_cast<tarnwel::RunEnd::How>(how), step, {}};
    if (fault >= 0) end.fault = static_cast<faults::Fault>(fault);
    auto rows = std::make_shared<RowColumns>(
        exact ? RowColumns::Values::kExact : RowColumns::Values::kDouble, n);
    if (rows->capacity() < n) throw std::bad_alloc();
    std::memcpy(rows->index_data(), data + at, n * 8);
    at += n * 8;
    for (int k = 0; k < RowColumns::kValues; ++k) {
      std::memcpy(rows->column_data(k), data + at, n * value_bytes);
      at += n * value_bytes;
    }
    rows->set_size(n);
    return Rows(std::move(rows), end);
  }

 private:
  static void check_column(int k) {
    if (k < 0 || k >= RowColumns::kValues) throw py::index_error("no such column");
  }
  void check_exact(const char* what) const {
    if (!exact()) {
      throw py::value_error(std::string("this orbit kept its values as float64 (exact=False): ") +
                            what + " needs the exact values; run it with exact=True");
    }
  }
  // The 80 bits into *to, and zeros in the rest of its bytes (x86-64 only).
  static void put_extended([[maybe_unused]] long double* to, [[maybe_unused]] ext::Real x) {
#if defined(__x86_64__)
    put_long_double(to, x);
#endif
  }

  std::shared_ptr<RowColumns> rows_;
  tarnwel::RunEnd end_;
};

// ---- the model's field over arrays ----

// The accelerations (accel) or the potential energy of the model at each (r[k], z[k]), r and
// z of one shape: numpy.longdouble in and out where numpy has the x87 type and r is of it,
// else float64. The faults are masked: r = 0 with a centrifugal term is an infinity.
py::object field(const py::array& r_in, const py::array& z_in, const galaxy::Model& model,
                 bool accel) {
  const bool extended = kHasExtended && r_in.itemsize() == 16;
  const auto n = static_cast<std::size_t>(r_in.size());
  const std::vector<py::ssize_t> shape(r_in.shape(), r_in.shape() + r_in.ndim());
  const py::dtype out_type = extended ? extended_dtype() : py::dtype::of<double>();
  py::array out_a(out_type, shape);
  py::array out_b(out_type, accel ? shape : std::vector<py::ssize_t>{0});
  const void* r_data = r_in.data();
  const void* z_data = z_in.data();
  void* a_data = out_a.mutable_data();
  void* b_data = out_b.mutable_data();
  auto value_at = [&](const void* a, std::size_t k) -> ext::Real {
#if defined(__x86_64__)
    if (extended) return from_long_double(static_cast<const long double*>(a)[k]);
#endif
    return ext::from_double(static_cast<const double*>(a)[k]);
  };
  auto put = [&](void* a, std::size_t k, ext::Real x) {
#if defined(__x86_64__)
    if (extended) {
      put_long_double(static_cast<long double*>(a) + k, x);
      return;
    }
#endif
    static_cast<double*>(a)[k] = pyrun::round_to_double(x);
  };
  {
    py::gil_scoped_release nogil;
    const KeepFlags flags;
    for (std::size_t k = 0; k < n; ++k) {
      const ext::Real r = value_at(r_data, k);
      const ext::Real z = value_at(z_data, k);
      if (accel) {
        const galaxy::Accel acc = galaxy::star_accel(model, r, z);
        put(a_data, k, acc.ar);
        put(b_data, k, acc.az);
      } else {
        put(a_data, k, galaxy::star_potential(model, r, z));
      }
    }
  }
  if (accel) return py::make_tuple(out_a, out_b);
  return out_a;
}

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

RowColumns::Values values_of(bool exact) {
  return exact ? RowColumns::Values::kExact : RowColumns::Values::kDouble;
}

py::tuple run_one(const Record& rec, const galaxy::Model& model, bool exact) {
  std::atomic<bool> stop{false};
  pyrun::RunResult result;
  py::object raised = py::none();
  // No room for even an empty run's columns: std::bad_alloc, a MemoryError.
  if (rec.N <= kShortRun) {
    py::gil_scoped_release nogil;
    result = pyrun::run_orbit(rec, model, values_of(exact), stop, true);
  } else {
    raised = wait_for([&] { result = pyrun::run_orbit(rec, model, values_of(exact), stop, true); },
                      stop);
  }
  return py::make_tuple(Rows(std::move(result.rows), result.end), raised);
}

py::tuple run_many(const std::vector<Record>& recs, const galaxy::Model& model, unsigned threads,
                   bool exact) {
  std::atomic<bool> stop{false};
  std::vector<pyrun::RunResult> results;
  py::object raised = wait_for(
      [&] { results = pyrun::run_orbits(recs, model, threads, values_of(exact), stop); }, stop);
  py::list out;
  for (pyrun::RunResult& r : results) {
    // An orbit that had not even the room for no rows (out of memory at its start).
    if (!r.rows) r.rows = std::make_shared<RowColumns>(values_of(exact), 0);
    out.append(Rows(std::move(r.rows), r.end));
  }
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
    if (value.kind == tarnwel_plot::SummaryValue::Kind::kText) {
      item = py::str(value.text);
    } else if (value.kind == tarnwel_plot::SummaryValue::Kind::kNumber) {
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

// What a read gives the package: (record, complete, message, fault, warnings).
py::tuple read_result(const tarnwel::ReadInput& got) {
  py::object fault = got.fault ? py::str(faults::fault_message(*got.fault)) : py::str("");
  std::string message = got.message;
  if (got.hint != nullptr) message += std::string("\nhint: ") + got.hint;
  return py::make_tuple(got.rec, got.complete(), message, fault, got.warnings);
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

  // Pickled by __reduce__ with a function of this module and a bytes state, which every
  // pickle protocol can carry (protocols 0 and 1 cannot make a pybind11 object otherwise).
  py::class_<Record>(m, "Record")
      .def(py::init<>())
      .def("get", [](Record& rec,
                     const std::string& name) { return extended_scalar(real_field(rec, name)); })
      .def("set", [](Record& rec, const std::string& name,
                     const py::handle& value) { real_field(rec, name) = extended_from(value); })
      .def_readwrite("N", &Record::N)
      .def_readwrite("S", &Record::S)
      .def("state", &record_state)
      .def("__reduce__", [](const Record& rec) {
        return py::make_tuple(module_function("_record_from_state"),
                              py::make_tuple(record_state(rec)));
      });
  m.def("record_from_state", &record_from_state, py::arg("state"));

  m.def(
      "read_text",
      [](const py::bytes& text) {
        const std::string data = text;
        tarnwel::ReadInput got;
        {
          py::gil_scoped_release nogil;
          got = pyrun::read_text(data);
        }
        return read_result(got);
      },
      "Reads the seven values from text as tarnwel reads its input: (record, complete, "
      "message, fault, warnings).");
  m.def(
      "read_descriptor",
      [](int fd) {
        tarnwel::ReadInput got;
        {
          py::gil_scoped_release nogil;
          got = pyrun::read_descriptor(fd);
        }
        return read_result(got);
      },
      py::arg("fd"),
      "Reads the seven values from the open file descriptor fd as tarnwel reads its input, "
      "in 512-byte pieces and no further than the record goes: as read_text.");

  py::enum_<pyrun::Derived>(m, "Derived")
      .value("vr_t", pyrun::Derived::kVrAtT)
      .value("vz_t", pyrun::Derived::kVzAtT)
      .value("E", pyrun::Derived::kEnergy);

  py::class_<Rows>(m, "Rows")
      .def("__len__", &Rows::size)
      .def_property_readonly("exact", &Rows::exact)
      .def_property_readonly("end", &Rows::end)
      .def_property_readonly("end_text", &Rows::end_text)
      .def_property_readonly("step", &Rows::step)
      .def_property_readonly("steps_done", &Rows::steps_done)
      .def("index", &Rows::index)
      .def("column", &Rows::column, py::arg("k"))
      .def("exact_column", &Rows::exact_column, py::arg("k"))
      .def("derived", &Rows::derived, py::arg("what"), py::arg("record"), py::arg("model"),
           py::arg("extended"))
      .def("table", &Rows::table)
      .def("write_table", &Rows::write_table, py::arg("write"), py::arg("piece"))
      .def("state", &Rows::state)
      .def("__reduce__", [](const Rows& rows) {
        return py::make_tuple(module_function("_rows_from_state"), py::make_tuple(rows.state()));
      });
  m.def("rows_from_state", &Rows::from_state, py::arg("state"));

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
  m.def("run", &run_one, py::arg("record"), py::arg("model"), py::arg("exact"),
        "Runs one record: (rows, exception raised by a signal or None).");
  m.def("run_many", &run_many, py::arg("records"), py::arg("model"), py::arg("threads"),
        py::arg("exact"),
        "Runs the records on threads: (list of rows, exception raised by a signal or None).");
  m.def(
      "field",
      [](const py::array& r, const py::array& z, const galaxy::Model& model, bool accel) {
        if (r.ndim() != z.ndim() || r.size() != z.size() || r.itemsize() != z.itemsize()) {
          throw py::value_error("r and z must be arrays of one shape and type");
        }
        return field(r, z, model, accel);
      },
      py::arg("r"), py::arg("z"), py::arg("model"), py::arg("accel"),
      "The model's accelerations (ar, az) or its potential energy at each (r, z): contiguous "
      "arrays of one shape, float64 or numpy.longdouble.");
}
