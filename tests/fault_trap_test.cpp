// Faults as values: the run's first fault through trap_faults, in the order the program's
// stops find them, in several threads at once, and nothing left behind afterwards.

#include "platform/fault_trap.h"

#include <fenv.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/galaxy_field.h"
#include "core/orbit_run.h"
#include "core/run_service.h"
#include "core/soft_extended.h"
#include "core/step_line.h"
#include "platform/text_io.h"

namespace {

using faults::Fault;

// The run of a record as tarnwel makes it, from its text: the read trapped, then the start
// and the steps (run_record); steps is the step of the fault, or the steps run.
struct Trapped {
  std::optional<Fault> fault;
  std::int32_t steps = 0;
};

struct Rows {
  int rows = 0;
  void row(std::int32_t, const tarnwel::Orbit&) { ++rows; }
};

Trapped run_trapped(const std::string& text) {
  textio::TextSource in{std::string_view(text)};
  const tarnwel::ReadInput input = tarnwel::read_input(in, faults::Trapping{});
  if (input.fault) return {input.fault, 0};
  tarnwel::Orbit o;
  Rows out;
  const tarnwel::RunEnd end =
      tarnwel::run_record(input.rec, galaxy::kDefaultModel, o, out, faults::Trapping{});
  return {end.fault, end.step};
}

struct FaultCase {
  const char* input;
  std::optional<Fault> fault;
  std::int32_t steps;  // the step it comes in (0: the start or the read), or the steps run
};

// As tests/matrix has them for the program: the same faults in the same places.
const FaultCase kFaultCases[] = {
    {"8 0.5 10 -20 0.01 100 7", std::nullopt, 100},
    {"0 0.5 0 0 0.001 5 1", Fault::kDivideByZero, 0},  // r = 0 at the first field
    // r = 0 and z = +INF: the invalid INF/INF of dPz comes before the division by r = 0.
    {"0 +INF 0 0 0.001 5 1", Fault::kInvalid, 0},
    {"1e200 0 0 0 0.001 5 1", Fault::kOverflow, 0},      // r*r goes through double
    {"2e4932 0 0 0 0.001 5 1", Fault::kOverflow, 0},     // in the read
    {"8 0 1e150 0 1 20000 1", Fault::kOverflow, 13408},  // r passes 2^512 in step 13408
    {"8 0 0 0 0.001 10 0", std::nullopt, 2},             // the divide error is none: in step 2
};

TEST(FaultTrap, TheRunsFirstFaultAndWhere) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.input);
    const Trapped got = run_trapped(c.input);
    EXPECT_EQ(got.fault, c.fault);
    EXPECT_EQ(got.steps, c.steps);
  }
}

// run_record hands out every hook of its output, and the rows before a fault.
TEST(FaultTrap, RunRecordPassesTheOutputsHooksOn) {
  struct Hooks {
    int stop_after = 0;  // steps; 0 for none
    int rows = 0, steps = 0, lines = 0;
    void row(std::int32_t, const tarnwel::Orbit&) { ++rows; }
    void stepped(std::int32_t, const tarnwel::Orbit&) { ++steps; }
    void line(const tarnwel::StepLine&) { ++lines; }
    bool stop_requested() const { return steps == stop_after; }
  };
  tarnwel::Orbit o;
  Hooks out;
  out.stop_after = 5;
  const tarnwel::RunEnd stopped = tarnwel::run_record(
      {8, 0.5L, 10, -20, 0.01L, 100, 1}, galaxy::kDefaultModel, o, out, faults::Trapping{});
  EXPECT_EQ(stopped.fault, std::nullopt);
  EXPECT_EQ(stopped.how, tarnwel::RunEnd::How::kInterrupted);
  EXPECT_EQ(stopped.step, 5);
  EXPECT_EQ(out.rows, 5);
  EXPECT_EQ(out.lines, 5);
  // r passes 2^512 in step 13408: the rows of index 0 to 13407 are out, the last one written
  // before that step's arithmetic.
  Hooks faulting;
  const tarnwel::RunEnd fault = tarnwel::run_record(
      {8, 0, 1e150L, 0, 1, 20000, 1}, galaxy::kDefaultModel, o, faulting, faults::Trapping{});
  EXPECT_EQ(fault.how, tarnwel::RunEnd::How::kFault);
  EXPECT_EQ(fault.fault, Fault::kOverflow);
  EXPECT_EQ(fault.step, 13408);
  EXPECT_EQ(faulting.rows, 13408);
  EXPECT_EQ(faulting.steps, 13407);
}

