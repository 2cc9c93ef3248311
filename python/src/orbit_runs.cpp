// The Python module's runs: the record read from text or a descriptor, the run of one orbit
// into its columns with its faults trapped on its own thread, and the pool of threads of
// many orbits.

#include "orbit_runs.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "core/faults.h"
#include "core/orbit_run.h"
#include "core/soft_extended.h"
#include "platform/fault_trap.h"
#include "platform/text_io.h"

namespace pyrun {
namespace {

using orbit_files::Record;

// The output of a run: each row into its columns, and the stop request polled. Written
// through memory, so that a fault's jump out of the run finds what it left. Nothing is
// thrown through the run: a row that finds no room ends it as a stop would, and the run then
// ends after the step before that row.
struct KeepRows {
  RowColumns* rows;
  const std::atomic<bool>* stop;
  bool full = false;
  std::int32_t full_at = 0;                      // the index of the row that found no room
  std::atomic<std::size_t>* progress = nullptr;  // told every kPreparedRows rows, if set

  [[gnu::noinline]] void row(std::int32_t index, const tarnwel::Orbit& o) noexcept {
    if (full) return;
    if (rows->size() == rows->capacity()) {
      full = true;
      full_at = index;
      return;
    }
    if (progress != nullptr && rows->size() % RowColumns::kPreparedRows == 0) [[unlikely]] {
      progress->store(rows->size(), std::memory_order_release);
      progress->notify_one();
    }
    const ext::Real values[RowColumns::kValues] = {o.t, o.r, o.z, o.vr, o.vz, o.ar, o.az};
    rows->append(index, values);
  }
  bool stop_requested() const { return full || stop->load(std::memory_order_relaxed); }
};

}  // namespace

namespace {

// Blocks of zeroed memory for the columns: a large one mapped of its own, so that its pages
// can be made ready ahead of the run (Preparer) and given back exactly; a small one from
// malloc. Not in huge pages: where the system compacts its memory for them at the first
// touch (transparent_hugepage/defrag = madvise, Debian's default), that stalled the first run
// of 10^7 rows in a process by 2.3 to 2.5 s in three of seven tries.
constexpr std::size_t kMappedBlock = std::size_t{4} << 20;

void* zeroed_block(std::size_t bytes) {
  if (bytes < kMappedBlock) return std::calloc(std::max<std::size_t>(bytes, 1), 1);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
#endif
  return p;
}

void free_block(void* p, std::size_t bytes) {
  if (p == nullptr) return;
  if (bytes < kMappedBlock) {
    std::free(p);
  } else {
    ::munmap(p, bytes);
  }
}

// The block p of `bytes` cut down to `keep` bytes; returns the new size it has.
std::size_t shrink_block(void* p, std::size_t bytes, std::size_t keep) {
  if (p == nullptr || bytes < kMappedBlock) return bytes;  // small: kept whole
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t kept = std::max<std::size_t>((keep + page - 1) / page * page, kMappedBlock);
  if (kept >= bytes) return bytes;
  ::munmap(static_cast<char*>(p) + kept, bytes - kept);
  return kept;
}

// Makes the pages of a run's large columns ready on a thread of its own, a few pieces ahead
// of the rows the run has written (as it tells through progress), so that the run does not
// stop at each new page for the system to map and clear it. Without a thread, nothing: the
// run then takes its pages as it touches them.
class Preparer {
 public:
  static constexpr std::size_t kAheadRows = 4 * RowColumns::kPreparedRows;

  explicit Preparer(RowColumns& rows) : rows_(rows) {
    if (!rows.mapped()) return;
    try {
      thread_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
    }
  }
  ~Preparer() {
    if (!thread_.joinable()) return;
    done_.store(true);
    progress_.store(SIZE_MAX);
    progress_.notify_one();
    thread_.join();
  }
  Preparer(const Preparer&) = delete;
  Preparer& operator=(const Preparer&) = delete;

  std::atomic<std::size_t>* progress() { return thread_.joinable() ? &progress_ : nullptr; }

