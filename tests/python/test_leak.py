"""No memory kept from one run to the next: the resident size over 10^4 runs, faults and
run_many among them, grows by less than a few megabytes."""

import tarnwel


def _resident_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def _runs(count):
    for k in range(count):
        o = tarnwel.run(r=8, z=0.5, vr=10, vz=-20 + k % 7, eps=0.001, N=200, S=10)
        o.exact, o.table(), o.r
        try:
            tarnwel.run(r=0, z=0, vr=0, vz=0, eps=0.001, N=10, S=1)
        except tarnwel.ArithmeticFault as fault:
            fault.orbit.table()
        if k % 100 == 0:
            tarnwel.run_many([[8, 0.5, 10, -20]] * 4, eps=0.001, N=200, S=10, threads=2)


def test_no_leak_over_ten_thousand_runs():
    _runs(1000)  # the allocator's and numpy's first growth
    before = _resident_kib()
    _runs(10_000)
    grown = _resident_kib() - before
    assert grown < 4096, f"{grown} KiB more after 10^4 runs"
