"""The rows' columns as the run wrote them: the exact values kept once, read-only, shared by
.exact and the table; float64 columns rounded as the x87 rounds; exact=False; the table
formatted when asked and streamed by write_table(), the command line's bytes each way."""

import io

import numpy as np
import pytest

import tarnwel

ORBIT = dict(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=100000, S=1)
NAMES = ("t", "r", "z", "vr", "vz", "ar", "az")


@pytest.fixture(scope="module")
def orbit():
    return tarnwel.run(**ORBIT)


def test_table_written_three_ways_is_the_command_lines(command, tmp_path, orbit):
    done = command("8 0.5 10 -20 0.001 100000 1\n")
    assert done.status == 0, done.stderr
    assert orbit.table() == done.table
    orbit.write_table(tmp_path / "orbit.out")
    assert (tmp_path / "orbit.out").read_bytes() == done.table
    into = io.BytesIO()
    orbit.write_table(into)
    assert into.getvalue() == done.table


def test_exact_columns_are_the_rows_memory(orbit):
    """.exact made twice is the same memory, owned by the rows, not a copy; it cannot be
    written (the table is made from it)."""
    a, b = orbit.exact, orbit.exact
    for name in NAMES:
        x, y = getattr(a, name), getattr(b, name)
        assert np.shares_memory(x, y) and not x.flags.owndata
        assert x.dtype == np.longdouble and len(x) == len(orbit)
        with pytest.raises(ValueError):
            x[0] = 1
    with pytest.raises(ValueError):
        orbit.r[0] = 1
    assert np.shares_memory(a.i, orbit.i)


@pytest.mark.parametrize("keywords", [
    dict(r=8, z=0, vr=1e152, vz=0, eps=1, N=134, S=1),  # up to 1e4900: beyond the double
    dict(r=1e-310, z=1e-320, vr=0, vz=0, eps=0.001, N=3, S=1, lz=0),  # subnormal doubles
    dict(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=2000, S=3),
])
def test_float64_columns_are_the_exact_values_rounded(keywords):
    o = tarnwel.run(**keywords)
    with np.errstate(over="ignore"):
        for name in NAMES:
            rounded = getattr(o.exact, name).astype(np.float64)  # the x87's own rounding
            assert getattr(o, name).tobytes() == rounded.tobytes(), name


@pytest.mark.parametrize("keywords", [
    dict(ORBIT, N=3000, S=7),
    dict(r=8, z=0, vr=1e152, vz=0, eps=1, N=200, S=1),  # a fault in step 135
])
def test_float64_only_run(keywords):
    """exact=False: the same float64 columns, the same end; what needs the exact values
    says so."""
    try:
        exact = tarnwel.run(**keywords)
    except tarnwel.ArithmeticFault as fault:
        exact = fault.orbit
    try:
        light = tarnwel.run(**keywords, exact=False)
    except tarnwel.ArithmeticFault as fault:
        light = fault.orbit
    assert (light.end, light.steps, len(light)) == (exact.end, exact.steps, len(exact))
    for name in NAMES + ("i",):
        assert getattr(light, name).tobytes() == getattr(exact, name).tobytes()
    assert light.exact is None
    for call in (light.table, lambda: light.write_table(io.BytesIO())):
        with pytest.raises(ValueError, match="exact=True"):
            call()


def test_rows_of_an_interrupted_or_faulted_run_are_trimmed():
    with pytest.raises(tarnwel.ArithmeticFault) as caught:
        tarnwel.run(r=8, z=0, vr=1e152, vz=0, eps=1, N=10**6, S=1)
    o = caught.value.orbit
    assert len(o) == 135 and len(o.exact.r) == 135 and list(o.i[-2:]) == [133, 134]