 private:
  void work() {
    std::size_t ready = 0;
    for (std::size_t seen = 0; !done_.load();) {
      const std::size_t written = progress_.load(std::memory_order_acquire);
      if (written == SIZE_MAX) return;
      if (ready >= rows_.capacity()) return;
      if (ready < written + kAheadRows) {
        ready = rows_.prepare(ready);
        continue;
      }
      seen = written;
      progress_.wait(seen);
    }
  }

  RowColumns& rows_;
  std::atomic<std::size_t> progress_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

tarnwel::ReadInput read_text(std::string_view text) {
  textio::TextSource in(text);
  return tarnwel::read_input(in, faults::Trapping{});
}

tarnwel::ReadInput read_descriptor(int fd) {
  textio::TextSource in(textio::read_descriptor, fd);
  return tarnwel::read_input(in, faults::Trapping{});
}

std::size_t rows_of_run(const Record& rec) {
  if (rec.N <= 0) return 0;
  const auto n = static_cast<std::uint64_t>(rec.N);
  const std::uint64_t every =
      rec.S < 0 ? 0u - static_cast<std::uint64_t>(static_cast<std::int64_t>(rec.S))
                : static_cast<std::uint64_t>(rec.S);
  if (every == 0) return 1;
  if (every == 1) return n;
  return 1 + n / every;
}

RowColumns::RowColumns(Values values, std::size_t capacity) : values_(values) {
  const std::size_t bytes = value_bytes();
  const std::size_t most = SIZE_MAX / (kExactBytes * 2);
  for (std::size_t want = std::min(capacity, most);; want /= 2) {
    index_bytes_ = want * 8;
    column_bytes_ = want * bytes;
    index_ = static_cast<std::int64_t*>(zeroed_block(index_bytes_));
    bool got = index_ != nullptr;
    for (int k = 0; got && k < kValues; ++k) {
      columns_[k] = static_cast<char*>(zeroed_block(column_bytes_));
      got = columns_[k] != nullptr;
    }
    if (got) {
      capacity_ = want;
      return;
    }
    release();
    if (want == 0) throw std::bad_alloc();
  }
}

RowColumns::~RowColumns() {
  release();
}

void RowColumns::release() noexcept {
  free_block(index_, index_bytes_);
  index_ = nullptr;
  for (char*& c : columns_) {
    free_block(c, column_bytes_);
    c = nullptr;
  }
}

void RowColumns::put(char* to, ext::Real x) const noexcept {
  const ext::Bits b = ext::bits_of(x);
  if (exact()) {
    std::memcpy(to, &b.mant, 8);
    std::memcpy(to + 8, &b.sign_exp, 2);
  } else {
    const double d = round_to_double(x);
    std::memcpy(to, &d, sizeof d);
  }
}

ext::Real RowColumns::exact_value(int k, std::size_t j) const {
  const char* at = columns_[k] + j * kExactBytes;
  ext::Bits b{};
  std::memcpy(&b.mant, at, 8);
  std::memcpy(&b.sign_exp, at + 8, 2);
  return ext::from_bits(b);
}

double RowColumns::rounded_value(int k, std::size_t j) const {
  if (exact()) return round_to_double(exact_value(k, j));
  double d;
  std::memcpy(&d, columns_[k] + j * sizeof d, sizeof d);
  return d;
}

orbit_files::Row RowColumns::row(std::size_t j) const {
  return {static_cast<std::int32_t>(index_[j]),
          exact_value(0, j),
          exact_value(1, j),
          exact_value(2, j),
          exact_value(3, j),
          exact_value(4, j),
          exact_value(5, j),
          exact_value(6, j)};
}

bool RowColumns::mapped() const {
  return column_bytes_ >= kMappedBlock;
}

std::size_t RowColumns::prepare(std::size_t from) noexcept {
  const std::size_t to = std::min(capacity_, from + kPreparedRows);
#if defined(MADV_POPULATE_WRITE)
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  auto populate = [&](void* block, std::size_t block_bytes, std::size_t bytes) {
    if (block_bytes < kMappedBlock) return;  // malloc's: small, touched as it is written
    const std::size_t first = from * bytes / page * page;
    const std::size_t last = std::min(block_bytes, (to * bytes + page - 1) / page * page);
    if (last > first)
      ::madvise(static_cast<char*>(block) + first, last - first, MADV_POPULATE_WRITE);
  };
  populate(index_, index_bytes_, 8);
  for (char* c : columns_) populate(c, column_bytes_, value_bytes());
#endif
  return to;
}

void RowColumns::trim() noexcept {
  if (size_ == capacity_) return;
  // The pages past the last row are given back (those of a large block; a small one stays).
  const std::size_t index_kept = shrink_block(index_, index_bytes_, size_ * 8);
  std::size_t column_kept = column_bytes_;
  for (char* c : columns_) column_kept = shrink_block(c, column_bytes_, size_ * value_bytes());
  index_bytes_ = index_kept;
  column_bytes_ = column_kept;
  capacity_ = size_;
}

double round_to_double(ext::Real x) {
  const ext::Bits b = ext::bits_of(x);
  unsigned flags = 0;
  const std::uint64_t bits =
      soft::masked::to_double_bits(soft::Extended(b.mant, b.sign_exp), flags);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

RunResult run_orbit(const Record& rec, const galaxy::Model& model, RowColumns::Values values,
                    const std::atomic<bool>& stop, bool prepare_ahead) {
  RunResult result;
  result.rows = std::make_shared<RowColumns>(values, rows_of_run(rec));
  KeepRows out{result.rows.get(), &stop};
  tarnwel::Orbit o;
  {
    std::optional<Preparer> preparer;
    if (prepare_ahead) {
      preparer.emplace(*result.rows);
      out.progress = preparer->progress();
    }
    result.end = tarnwel::run_record(rec, model, o, out, faults::Trapping{});
  }
  if (out.full && result.end.how == tarnwel::RunEnd::How::kInterrupted) {
    // The row of index k comes before step k + 1: the steps whose rows are all kept are k.
    result.end = {tarnwel::RunEnd::How::kOutOfMemory, out.full_at, {}};
  }
  result.rows->trim();
  return result;
}

std::vector<RunResult> run_orbits(const std::vector<Record>& recs, const galaxy::Model& model,
                                  unsigned threads, RowColumns::Values values,
                                  const std::atomic<bool>& stop) {
  std::vector<RunResult> results(recs.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < recs.size();) {
      try {
        if (stop.load()) {
          results[k].rows = std::make_shared<RowColumns>(values, 0);
          results[k].end = {tarnwel::RunEnd::How::kInterrupted, 0, {}};
          continue;
        }
        results[k] = run_orbit(recs[k], model, values, stop, false);
      } catch (const std::bad_alloc&) {
        // Not even an empty orbit fits: it ends out of memory before its first row.
        results[k].rows.reset();
        results[k].end = {tarnwel::RunEnd::How::kOutOfMemory, 0, {}};
      }
    }
  };
  std::vector<std::thread> pool;
  const unsigned n = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(recs.size())));
  // As many threads as can be had: the orbits are shared out among those that start.
  try {
    pool.reserve(n);
    for (unsigned k = 1; k < n; ++k) pool.emplace_back(work);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  work();
  for (std::thread& t : pool) t.join();
  return results;
}

ext::Real derived_value(Derived what, const RowColumns& rows, std::size_t j, ext::Real eps,
                        const galaxy::Model& model) {
  auto value = [&](int k) {
    return rows.exact() ? rows.exact_value(k, j) : ext::from_double(rows.rounded_value(k, j));
  };
  constexpr ext::Real two = ext::from_double(2);
  const ext::Real half_step = eps / two;
  switch (what) {
    case Derived::kVrAtT:
      return value(3) - half_step * value(5);
    case Derived::kVzAtT:
      return value(4) - half_step * value(6);
    case Derived::kEnergy:
      break;
  }
  const ext::Real wr = value(3) - half_step * value(5);
  const ext::Real wz = value(4) - half_step * value(6);
  return (wr * wr + wz * wz) / two + galaxy::star_potential(model, value(1), value(2));
}

}  // namespace pyrun
