// The runs of the Python module: a record from the text of an input (in memory or pulled from
// a file descriptor), one orbit run to its end with its rows written straight into columns
// made for them (a fault, the divide error and a stop request end it as values), and many
// orbits on a pool of threads. Nothing here knows Python; module.cpp is the face.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/extended.h"
#include "core/faults.h"
#include "core/galaxy_field.h"
#include "core/record.h"
#include "core/run_end.h"
#include "core/run_service.h"
#include "core/table_row.h"

namespace pyrun {

// Reads the record from text, as tarnwel reads its input file, its faults trapped.
tarnwel::ReadInput read_text(std::string_view text);
// The same from the file descriptor fd, pulled in 512-byte pieces as tarnwel reads its
// input: a file of any size (or /dev/zero) is read only as far as the record goes.
tarnwel::ReadInput read_descriptor(int fd);

// The number of rows the run of rec writes if it runs to its end: a row before step 1 and
// before every step that |S| divides, up to step N (one row for S = 0, whose divide error
// comes in step 2).
std::size_t rows_of_run(const orbit_files::Record& rec);

// The rows of a run as columns, made at their full size before the run so that each row is
// written once where it stays: the index as int64, and the seven values t r z vr vz ar az,
// either exact (the 80 bits in the 16-byte layout of the x86-64's long double, the 6 bytes
// of padding zero) or rounded to nearest double. A column is one block of zeroed memory
// (a large one mapped on its own, in huge pages where the system has them); after the run
// the room past the last row is given back.
class RowColumns {
 public:
  enum class Values { kExact, kDouble };
  static constexpr int kValues = 7;  // t r z vr vz ar az
  static constexpr std::size_t kExactBytes = 16;

  // Room for `capacity` rows; less (halved until it fits, down to none) when memory has not
  // that much. full() says whether it got all of it.
  RowColumns(Values values, std::size_t capacity);
  ~RowColumns();
  RowColumns(const RowColumns&) = delete;
  RowColumns& operator=(const RowColumns&) = delete;

  Values values() const { return values_; }
  bool exact() const { return values_ == Values::kExact; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::size_t value_bytes() const { return exact() ? kExactBytes : sizeof(double); }
  // Whether its blocks are mapped of their own (large), which prepare() works on.
  bool mapped() const;

  // Row j's index and values.
  std::int64_t index(std::size_t j) const { return index_[j]; }
  ext::Real exact_value(int k, std::size_t j) const;  // exact() only
  double rounded_value(int k, std::size_t j) const;   // either way
  orbit_files::Row row(std::size_t j) const;          // exact() only

  // The blocks: the indices, and column k's values (value_bytes() each).
  std::int64_t* index_data() { return index_; }
  const std::int64_t* index_data() const { return index_; }
  char* column_data(int k) { return columns_[k]; }
  const char* column_data(int k) const { return columns_[k]; }

  // A row at the end; size() < capacity().
  void append(std::int32_t index, const ext::Real (&values)[kValues]) noexcept {
    index_[size_] = index;
    const std::size_t at = size_ * value_bytes();
    for (int k = 0; k < kValues; ++k) put(columns_[k] + at, values[k]);
    ++size_;
  }
  // Makes the memory of the rows from `from` on ready to be written, a piece at a time
  // (kPreparedRows): its pages are mapped in one system call rather than by a fault at each
  // first touch. Returns the row up to which it is ready; a hint, which may do nothing.
  static constexpr std::size_t kPreparedRows = 65536;
  std::size_t prepare(std::size_t from) noexcept;
  // size() rows, filled in by the caller through the blocks (an unpickled state).
  void set_size(std::size_t n) { size_ = n; }
  // Gives back the room past size().
  void trim() noexcept;

 private:
  void put(char* to, ext::Real x) const noexcept;
  void release() noexcept;

  Values values_;
  std::size_t index_bytes_ = 0;   // the size of the index's block
  std::size_t column_bytes_ = 0;  // and of each column's
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::int64_t* index_ = nullptr;
  char* columns_[kValues] = {};
};

// x rounded to nearest double as the x87's fstpl rounds it, by integers alone: no
// floating-point operation, so no fault wherever it is called (a value beyond the double's
// range is an infinity).
double round_to_double(ext::Real x);

// A run's rows, and how it ended (out of memory: the rows no longer fitted, and the step
// said is the last one whose rows are all there).
struct RunResult {
  std::shared_ptr<RowColumns> rows;
  tarnwel::RunEnd end;
};

// The orbit of rec in model, to its end or to the first step after stop is set, its rows
// exact or rounded to double; with prepare_ahead, the pages of its rows made ready on a
// thread beside it (for a long run alone; run_orbits' threads each run their own orbits).
RunResult run_orbit(const orbit_files::Record& rec, const galaxy::Model& model,
                    RowColumns::Values values, const std::atomic<bool>& stop, bool prepare_ahead);

// Each record's run, on `threads` threads; results in the order of the records. With stop
// set, the runs going on end after their step and the others do not start (interrupted,
// no rows).
std::vector<RunResult> run_orbits(const std::vector<orbit_files::Record>& recs,
                                  const galaxy::Model& model, unsigned threads,
                                  RowColumns::Values values, const std::atomic<bool>& stop);

// What each row gives besides its columns, in the run's model with its step eps, in extended
// arithmetic with the faults masked (a value that is not defined is a NaN or an infinity):
// the velocities at the row's time, v(t) = v(t + eps/2) - (eps/2) a(t), and the energy per
// unit mass E = (vr(t)^2 + vz(t)^2) / 2 + Phi(r, z) + L2 / (2 r^2), as tarnwel-plot
// computes them.
enum class Derived { kVrAtT, kVzAtT, kEnergy };
ext::Real derived_value(Derived what, const RowColumns& rows, std::size_t j, ext::Real eps,
                        const galaxy::Model& model);

}  // namespace pyrun
