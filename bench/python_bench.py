"""The Python module's speed (a benchmark, not a test):

    PYTHONPATH=build/python python3 bench/python_bench.py build/tarnwel [THREADS]

1. run() of 10^7 steps with S = 10^4 against the command line on the same input (best of 3);
2. run_many() of 1000 orbits x 10^5 steps on THREADS threads (default: all cores) against
   THREADS times the throughput of one thread (measured on 100 of the orbits);
3. the time from a SIGINT to the KeyboardInterrupt out of a long run() and run_many().
"""

import os
import signal
import subprocess
import threading
import sys
import tempfile
import time

import tarnwel


def best(f, times=3):
    return min(_timed(f) for _ in range(times))


def _timed(f):
    start = time.perf_counter()
    f()
    return time.perf_counter() - start


def main():
    binary = os.path.abspath(sys.argv[1])
    threads = int(sys.argv[2]) if len(sys.argv) > 2 else len(os.sched_getaffinity(0))
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "tarnwel.in"), "w") as f:
            f.write("8 0.5 10 -20 0.001 10000000 10000\n")
        command = best(lambda: subprocess.run([binary], cwd=folder, stdout=subprocess.DEVNULL,
                                              check=True))
    module = best(lambda: tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=10**7, S=10**4))
    print(f"10^7 steps, S = 10^4: command line {command:.3f} s, run() {module:.3f} s, "
          f"ratio {module / command:.3f}")

    ics = [[8, 0.5, 10, -20 + 0.01 * k] for k in range(1000)]
    one = _timed(lambda: tarnwel.run_many(ics[:100], eps=0.001, N=10**5, S=100, threads=1))
    many = _timed(lambda: tarnwel.run_many(ics, eps=0.001, N=10**5, S=100, threads=threads))
    rate_one = 100 * 10**5 / one
    rate_many = 1000 * 10**5 / many
    print(f"run_many 1000 x 10^5 steps: 1 thread {rate_one / 1e6:.1f} Msteps/s, {threads} "
          f"threads {rate_many / 1e6:.1f} Msteps/s = {rate_many / rate_one:.2f} x one thread "
          f"({rate_many / rate_one / threads:.2f} of {threads} x)")

    for name, call in (("run", lambda: tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.001,
                                                   N=2**31 - 1, S=1000)),
                       ("run_many", lambda: tarnwel.run_many(ics, eps=0.001, N=2**31 - 1,
                                                             S=1000, threads=threads))):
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


if __name__ == "__main__":
    main()
