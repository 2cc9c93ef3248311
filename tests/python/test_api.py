"""The module as a numpy user meets it: the velocities at the row's time and the energy per
row, the model's potential and force over arrays, the columns where dir() and a type checker
look, one orbit as four values, None for no fault, a repr that is a call, the CSV's names
for the ends, N and S asked for and why, NaN and infinite values warned of, and every name
documented with its units."""

import inspect
import pydoc
import typing
import warnings

import numpy as np
import pytest

import tarnwel

ORBIT = dict(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=20000, S=20)
COLUMNS = ("i", "t", "r", "z", "vr", "vz", "ar", "az", "vr_t", "vz_t", "E")
LD = np.longdouble


def _bits(values):
    """The 80 bits of each numpy.longdouble (numpy's own results leave their padding as it
    was)."""
    return np.frombuffer(values.tobytes(), np.uint8).reshape(-1, 16)[:, :10].tobytes()


@pytest.fixture(scope="module")
def orbit():
    return tarnwel.run(**ORBIT)


@pytest.mark.parametrize("model", [{}, dict(lz=500), dict(lz=0, mass=4e5, a=3, h=0.5)])
def test_velocities_at_t_and_energy(model):
    """vr_t = vr - (eps/2) ar and E = (vr_t^2 + vz_t^2)/2 + potential(r, z), in extended
    arithmetic from the exact values, rounded once."""
    o = tarnwel.run(**ORBIT, **model)
    x, half = o.exact, o.input.eps / LD(2)
    wr, wz = x.vr - half * x.ar, x.vz - half * x.az
    assert o.vr_t.tobytes() == wr.astype(np.float64).tobytes()
    assert o.vz_t.tobytes() == wz.astype(np.float64).tobytes()
    energy = (wr * wr + wz * wz) / LD(2) + tarnwel.potential(x.r, x.z, **model)
    assert o.E.tobytes() == energy.astype(np.float64).tobytes()
    for name, exact in (("vr_t", wr), ("vz_t", wz), ("E", energy)):
        assert getattr(x, name).dtype == np.longdouble
        assert _bits(getattr(x, name)) == _bits(exact), name
    # At the row's time the energy keeps to the leapfrog's error; with the half-step
    # velocities it swings twenty times as far.
    half_step = np.ptp((o.vr**2 + o.vz**2) / 2 + tarnwel.potential(o.r, o.z, **model))
    assert np.ptp(o.E) < half_step / 10


def test_energy_is_the_figures(orbit):
    if not tarnwel._tarnwel.has_figures:
        pytest.skip("no figures in this build")
    assert orbit.E[0] == pytest.approx(orbit.figures()["energy"], rel=1e-11)


@pytest.mark.parametrize("model", [{}, dict(lz=500), dict(lz=0), dict(mass=5e5, a=4, h=1)])
def test_accel_is_the_runs_field(model):
    """accel() at the rows' exact positions gives the rows' accelerations, bit for bit."""
    o = tarnwel.run(**ORBIT, **model)
    ar, az = tarnwel.accel(o.exact.r, o.exact.z, **model)
    assert ar.dtype == np.longdouble
    assert ar.tobytes() == o.exact.ar.tobytes() and az.tobytes() == o.exact.az.tobytes()


def test_field_over_arrays():
    r = np.linspace(1, 20, 12).reshape(3, 4)
    z = np.array([-1.0, 0.0, 0.5, 2.0])
    phi = tarnwel.potential(r, z)
    ar, az = tarnwel.accel(r, z)
    assert phi.shape == ar.shape == az.shape == (3, 4) and phi.dtype == np.float64
    for (j, k), value in np.ndenumerate(phi):
        one = tarnwel.potential(r[j, k], z[k])
        assert np.isscalar(one) and one == value
        assert tarnwel.accel(r[j, k], z[k]) == (ar[j, k], az[j, k])
    # The Miyamoto-Nagai potential with the centrifugal term, written out.
    s = np.sqrt(z**2 + 0.325**2)
    written = -387200 / np.sqrt(r**2 + (3.3 + s) ** 2) + 1760.0**2 / (2 * r**2)
    assert np.allclose(phi, written, rtol=1e-14)
    assert np.isinf(tarnwel.accel(0.0, 1.0)[0])  # r = 0 with a centrifugal term: no fault
    assert tarnwel.accel(0.0, 1.0, lz=0)[0] == 0
    with pytest.raises(ValueError, match="h needs a number greater than 0"):
        tarnwel.potential(8, 0, h=0)


def test_columns_are_listed_and_typed(orbit):
    names = dir(orbit)
    for name in COLUMNS:
        assert name in names
        assert isinstance(getattr(orbit, name), np.ndarray)
        hint = typing.get_type_hints(getattr(tarnwel.Orbit, name).fget)["return"]
        assert typing.get_origin(hint) is np.ndarray
    assert "exact" in names and "write_table" in names


@pytest.mark.parametrize("flat", [
    [8, 0.5, 10, -20], (8, 0.5, 10, -20), np.array([8, 0.5, 10, -20]),
    ["8", "0.5", "10", "-20"],
])
def test_one_orbit_as_four_values(orbit, flat):
    (o,) = tarnwel.run_many(flat, eps=0.001, N=20000, S=20)
    assert o.table() == orbit.table()