TEST(FaultTrap, Texts) {
  EXPECT_STREQ(faults::fault_message(Fault::kDivideByZero), "Floating point error: Divide by 0.");
  EXPECT_STREQ(faults::fault_message(Fault::kOverflow), "Floating point error: Overflow.");
  EXPECT_STREQ(faults::fault_message(Fault::kInvalid), "Floating point error: Domain.");
}

TEST(FaultTrap, ManyThreadsAtOnceEachItsOwnFault) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([k, &wrong] {
      for (int round = 0; round < kRounds; ++round) {
        const FaultCase& c = kFaultCases[(k + round) % std::size(kFaultCases)];
        const Trapped got = run_trapped(c.input);
        if (got.fault != c.fault || got.steps != c.steps) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(FaultTrap, NestedTrapsEachTheirOwn) {
  // The accelerations are kept: star_accel is inline, and unused it would not be computed.
  volatile long double kept = 0;
  const auto accel_at = [&kept](long double r, long double z) {
    const galaxy::Accel acc = galaxy::star_accel(galaxy::kDefaultModel, r, z);
    kept = acc.ar;
    kept = acc.az;
  };
  std::optional<Fault> inner;
  const std::optional<Fault> outer = faults::trap_faults([&] {
    inner = faults::trap_faults([&] {
      volatile long double r = 0;
      accel_at(r, 0.5L);
    });
    volatile long double r = 1e200L;
    accel_at(r, 0);
  });
  EXPECT_EQ(inner, Fault::kDivideByZero);
  EXPECT_EQ(outer, Fault::kOverflow);
}

// A handler of the test's own, which a trap must leave in place.
std::atomic<int> g_own_handler_calls{0};
void own_handler(int) {
  ++g_own_handler_calls;
}

unsigned short control_word() {
#if defined(__x86_64__)
  unsigned short cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
#else
  return 0;
#endif
}

TEST(FaultTrap, NothingLeftBehind) {
  struct sigaction own {
  }, before{};
  own.sa_handler = own_handler;
  ASSERT_EQ(::sigaction(SIGFPE, &own, &before), 0);
  const unsigned short cw = control_word();
  const int excepts = ::fegetexcept();
  sigset_t mask_before;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &mask_before);

  EXPECT_EQ(run_trapped("0 0.5 0 0 0.001 5 1").fault, Fault::kDivideByZero);
  EXPECT_EQ(run_trapped("8 0.5 10 -20 0.01 100 7").fault, std::nullopt);

  struct sigaction now {};
  ::sigaction(SIGFPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, own_handler);
  EXPECT_EQ(control_word(), cw);
  EXPECT_EQ(::fegetexcept(), excepts);
  EXPECT_EQ(::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID), 0);
  sigset_t mask_now;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &mask_now);
  EXPECT_EQ(::sigismember(&mask_now, SIGFPE), ::sigismember(&mask_before, SIGFPE));
  // The software real has no handler left either: masked, its division gives infinity.
  EXPECT_EQ(soft::set_fault_handler(nullptr), nullptr);
  // A SIGFPE sent from outside goes to the handler of the test's own, trap or no trap.
  ::raise(SIGFPE);
  EXPECT_EQ(g_own_handler_calls.load(), 1);
  faults::trap_faults([] { ::raise(SIGFPE); });
  EXPECT_EQ(g_own_handler_calls.load(), 2);
  ::sigaction(SIGFPE, &before, nullptr);
}

TEST(FaultTrap, AThreadWithTheFaultsMaskedKeepsThemMasked) {
  // As a thread of the Python interpreter computes: every fault masked, no handler.
  int excepts = -1, flags = -1;
  std::optional<Fault> fault;
  std::thread([&] {
    ::fedisableexcept(FE_ALL_EXCEPT);
    fault = run_trapped("1e200 0 0 0 0.001 5 1").fault;
    excepts = ::fegetexcept();
    flags = ::fetestexcept(FE_ALL_EXCEPT);
  }).join();
  EXPECT_EQ(fault, Fault::kOverflow);
  EXPECT_EQ(excepts, 0);
  EXPECT_EQ(flags, 0);
}

}  // namespace
