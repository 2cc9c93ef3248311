#!/usr/bin/env python3
"""End-to-end benchmark of tarnwel against tarnwel-floor; run it through bench/run-e2e.sh.

Each case runs the floor and tarnwel alternately on the same tarnwel.in, REPS times each, and
reports the median wall time per step of each and the ratio of the medians. Every tarnwel run's
tarnwel.out and standard output (when it can be read back) must match bench/e2e.sha256, so that
no speed work changes a byte. Then the conversion of one table value against snprintf (from
tarnwel-microbench), and the peak resident memory for N = 10^5 and N = 10^7.
"""

import argparse
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

INPUT = "8 0.5\n10 -20\n0.001 {n} {s}\n"
N_LONG = 10_000_000
N_SHORT = 100_000

# (label, standard output, N, S, largest ratio tarnwel / floor)
CASES = [
    ("stdout to a file, S=10^4", "file", N_LONG, 10_000, 1.10),
    ("stdout to a pipe, S=10^4", "pipe", N_LONG, 10_000, 1.10),
    ("stdout to /dev/null, S=10^4", "null", N_LONG, 10_000, 1.10),
    ("stdout to a file, S=1", "file", N_LONG, 1, 2.5),
]
MIN_CONVERSION_SPEEDUP = 5.0
MEMORY_LIMIT_KIB = 4096
MEMORY_SPREAD = 0.05


def sha256_of_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def case_dir(work, n, s):
    path = os.path.join(work, f"N={n},S={s}")
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "tarnwel.in"), "w") as f:
        f.write(INPUT.format(n=n, s=s))
    return path


def run_once(exe, where, stdout_kind):
    """Runs exe in where with standard output to a file, a pipe or /dev/null. Returns the wall
    time in seconds and the sha256 of the standard output (None for /dev/null)."""
    for name in ("tarnwel.out", "stdout"):
        # Removed beforehand: truncating a large old file would be timed as part of the run.
        try:
            os.unlink(os.path.join(where, name))
        except FileNotFoundError:
            pass
    read_fd = None
    if stdout_kind == "file":
        out_fd = os.open(os.path.join(where, "stdout"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    elif stdout_kind == "null":
        out_fd = os.open("/dev/null", os.O_WRONLY)
    else:
        read_fd, out_fd = os.pipe()
    os.chdir(where)
    digest = hashlib.sha256()
    start = time.perf_counter()
    pid = os.posix_spawn(exe, [exe], os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, out_fd, 1)])
    os.close(out_fd)
    if read_fd is not None:
        while True:
            chunk = os.read(read_fd, 1 << 20)
            if not chunk:
                break
            digest.update(chunk)
        os.close(read_fd)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        raise SystemExit(f"run-e2e: {exe} failed in {where} (wait status {status})")
    if stdout_kind == "file":
        return elapsed, sha256_of_file(os.path.join(where, "stdout"))
    if stdout_kind == "pipe":
        return elapsed, digest.hexdigest()
    return elapsed, None


class Checker:
    def __init__(self, sums_path):
        self.sums_path = sums_path
        self.sums = {}
        with open(sums_path) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    digest, label = line.split()
                    self.sums[label] = digest
        self.checked = 0
        self.failures = []

    def check(self, n, s, name, digest):
        label = f"N={n},S={s}/{name}"
        self.checked += 1
        if self.sums.get(label) != digest:
            self.failures.append(f"{label}: sha256 {digest}, expected {self.sums.get(label)}")

    def verdict(self, began, missed, what):
        """Prints whether every output matched and which of what were missed; the exit status:
        1 for an output that differs, 2 for a miss, else 0."""
        if self.failures:
            print(f"outputs: {len(self.failures)} of {self.checked} differ from {self.sums_path}:")
            for failure in self.failures:
                print(f"  {failure}")
            return 1
        print(f"outputs: all {self.checked} byte-identical to {os.path.basename(self.sums_path)}; "
              f"{time.perf_counter() - began:.0f} s in all")
        if missed:
            print(f"{what} missed: {', '.join(missed)}")
            return 2
        return 0

    def check_run(self, where, n, s, stdout_digest):
        self.check(n, s, "tarnwel.out", sha256_of_file(os.path.join(where, "tarnwel.out")))
        if stdout_digest is not None:
            self.check(n, s, "stdout", stdout_digest)