def test_a_mixture_of_rows_and_values_is_refused():
    with pytest.raises(ValueError, match="rows of 4 values"):
        tarnwel.run_many([[8, 0.5, 10, -20], 8], eps=0.001, N=10, S=1)


def test_no_fault_is_none(orbit):
    assert orbit.fault is None
    if tarnwel._tarnwel.has_figures:
        assert orbit.figures()["fault"] is None


@pytest.mark.parametrize("values", [
    dict(ORBIT),
    dict(r=8.25, z=-0.0004, vr=1e-5, vz=123456.789, eps=0.0625, N=-5, S=0),
    dict(r="1e300", z="-1e-4000", vr=float("nan"), vz=float("-inf"), eps=1e-3, N=1, S=1),
    dict(r=LD(1) / LD(3), z=LD("0.1"), vr=0, vz=-0.0, eps=LD(0.001), N=2**31 - 1, S=-2**31),
])
def test_repr_of_an_input_is_a_call_that_makes_it(values):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tarnwel.InputWarning)
        inp = tarnwel.Input(**values)
        again = eval(repr(inp), {"tarnwel": tarnwel, "numpy": np})  # noqa: S307
    assert isinstance(again, tarnwel.Input)
    assert again._record.state() == inp._record.state()
    assert repr(again) == repr(inp)
    if values is not ORBIT:
        return
    assert repr(inp) == "tarnwel.Input(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=20000, S=20)"


@pytest.mark.parametrize("values,end", [
    (ORBIT, "complete"),
    (dict(r=8, z=0, vr=1e150, vz=0, eps=1, N=20000, S=1), "fault"),
    (dict(ORBIT, S=0), "divide_error"),
])
def test_ends_are_named_as_in_the_csv(values, end):
    try:
        o = tarnwel.run(**values)
    except tarnwel.ArithmeticFault as fault:
        o = fault.orbit
    assert o.end == end
    if tarnwel._tarnwel.has_figures and o.figures()["run_end"] is not None:
        assert o.figures()["run_end"] == end


def test_n_and_s_are_asked_for_and_why():
    with pytest.raises(TypeError, match="N S missing"):
        tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.001)
    for call in (tarnwel.run, tarnwel.run_many):
        assert "N and S have no default" in inspect.getdoc(call)


@pytest.mark.parametrize("values,words", [
    (dict(r=float("nan")), ["r = +NAN: not a finite number"]),
    (dict(z=float("inf")), ["z = +INF: not a finite number"]),
    (dict(vr=float("-inf"), vz=-float("nan")),
     ["vr = -INF: not a finite number", "vz = -NAN: not a finite number"]),
    (dict(eps="+NAN"), ["eps = +NAN: not a finite number"]),
    (dict(r=LD("inf")), ["r = +INF: not a finite number"]),
])
def test_nan_and_infinite_values_warn(tmp_path, values, words):
    keywords = dict(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=10, S=1)
    keywords.update(values)
    with pytest.warns(tarnwel.InputWarning) as caught:
        try:
            tarnwel.run(**keywords)
        except tarnwel.ArithmeticFault:
            pass
    assert [str(w.message) for w in caught] == words


def test_nan_in_a_file_warns(tmp_path):
    path = tmp_path / "nan.in"
    path.write_text("+NAN 0.5 10 -20 0.001 10 1\n")
    with pytest.warns(tarnwel.InputWarning, match=r"nan\.in: r = \+NAN: not a finite number"):
        tarnwel.read_input(path)


def test_finite_values_do_not_warn():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        tarnwel.run(**dict(ORBIT, N=100))
        tarnwel.run(r=LD(8), z=0.5, vr=10, vz=-20, eps=LD(0.001), N=10, S=1)
        tarnwel.run_many([[8, 0.5, 10, -20]] * 2, eps=LD(0.001), N=10, S=1)


UNITS = ("kpc", "km/s", "Gyr", "(km/s)^2")


@pytest.mark.parametrize("name", COLUMNS[1:])
def test_every_column_says_its_unit(name):
    doc = inspect.getdoc(getattr(tarnwel.Orbit, name))
    assert any(unit in doc for unit in UNITS), doc


def test_help_names_everything_and_the_two_radii():
    text = pydoc.render_doc(tarnwel, renderer=pydoc.plaintext)
    for name in tarnwel.__all__ + list(COLUMNS) + ["write_table", "exact"]:
        assert name in text, name
    orbit_doc = inspect.getdoc(tarnwel.Orbit)
    assert "cylindrical radius" in orbit_doc and "spherical" in orbit_doc
    assert "spherical" in inspect.getdoc(tarnwel.Orbit.figures)
    assert "cylindrical" in inspect.getdoc(tarnwel.Orbit.r)
    for call in (tarnwel.potential, tarnwel.accel, tarnwel.run):
        doc = inspect.getdoc(call)
        assert "kpc" in doc and "cylindrical" in doc
