"""run_many against one run per orbit, at 1, 2 and all threads, with faults among them."""

import os

import numpy as np
import pytest

import tarnwel

EPS, N, S = 0.001, 3000, 7
ICS = [[8 + 0.1 * k, 0.5 - 0.05 * k, 10 - k, -20 + 3 * k] for k in range(20)]
ICS[3] = [0, 0, 0, 0]           # divides by zero at the start
ICS[11] = [8, 0, 1e157, 0]      # overflows in step 2
ICS[17] = [8, float("nan"), 0, 0]


def _solo(ic, eps=EPS, steps=N, every=S):
    try:
        return tarnwel.run(r=ic[0], z=ic[1], vr=ic[2], vz=ic[3], eps=eps, N=steps, S=every)
    except tarnwel.ArithmeticFault as fault:
        return fault.orbit


def _same(a, b):
    assert a.end == b.end and a.steps == b.steps
    assert a.table() == b.table()
    if a.exact is not None:
        for name in ("t", "r", "z", "vr", "vz", "ar", "az"):
            x, y = getattr(a.exact, name), getattr(b.exact, name)
            assert x.tobytes() == y.tobytes()
    assert (a.fault is None) == (b.fault is None)
    if a.fault is not None:
        assert (a.fault.text, a.fault.step) == (b.fault.text, b.fault.step)


@pytest.mark.parametrize("threads", [1, 2, None])
def test_same_as_solo_runs(threads):
    solo = [_solo(ic) for ic in ICS]
    many = tarnwel.run_many(np.array(ICS), eps=EPS, N=N, S=S, threads=threads)
    assert len(many) == len(ICS)
    for a, b in zip(many, solo):
        _same(a, b)
    assert many[3].fault is not None and many[3].fault.step == 0
    assert many[11].fault is not None and many[11].fault.step == 2
    assert many[0].end == "complete"


def test_faults_in_threads_are_their_orbits_only():
    """Orbits that overflow part way, among others, on every core at once."""
    ics = [[8, 0, 1e152, 0] if k % 3 == 0 else [8, 0.5, 10, -20] for k in range(48)]
    many = tarnwel.run_many(ics, eps=1, N=200, S=1, threads=os.cpu_count())
    good = _solo([8, 0.5, 10, -20], eps=1, steps=200, every=1)
    for k, o in enumerate(many):
        if k % 3 == 0:
            assert o.end == "fault" and o.fault.step == 135 and len(o) == 135
        else:
            _same(o, good)


def test_shapes_and_exact_input():
    with pytest.raises(ValueError):
        tarnwel.run_many(np.zeros((3, 5)), eps=EPS, N=N, S=S)
    with pytest.raises(ValueError):
        tarnwel.run_many(np.zeros((3, 4)), eps=EPS, N=N, S=S, threads=0)
    assert tarnwel.run_many(np.zeros((0, 4)), eps=EPS, N=N, S=S) == []
    exact = np.array([[8, 0.5, 10, -20]], dtype=np.longdouble)
    exact[0, 1] = np.longdouble(1) / np.longdouble(3)
    (o,) = tarnwel.run_many(exact, eps=EPS, N=N, S=S)
    assert o.input.z == exact[0, 1]


def test_runs_from_python_threads_at_once():
    """run() from several Python threads at once (a thread pool): the same as one by one."""
    from concurrent.futures import ThreadPoolExecutor

    ics = ICS[:8] * 2

    def table(ic):
        o = _solo(ic, steps=30000)  # long enough to be waited for in slices
        return o.end, o.table()

    alone = [table(ic) for ic in ics]
    with ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(table, ics))
    assert together == alone
