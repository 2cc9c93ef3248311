#!/usr/bin/env python3
"""The three speed figures of tarnwel beside their goals, in one run; start it through
bench/report.sh.

1. The floor (tarnwel-floor: the same steps, no output) and tarnwel with S = 10^4 and with
   S = 1 (a row every step), standard output and the table to files, in interleaved rounds:
   each figure is the median over the rounds of tarnwel's time over the floor's of the same
   round.
2. tarnwel built with the software extended real against the x87 build (S = 10^4, 10^7
   steps), in the same way; and one leapfrog step of each (tarnwel-softbench).
3. The floor and tarnwel with S = 10^4 while the other processors of a small set are kept
   busy (one busy process fewer than the set has processors, so that the run's second thread
   finds none free).

Every table and standard output must match bench/e2e.sha256: no byte may change for speed.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import shutil
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402  (the runner and the checksums of bench/run-e2e.sh)

N = e2e.N_LONG
GOAL_SAMPLED = 1.10
GOAL_EVERY_ROW = 1.4
GOAL_SOFT_E2E = 2.0
GOAL_SOFT_STEP = 2.5
GOAL_UNDER_LOAD = 1.10
BUSY_LOOP = "while True: pass"


def rounds(cases, reps, checker):
    """cases: name -> (exe, where, s). Runs each once a round, in an order that turns by one
    each round, and returns name -> list of seconds."""
    names = list(cases)
    times = {name: [] for name in names}
    for rep in range(reps):
        order = names[rep % len(names):] + names[:rep % len(names)]
        for name in order:
            exe, where, s = cases[name]
            elapsed, stdout_digest = e2e.run_once(exe, where, "file")
            times[name].append(elapsed)
            if not exe.endswith("tarnwel-floor"):
                checker.check_run(where, N, s, stdout_digest)
    return times


def ratio(times, name, base):
    """The median of the per-round ratios, and the ratio of the fastest runs."""
    per_round = [a / b for a, b in zip(times[name], times[base])]
    return statistics.median(per_round), min(times[name]) / min(times[base])


def ns_per_step(seconds):
    return statistics.median(seconds) / N * 1e9


class Report:
    def __init__(self):
        self.rows = []
        self.missed = []

    def add(self, label, value, fastest=None, *, goal, detail=""):
        ok = value <= goal
        if not ok:
            self.missed.append(label)
        extra = f"{fastest:8.3f}" if fastest is not None else " " * 8
        self.rows.append(f"{label:52} {value:7.3f} {extra}  <= {goal:<5} {'ok' if ok else 'MISSED':6} "
                         f"{detail}")
        print(self.rows[-1], flush=True)


def step_benchmarks(softbench):
    medians = e2e.benchmark_medians(softbench, "BM_Step")
    return medians["BM_Step/x87"], medians["BM_Step/soft"]


class Busy:
    """Busy processes on a set of processors, which the runs are then confined to as well."""

    def __init__(self, cpus):
        self.cpus = cpus
        self.procs = []
        self.saved = os.sched_getaffinity(0)

    def __enter__(self):
        os.sched_setaffinity(0, self.cpus)  # inherited by everything started from here
        for _ in range(len(self.cpus) - 1):
            self.procs.append(subprocess.Popen([sys.executable, "-c", BUSY_LOOP]))
        time.sleep(0.2)
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
            p.wait()
        os.sched_setaffinity(0, self.saved)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--soft-build")
    parser.add_argument("--sums", required=True)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--load-cpus", type=int, default=2)
    args = parser.parse_args()
    tarnwel = os.path.join(args.build, "tarnwel")
    floor = os.path.join(args.build, "bench", "tarnwel-floor")
    softbench = os.path.join(args.build, "bench", "tarnwel-softbench")
    checker = e2e.Checker(args.sums)
    report = Report()
    work = tempfile.mkdtemp(prefix="tarnwel-report-")
    began = time.perf_counter()
    try:
        sampled = e2e.case_dir(work, N, 10_000)
        every = e2e.case_dir(work, N, 1)
        print(f"input 8 0.5 10 -20 0.001 {N} S, standard output and table to files; "
              f"medians of {args.reps} interleaved rounds; load average "
              f"{' '.join(open('/proc/loadavg').read().split()[:3])}")
        print(f"{'figure':52} {'median':>7} {'fastest':>8}  goal")

        # 1. the floor, S = 10^4 and S = 1
        times = rounds({"floor": (floor, sampled, None), "sampled": (tarnwel, sampled, 10_000),
                        "every": (tarnwel, every, 1)}, args.reps, checker)
        f_ns = ns_per_step(times["floor"])
        report.add("tarnwel S=10^4 / floor", *ratio(times, "sampled", "floor"),
                   goal=GOAL_SAMPLED, detail=f"floor {f_ns:.1f} ns/step")
        report.add("tarnwel S=1 (a row every step) / floor", *ratio(times, "every", "floor"),
                   goal=GOAL_EVERY_ROW, detail=f"{ns_per_step(times['every']):.1f} ns/step")

        # 2. the software extended real
        if args.soft_build:
            soft = os.path.join(args.soft_build, "tarnwel")
            times = rounds({"x87": (tarnwel, sampled, 10_000), "soft": (soft, sampled, 10_000)},
                           args.reps, checker)
            report.add("soft build / x87 build, S=10^4, end to end", *ratio(times, "soft", "x87"),
                       goal=GOAL_SOFT_E2E,
                       detail=f"{ns_per_step(times['soft']):.1f} against "
                              f"{ns_per_step(times['x87']):.1f} ns/step")
        else:
            print("(no --soft-build: the software real's end-to-end figure is left out)")
        x87_ns, soft_ns = step_benchmarks(softbench)
        report.add("one step, soft / x87 (tarnwel-softbench)", soft_ns / x87_ns,
                   goal=GOAL_SOFT_STEP, detail=f"{soft_ns:.1f} against {x87_ns:.1f} ns")

        # 3. under load
        all_cpus = sorted(os.sched_getaffinity(0))
        cpus = set(all_cpus[-args.load_cpus:])
        with Busy(cpus):
            times = rounds({"floor": (floor, sampled, None), "sampled": (tarnwel, sampled, 10_000)},
                           args.reps, checker)
        report.add(f"under load ({len(cpus)} processors, {len(cpus) - 1} busy), S=10^4 / floor",
                   *ratio(times, "sampled", "floor"), goal=GOAL_UNDER_LOAD,
                   detail=f"floor {ns_per_step(times['floor']):.1f} ns/step")
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)

    return checker.verdict(began, report.missed, "goals")


if __name__ == "__main__":
    sys.exit(main())
