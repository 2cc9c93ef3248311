// The Python module's runs: the record read from text, the run of one orbit with its
// faults trapped on its own thread, and the pool of threads of many orbits.

#include "orbit_runs.h"

#include <setjmp.h>
#include <signal.h>

#include <mutex>
#include <thread>

#include "platform/soft_extended.h"
#include "platform/text_io.h"
#include "tarnwel.h"

namespace pyrun {
namespace {

using orbit_files::Record;
using orbit_files::Row;

// ---- the fault trap ----
//
// While a trapped call runs on a thread, the three faults are unmasked on that thread alone
// and a SIGFPE handler, installed while any thread is in a trapped call, jumps back out of
// the operation that faulted. The control words, the handler and the software real's
// handler are put back as they were afterwards: nothing is left behind in the interpreter.

thread_local sigjmp_buf* t_trap = nullptr;
thread_local stops::Fault t_fault = stops::Fault::kInvalid;

std::mutex g_trap_mutex;
int g_trap_users = 0;
struct sigaction g_previous_sigfpe {};

[[noreturn]] void jump_out(stops::Fault fault) {
  t_fault = fault;
  siglongjmp(*t_trap, 1);
}

// A SIGFPE that is not a trapped call's fault goes to the handler that was there before.
void pass_on(int sig, siginfo_t* info, void* context) {
  const struct sigaction& prev = g_previous_sigfpe;
  if ((prev.sa_flags & SA_SIGINFO) != 0 && prev.sa_sigaction != nullptr) {
    prev.sa_sigaction(sig, info, context);
  } else if (prev.sa_handler == SIG_DFL) {
    ::signal(SIGFPE, SIG_DFL);  // the fault again, or the signal sent, with its default
    if (info->si_code <= 0) ::raise(SIGFPE);
  } else if (prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
  }
}

void on_sigfpe(int sig, siginfo_t* info, void* context) {
  if (t_trap == nullptr || info->si_code <= 0) return pass_on(sig, info, context);
  switch (info->si_code) {
    case FPE_FLTDIV:
      jump_out(stops::Fault::kDivideByZero);
    case FPE_FLTOVF:
      jump_out(stops::Fault::kOverflow);
    default:
      jump_out(stops::Fault::kInvalid);
  }
}

[[noreturn]] void on_soft_fault(soft::Fault fault) {
  if (t_trap == nullptr) std::abort();  // a software fault outside a run: never unmasked
  switch (fault) {
    case soft::Fault::kDivideByZero:
      jump_out(stops::Fault::kDivideByZero);
    case soft::Fault::kOverflow:
      jump_out(stops::Fault::kOverflow);
    case soft::Fault::kInvalid:
      break;
  }
  jump_out(stops::Fault::kInvalid);
}

void enter_trap_users() {
  std::lock_guard<std::mutex> lock(g_trap_mutex);
  if (g_trap_users++ > 0) return;
  struct sigaction act {};
  act.sa_sigaction = on_sigfpe;
  act.sa_flags = SA_SIGINFO;
  ::sigemptyset(&act.sa_mask);
  ::sigaction(SIGFPE, &act, &g_previous_sigfpe);
  soft::set_fault_handler(on_soft_fault);
}

void leave_trap_users() {
  std::lock_guard<std::mutex> lock(g_trap_mutex);
  if (--g_trap_users > 0) return;
  soft::set_fault_handler(nullptr);
  ::sigaction(SIGFPE, &g_previous_sigfpe, nullptr);
}

// The x87 control word and the SSE control and status register of this thread.
struct FpState {
  std::uint16_t x87 = 0;
  std::uint32_t mxcsr = 0;
};

FpState save_fp_state() {
  FpState s;
#if defined(__x86_64__)
  asm volatile("fnstcw %0" : "=m"(s.x87));
  asm volatile("stmxcsr %0" : "=m"(s.mxcsr));
#endif
  return s;
}

// The faults the program stops on unmasked, with no flag left pending from before.
void unmask_faults(const FpState& s) {
#if defined(__x86_64__)
  const std::uint16_t x87 = s.x87 & ~std::uint16_t{0x0d};  // invalid, divide by zero, overflow
  const std::uint32_t mxcsr = (s.mxcsr & ~0x3fu) & ~(0x0du << 7);
  asm volatile("fnclex\n\tfldcw %0" : : "m"(x87) : "memory");
  asm volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
#else
  (void)s;
#endif
}

void restore_fp_state(const FpState& s) {
#if defined(__x86_64__)
  asm volatile("fnclex\n\tfldcw %0" : : "m"(s.x87) : "memory");
  const std::uint32_t mxcsr = s.mxcsr & ~0x3fu;
  asm volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
#else
  (void)s;
#endif
}

// Runs f with the faults trapped; the fault that stopped it, if one did.
template <class F>
[[gnu::noinline]] std::optional<stops::Fault> trap_faults(F& f) {
  enter_trap_users();
  const FpState saved = save_fp_state();
  sigjmp_buf here;
  std::optional<stops::Fault> fault;
  if (sigsetjmp(here, 1) == 0) {
    t_trap = &here;
    unmask_faults(saved);
    f();
    ext::settle(ext::Real{});
  } else {
    fault = t_fault;
  }
  t_trap = nullptr;
  restore_fp_state(saved);
  leave_trap_users();
  return fault;
}

// ---- one run ----

// Where a run is, in memory that a jump out of a fault finds as the run left it.
struct RunState {
  RunResult* result;
  std::atomic<std::int32_t> step{0};
  std::atomic<bool> interrupted{false};
  std::atomic<bool> divide_error{false};

