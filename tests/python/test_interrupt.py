"""Ctrl-C: a SIGINT sent by PID from another thread stops a long run or run_many with the
rows so far, as KeyboardInterrupt; the interpreter goes on as before."""

import os
import signal
import threading

import pytest

import tarnwel

LONG = dict(eps=0.001, N=2**31 - 1, S=1000)  # minutes of steps: only an interrupt ends it


def _interrupt_soon(delay=0.3):
    timer = threading.Timer(delay, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    return timer


def test_run_stops_with_its_rows():
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    timer = _interrupt_soon()
    with pytest.raises(KeyboardInterrupt) as caught:
        tarnwel.run(r=8, z=0.5, vr=10, vz=-20, **LONG)
    timer.join()
    orbit = caught.value.orbit
    assert orbit.end == "interrupted"
    assert 0 < orbit.steps < LONG["N"]
    assert str(caught.value) == f"interrupted after step {orbit.steps} of {LONG['N']}"
    # The rows of every S-th step done: 0, 999, 1999, ... up to the last step done.
    assert len(orbit) == 1 + orbit.steps // 1000
    assert orbit.table() == tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=orbit.steps,
                                        S=1000).table()
    # The interpreter and the module go on.
    assert tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.01, N=10, S=3).end == "complete"


def test_run_many_stops_all_of_them():
    timer = _interrupt_soon()
    ics = [[8, 0.5, 10, -20 + k] for k in range(64)]
    with pytest.raises(KeyboardInterrupt) as caught:
        tarnwel.run_many(ics, threads=2, **LONG)
    timer.join()
    orbits = caught.value.orbits
    assert len(orbits) == 64
    assert all(o.end == "interrupted" for o in orbits)
    ran = [o for o in orbits if o.steps > 0]
    assert 1 <= len(ran) <= 2
    assert all(len(o) == 0 for o in orbits if o.steps == 0)
    steps = ", ".join(str(o.steps) for o in ran)
    assert str(caught.value) == (f"interrupted with 0 of 64 orbits completed, {len(ran)} after "
                                 f"step {steps} of {LONG['N']}")


def test_handler_of_the_user_is_called():
    """A SIGINT handler of the program's own runs; its exception carries the rows."""

    class Stop(Exception):
        pass

    def handler(signum, frame):
        raise Stop()

    previous = signal.signal(signal.SIGINT, handler)
    try:
        timer = _interrupt_soon()
        with pytest.raises(Stop) as caught:
            tarnwel.run(r=8, z=0.5, vr=10, vz=-20, **LONG)
        timer.join()
        assert caught.value.orbit.end == "interrupted"
    finally:
        signal.signal(signal.SIGINT, previous)