def benchmark_medians(exe, pattern):
    """Median ns of each Google Benchmark of exe whose name matches pattern, by name."""
    out = subprocess.run(
        [exe, f"--benchmark_filter={pattern}", "--benchmark_format=json",
         "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
         "--benchmark_min_time=0.2"],
        check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            raise SystemExit(f"{os.path.basename(exe)}: {b['name']}: {b.get('error_message')}")
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["cpu_time"]
    return medians


def conversion_speedup(microbench):
    """Median ns of one table value with format_fixed3 and with snprintf."""
    medians = benchmark_medians(microbench, "BM_TableValue")
    return medians["BM_TableValue/format_fixed3"], medians["BM_TableValue/snprintf"]


def peak_kib(exe, where):
    """Peak resident set size of one run, in KiB, from GNU time."""
    report = os.path.join(where, "time.txt")
    with open(os.path.join(where, "stdout"), "wb") as out:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, exe], cwd=where, stdout=out,
                       check=True)
    with open(report) as f:
        return int(f.read().split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--sums", required=True)
    parser.add_argument("--reps", type=int, default=5)
    args = parser.parse_args()
    tarnwel = os.path.join(args.build, "tarnwel")
    floor = os.path.join(args.build, "bench", "tarnwel-floor")
    microbench = os.path.join(args.build, "bench", "tarnwel-microbench")
    checker = Checker(args.sums)
    missed = []
    work = tempfile.mkdtemp(prefix="tarnwel-e2e-")
    began = time.perf_counter()
    try:
        print(f"tarnwel / tarnwel-floor, input 8 0.5 10 -20 0.001 N S, median of {args.reps} "
              "alternating runs each")
        print(f"{'case':32} {'floor ns/step':>14} {'tarnwel ns/step':>16} {'ratio':>7} "
              f"{'fastest':>8}  target (on the median ratio)")
        for label, stdout_kind, n, s, limit in CASES:
            where = case_dir(work, n, s)
            times = {"floor": [], "tarnwel": []}
            for rep in range(args.reps):
                order = ("floor", "tarnwel") if rep % 2 == 0 else ("tarnwel", "floor")
                for which in order:
                    exe = floor if which == "floor" else tarnwel
                    elapsed, stdout_digest = run_once(exe, where, stdout_kind)
                    times[which].append(elapsed)
                    if which == "tarnwel":
                        checker.check_run(where, n, s, stdout_digest)
            f_ns = statistics.median(times["floor"]) / n * 1e9
            t_ns = statistics.median(times["tarnwel"]) / n * 1e9
            ratio = t_ns / f_ns
            # The ratio of the fastest runs: what a quiet machine would show. On a shared one
            # the median moves with whatever else runs; the target is judged on the median.
            fastest = min(times["tarnwel"]) / min(times["floor"])
            ok = ratio <= limit
            if not ok:
                missed.append(label)
            print(f"{label:32} {f_ns:14.1f} {t_ns:16.1f} {ratio:7.3f} {fastest:8.3f}  "
                  f"<= {limit:<5} {'ok' if ok else 'MISSED'}", flush=True)
            for name in ("tarnwel.out", "stdout"):
                try:
                    os.unlink(os.path.join(where, name))
                except FileNotFoundError:
                    pass

        ours, libc = conversion_speedup(microbench)
        speedup = libc / ours
        ok = speedup >= MIN_CONVERSION_SPEEDUP
        if not ok:
            missed.append("conversion of one value")
        print(f"one table value: format_fixed3 {ours:.1f} ns, snprintf(\"%10.3Lf\") {libc:.1f} ns: "
              f"{speedup:.1f}x faster (target >= {MIN_CONVERSION_SPEEDUP:g}x) "
              f"{'ok' if ok else 'MISSED'}")

        peaks = {}
        for n in (N_SHORT, N_LONG):
            where = case_dir(work, n, 10_000)
            peaks[n] = max(peak_kib(tarnwel, where) for _ in range(2))
            checker.check(n, 10_000, "tarnwel.out", sha256_of_file(os.path.join(where, "tarnwel.out")))
            checker.check(n, 10_000, "stdout", sha256_of_file(os.path.join(where, "stdout")))
        spread = abs(peaks[N_LONG] - peaks[N_SHORT]) / max(peaks.values())
        ok = spread <= MEMORY_SPREAD and max(peaks.values()) < MEMORY_LIMIT_KIB
        if not ok:
            missed.append("peak memory")
        print(f"peak memory: N=10^5 {peaks[N_SHORT]} KiB, N=10^7 {peaks[N_LONG]} KiB, "
              f"{100 * spread:.1f} % apart (target within {100 * MEMORY_SPREAD:g} %, "
              f"< {MEMORY_LIMIT_KIB} KiB) {'ok' if ok else 'MISSED'}")
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)

    return checker.verdict(began, missed, "targets")


if __name__ == "__main__":
    sys.exit(main())
