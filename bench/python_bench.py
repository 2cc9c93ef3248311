"""The Python module's speed and memory against its goals (a benchmark, not a test):

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py build/tarnwel [ROUNDS]

Each figure is printed beside its goal, with the machine's load average before and after.

1. run() of 10^7 steps with a row every step against the command line writing the same
   table to a file, in ROUNDS interleaved rounds (default 3; the best of each side), as wall
   time; and the same with a row every 10^4 steps.
2. The peak memory (the process's largest resident size, each in a fresh interpreter) of
   that run(); what .exact adds to it; what write_table() adds; and a run with exact=False.
3. run_many() of 1000 orbits x 10^5 steps (S = 100) on 8 threads against 8 times the
   throughput of one thread (on 100 of the orbits), in interleaved rounds.
4. The time from a SIGINT to the KeyboardInterrupt out of a long run() and run_many().
"""

import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

import tarnwel

BIG = dict(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=10**7)
MB = 10**6

# Each in a fresh interpreter: the peak resident size (bytes) after each stage.
MEMORY = """
import sys, tarnwel
def peak():  # VmHWM: this process's own (getrusage's ru_maxrss carries the parent's over exec)
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
stage = sys.argv[1]
values = dict(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=10**7, S=1)
start = peak()
o = tarnwel.run(**values, exact=(stage != "float64"))
ran = peak()
if stage == "float64":
    for column in (o.t, o.r, o.z, o.vr, o.vz, o.ar, o.az, o.i):
        pass
    print(start, ran, peak())
elif stage == "exact":
    columns = o.exact
    assert len(columns.r) == 10**7
    print(start, ran, peak())
else:
    o.write_table(sys.argv[2])
    print(start, ran, peak())
"""


def timed(f):
    start = time.perf_counter()
    f()
    return time.perf_counter() - start


def load():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def verdict(value, goal, lower_is_better=True):
    met = value <= goal if lower_is_better else value >= goal
    return "met" if met else "NOT met"


def speed(binary, rounds):
    for S, goal in ((1, 1.3), (10**4, None)):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "tarnwel.in"), "w") as f:
                f.write(f"8 0.5 10 -20 0.001 {BIG['N']} {S}\n")
            command, module = [], []
            for _ in range(rounds):
                command.append(timed(lambda: subprocess.run(
                    [binary, "-q"], cwd=folder, check=True)))
                module.append(timed(lambda: tarnwel.run(**BIG, S=S)))
        ratio = min(module) / min(command)
        goal_text = f", goal <= {goal}: {verdict(ratio, goal)}" if goal else ""
        print(f"run() 10^7 steps, S = {S}: command line {min(command):.3f} s "
              f"(rounds {', '.join(f'{t:.3f}' for t in command)}), run() {min(module):.3f} s "
              f"(rounds {', '.join(f'{t:.3f}' for t in module)}): ratio {ratio:.3f}"
              f"{goal_text}")


def memory():
    with tempfile.TemporaryDirectory() as folder:
        out = {}
        for stage in ("exact", "table", "float64"):
            done = subprocess.run([sys.executable, "-c", MEMORY, stage,
                                   os.path.join(folder, "orbit.out")],
                                  capture_output=True, text=True, check=True)
            out[stage] = [int(x) for x in done.stdout.split()]
    start, ran, after = out["exact"]
    print(f"peak memory of run() of 10^7 rows (exact): {ran / MB:.0f} MB (the interpreter "
          f"before it {start / MB:.0f} MB), goal <= 1300 MB: {verdict(ran, 1300 * MB)}")
    print(f"  .exact adds {(after - ran) / MB:.0f} MB, goal 0: {verdict(after - ran, 0)}")
    start, ran, after = out["table"]
    print(f"  write_table() adds {(after - ran) / MB:.0f} MB, goal <= 64 MB: "
          f"{verdict(after - ran, 64 * MB)}")
    start, ran, after = out["float64"]
    print(f"peak memory of run(exact=False) of 10^7 rows with every column asked for: "
          f"{after / MB:.0f} MB (after the run {ran / MB:.0f} MB), goal <= 800 MB: "
          f"{verdict(after, 800 * MB)}")


def scaling(rounds, threads=8):
    ics = [[8, 0.5, 10, -20 + 0.01 * k] for k in range(1000)]
    one, many = [], []
    for _ in range(rounds):
        one.append(timed(lambda: tarnwel.run_many(ics[:100], eps=0.001, N=10**5, S=100,
                                                  threads=1)))
        many.append(timed(lambda: tarnwel.run_many(ics, eps=0.001, N=10**5, S=100,
                                                   threads=threads)))
    rate_one = 100 * 10**5 / min(one)
    rate_many = 1000 * 10**5 / min(many)
    share = rate_many / rate_one / threads
    print(f"run_many 1000 x 10^5 steps: 1 thread {rate_one / 1e6:.1f} Msteps/s, {threads} "
          f"threads {rate_many / 1e6:.1f} Msteps/s = {rate_many / rate_one:.2f} x one thread, "
          f"{share:.3f} of linear, goal >= 0.9: {verdict(share, 0.9, lower_is_better=False)}")


def interrupts():
    ics = [[8, 0.5, 10, -20 + 0.01 * k] for k in range(64)]
    for name, call in (("run", lambda: tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.001,
                                                   N=2**31 - 1, S=1000)),
                       ("run_many", lambda: tarnwel.run_many(ics, eps=0.001, N=2**31 - 1,
                                                             S=1000, threads=8))):
        sent = []
        timer = threading.Timer(0.5, lambda: (sent.append(time.perf_counter()),
                                              os.kill(os.getpid(), signal.SIGINT)))
        timer.start()
        try:
            call()
        except KeyboardInterrupt:
            print(f"Ctrl-C to KeyboardInterrupt out of {name}: "
                  f"{(time.perf_counter() - sent[0]) * 1000:.1f} ms")
        timer.join()


def main():
    binary = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    print(f"load average before: {load()} ({os.cpu_count()} processors)")
    speed(binary, rounds)
    memory()
    scaling(rounds)
    interrupts()
    print(f"load average after: {load()}")


if __name__ == "__main__":
    main()
