"""The model's keywords: the defaults are tarnwel's own, bit for bit; other values give
the force of the Miyamoto-Nagai potential and the centrifugal term, evaluated here on its
own; lz = 0 has no centrifugal term and no division by r."""

import numpy as np
import pytest

import tarnwel

ORBIT = dict(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=500, S=7)


def test_defaults_are_the_programs():
    plain = tarnwel.run(**ORBIT)
    named = tarnwel.run(**ORBIT, lz=1760, mass=387200, a=3.3, h=0.325)
    assert named.table() == plain.table()
    assert named.exact.az.tobytes() == plain.exact.az.tobytes()


def _force(r, z, lz, mass, a, h):
    """ar, az at (r, z), from the potential's derivatives written out (longdouble)."""
    ld = np.longdouble
    r, z = ld(r), ld(z)
    s = np.sqrt(z * z + ld(h) * ld(h))
    d = np.sqrt(r * r + (ld(a) + s) ** 2)
    ar = -ld(mass) * r / d**3 + ld(lz) * ld(lz) / r**3
    az = -ld(mass) * z * (ld(a) + s) / (s * d**3)
    return ar, az


@pytest.mark.parametrize("model", [
    dict(lz=500, mass=387200, a=3.3, h=0.325),
    dict(lz=0, mass=1e5, a=2.5, h=0.3),
    dict(lz=1760, mass=5e5, a=4, h=1),
    dict(lz=-1200.5, mass=387200, a=0.1, h=0.01),
])
@pytest.mark.parametrize("r,z", [(8, 0.5), (3, -2), (15, 0)])
def test_force_of_the_model(model, r, z):
    o = tarnwel.run(r=r, z=z, vr=0, vz=0, eps=0.001, N=1, S=1, **model)
    ar, az = _force(r, z, **model)
    assert np.isclose(o.exact.ar[0], ar, rtol=1e-15, atol=0)
    assert np.isclose(o.exact.az[0], az, rtol=1e-15, atol=1e-300)


@pytest.mark.parametrize("model", [
    dict(lz=500), dict(lz=0), dict(mass=4e5, a=3, h=0.3), dict(lz=-1760.25, h=1e-3),
])
def test_model_is_the_command_lines(command, model):
    """run(..., lz=...) against tarnwel --lz ...: the same table."""
    record = "8 0.5 10 -20 0.001 3000 7\n"
    done = command(record, [text for k, v in model.items() for text in (f"--{k}", repr(v))])
    assert done.status == 0, done.stderr
    o = tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=3000, S=7, **model)
    assert o.table() == done.table


def test_no_centrifugal_term_crosses_the_axis():
    o = tarnwel.run(r=0, z=0.5, vr=0, vz=0, eps=0.001, N=100, S=10, lz=0)
    assert o.end == "complete" and (o.ar == 0).all()
    with pytest.raises(tarnwel.ArithmeticFault, match="Divide by 0"):
        tarnwel.run(r=0, z=0.5, vr=0, vz=0, eps=0.001, N=100, S=10)


def test_model_in_run_many():
    ics = [[8, 0.5, 10, -20], [5, 0, 0, 30]]
    many = tarnwel.run_many(ics, eps=0.001, N=300, S=3, lz=900, h=0.5, threads=2)
    for o, ic in zip(many, ics):
        solo = tarnwel.run(r=ic[0], z=ic[1], vr=ic[2], vz=ic[3], eps=0.001, N=300, S=3, lz=900,
                           h=0.5)
        assert o.table() == solo.table()
    assert many[0].table() != tarnwel.run_many(ics, eps=0.001, N=300, S=3)[0].table()


def test_bad_model_values():
    with pytest.raises(TypeError):
        tarnwel.run(**ORBIT, lz="500")