  [[gnu::noinline]] void row(std::int32_t index, const tarnwel::Orbit& o) {
    result->rows.push_back(tarnwel::row_of(index, o));
  }
};

// The steps, as tarnwel's loop: the row check, the step, then a stop request honoured at
// the step's end.
[[gnu::noinline]] void steps(RunState& state, const Record& rec, const std::atomic<bool>& stop) {
  tarnwel::Orbit o = tarnwel::start_orbit(rec);
  tarnwel::RowSchedule schedule(rec.S);
  for (std::int32_t i = 1; i <= rec.N; ++i) {
    state.step.store(i, std::memory_order_relaxed);
    if (schedule.divides_by_zero(i)) {
      state.divide_error.store(true, std::memory_order_relaxed);
      return;
    }
    if (schedule.row_due(i)) state.row(i - 1, o);
    tarnwel::step(o, rec.eps);
    if (stop.load(std::memory_order_relaxed)) [[unlikely]] {
      state.interrupted.store(true, std::memory_order_relaxed);
      return;
    }
    if (i == rec.N) break;  // N may be the largest long
    schedule.next();
  }
}

}  // namespace

ReadResult read_text(std::string_view text) {
  ReadResult out;
  orbit_files::ReadOutcome got;
  auto read = [&] {
    textio::TextSource in(text);
    got = orbit_files::read_record(in, &out.rec);
  };
  out.fault = trap_faults(read);
  if (out.fault) return out;
  out.complete = got.assigned == orbit_files::kRecordFields;
  if (!out.complete) {
    out.message = orbit_files::describe_short_read(got);
    if (const char* hint = orbit_files::short_read_hint(got)) {
      out.message += "\nhint: ";
      out.message += hint;
    }
    return out;
  }
  out.warnings = orbit_files::record_warnings(out.rec, got);
  return out;
}

RunResult run_orbit(const Record& rec, const std::atomic<bool>& stop) {
  RunResult result;
  RunState state{&result};
  auto run = [&] { steps(state, rec, stop); };
  result.fault = trap_faults(run);
  result.step = state.step.load(std::memory_order_relaxed);
  if (result.fault)
    result.end = End::kFault;
  else if (state.divide_error.load(std::memory_order_relaxed))
    result.end = End::kDivideError;
  else if (state.interrupted.load(std::memory_order_relaxed))
    result.end = End::kInterrupted;
  return result;
}

std::vector<RunResult> run_orbits(const std::vector<Record>& recs, unsigned threads,
                                  const std::atomic<bool>& stop) {
  std::vector<RunResult> results(recs.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < recs.size();) {
      if (stop.load()) {
        results[k].end = End::kInterrupted;
        continue;
      }
      results[k] = run_orbit(recs[k], stop);
    }
  };
  std::vector<std::thread> pool;
  const unsigned n = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(recs.size())));
  for (unsigned k = 1; k < n; ++k) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return results;
}

const char* fault_name(stops::Fault fault) {
  switch (fault) {
    case stops::Fault::kDivideByZero:
      return "Divide by 0";
    case stops::Fault::kOverflow:
      return "Overflow";
    case stops::Fault::kInvalid:
      break;
  }
  return "Domain";
}

std::string end_text(const RunResult& result) {
  switch (result.end) {
    case End::kFault:
      return std::string("Floating point error: ") + fault_name(*result.fault) + ".";
    case End::kDivideError:
      return "Divide error";
    case End::kInterrupted:
      return "interrupted";
    case End::kCompleted:
      break;
  }
  return "";
}

}  // namespace pyrun
