"""Orbit.table() against the bytes tarnwel writes, for the same record, over a table of
inputs: ordinary orbits, the row schedule's edges, faults, S = 0, huge values, NaN and
infinite input. Each record is run from its file (read_input) and, where the values can be
given as Python numbers, from keywords."""

import numpy as np
import pytest

import tarnwel

# record, keywords that say the same (None: only from the file)
CASES = [
    ("8 0.5 10 -20 0.01 10 3\n", dict(r=8, z=0.5, vr=10, vz=-20, eps=0.01, N=10, S=3)),
    ("8 0.5 10 -20 0.001 20000 20\n", dict(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=20000, S=20)),
    ("8 0 0 0 0.001 6 2\n", dict(r=8, z=0, vr=0, vz=0, eps=0.001, N=6, S=2)),
    ("8 0 0 0 0.0625 6 1\n", dict(r=8, z=0, vr=0, vz=0, eps=0.0625, N=6, S=1)),  # ties
    ("8 0 0 0 0.0005 800 400\n", dict(r=8, z=0, vr=0, vz=0, eps=0.0005, N=800, S=400)),
    ("8 -0.0004 0 0 0.001 2 1\n", dict(r=8, z=-0.0004, vr=0, vz=0, eps=0.001, N=2, S=1)),
    ("8 0.5 10 -20 0.01 10 -2\n", dict(r=8, z=0.5, vr=10, vz=-20, eps=0.01, N=10, S=-2)),
    ("8 0.5 10 -20 0.01 10 50\n", dict(r=8, z=0.5, vr=10, vz=-20, eps=0.01, N=10, S=50)),
    ("8 0.5 10 -20 0.01 0 1\n", dict(r=8, z=0.5, vr=10, vz=-20, eps=0.01, N=0, S=1)),
    ("8 0.5 10 -20 0.01 -5 1\n", dict(r=8, z=0.5, vr=10, vz=-20, eps=0.01, N=-5, S=1)),
    ("8 0 0 0 0.001 1 0\n", dict(r=8, z=0, vr=0, vz=0, eps=0.001, N=1, S=0)),  # S = 0, one step
    ("8 0 0 0 0.001 10 0\n", dict(r=8, z=0, vr=0, vz=0, eps=0.001, N=10, S=0)),  # divide error
    ("0 0 0 0 0.001 10 1\n", dict(r=0, z=0, vr=0, vz=0, eps=0.001, N=10, S=1)),  # divide by 0
    ("1e160 0 0 0 0.001 5 1\n", dict(r=1e160, z=0, vr=0, vz=0, eps=0.001, N=5, S=1)),
    ("8 +INF 0 0 0.001 5 1\n", dict(r=8, z=float("inf"), vr=0, vz=0, eps=0.001, N=5, S=1)),
    ("+NAN 0 0 0 0.001 10 1\n", dict(r=float("nan"), z=0, vr=0, vz=0, eps=0.001, N=10, S=1)),
    ("-NAN 0.5 10 -20 0.01 10 1\n", dict(r=-float("nan"), z=0.5, vr=10, vz=-20, eps=0.01, N=10,
                                         S=1)),
    # An orbit flung out: huge values widen the fields, then the square root's argument
    # overflows after some rows.
    ("8 0 1e152 0 1 200 1\n", dict(r=8, z=0, vr=1e152, vz=0, eps=1, N=200, S=1)),
    ("8 0 1e140 0 1 40 1\n", dict(r=8, z=0, vr=1e140, vz=0, eps=1, N=40, S=1)),
    ("8 0 1e30 1e38 1 6 1\n", dict(r=8, z=0, vr=1e30, vz=1e38, eps=1, N=6, S=1)),
    ("1e-310 0 0 0 0.001 3 1\n", dict(r=1e-310, z=0, vr=0, vz=0, eps=0.001, N=3, S=1)),
    ("8 0.5 10 -20 1e-5 1000 7\n", dict(r=8, z=0.5, vr=10, vz=-20, eps=1e-5, N=1000, S=7)),
    # Only as text: octal N, more than 18 digits, a number split by its sign.
    ("8 0.5 10 -20 0.01 010 3\n", None),
    ("8.0000000000000000000001 0.5 10 -20 0.01 10 3\n", None),
    ("8 0.5 10-20 0.01 10 3\n", None),
    ("8 0.5 10 -20 0.01 10 3\x1a garbage\n", None),
]


def _fault_line(stderr: str) -> str:
    """The stop's first line: the first after the reader's warnings."""
    return next(line for line in stderr.splitlines() if not line.startswith("tarnwel: warning:"))


def _check_against(command_run, call):
    """call() gives an Orbit or raises as tarnwel stops; both leave the table's bytes."""
    if command_run.status == 3:
        with pytest.raises(tarnwel.ArithmeticFault) as caught:
            call()
        fault = caught.value
        assert isinstance(fault, FloatingPointError)
        assert fault.text == _fault_line(command_run.stderr)
        assert str(fault).startswith(fault.text)
        assert fault.orbit.table() == command_run.table
        assert fault.orbit.end in ("fault", "divide_error")
    else:
        assert command_run.status == 0, command_run.stderr
        orbit = call()
        assert orbit.end == "complete"
        assert orbit.table() == command_run.table


# The reader's warnings (octal N, S > N, ...) are not what these tests look at.
@pytest.mark.filterwarnings("ignore::tarnwel.InputWarning")
@pytest.mark.parametrize("record,keywords", CASES, ids=[c[0].strip() for c in CASES])
def test_table_is_the_command_lines(command, tmp_path, record, keywords):
    done = command(record)
    path = tmp_path / "case.in"
    path.write_text(record)
    _check_against(done, lambda: tarnwel.run(tarnwel.read_input(path)))
    if keywords is not None:
        _check_against(done, lambda: tarnwel.run(**keywords))


def test_columns_are_the_rows(command):
    """The arrays hold the rows' values: their decimals are the table's, exact is exact."""
    o = tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.01, N=10, S=3)
    assert list(o.i) == [0, 2, 5, 8]
    assert o.i.dtype.kind == "i"
    for name in ("t", "r", "z", "vr", "vz", "ar", "az"):
        assert getattr(o, name).dtype == np.float64
        assert len(getattr(o, name)) == 4
    rows = [line.split() for line in o.table().decode().splitlines()]
    for k, name in enumerate(("t", "r", "z", "vr", "vz", "ar", "az")):
        assert [f"{x:.3f}" for x in getattr(o, name)] == [row[k + 1] for row in rows]
    if o.exact is not None:
        assert o.exact.r.dtype == np.longdouble
        assert np.finfo(np.longdouble).nmant == 63
        assert (o.exact.r.astype(np.float64) == o.r).all()
        # The first row's velocity is after the half kick: vr + (eps/2) ar, in extended.
        eps = tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.01, N=1, S=1).input.eps
        assert o.exact.vr[0] == np.longdouble(10) + (eps / 2) * o.exact.ar[0]


def test_decimal_value_is_the_files(command):
    """eps=0.001 as a float is the 0.001 of a tarnwel.in, not the double nearest it."""
    o = tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=5, S=1)
    assert o.input.eps == np.longdouble("0.001")
    assert o.input.eps != np.longdouble(0.001)
    exact = tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=np.longdouble(0.001), N=5, S=1)
    assert exact.input.eps == np.longdouble(0.001)
    assert (exact.exact.r != o.exact.r).any()
