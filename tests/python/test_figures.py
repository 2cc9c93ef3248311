"""Orbit.figures() against tarnwel-plot's summary of the same orbit's table beside its
input (the same re-integration): the same figures to the summary's 12 digits."""

import json
import math
import os
import subprocess

import pytest

import tarnwel
from conftest import plot_binary

PLOT = plot_binary()

ORBITS = [  # the values, and a model other than the default
    (dict(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=20000, S=20), {}),
    (dict(r=8.5, z=0, vr=-30, vz=60, eps=0.0005, N=30000, S=7), {}),
    (dict(r=6, z=1.5, vr=80, vz=0, eps=0.002, N=8000, S=1), {}),
    (dict(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=20000, S=20), dict(lz=1200, mass=4e5, h=0.5)),
    # the drift is fitted up to the last row's step, whatever the steps after it
    (dict(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=20001, S=20), {}),
    (dict(r=8, z=0.5, vr=10, vz=-20, eps=0.01, N=2000, S=2), {}),
    (dict(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=20000, S=20), dict(lz=500)),
]
SAME = ("rperi", "rap", "e", "Rmin", "Rmax", "zmax", "Tr", "Tz", "Omega_r", "Omega_z",
        "Omega_phi", "Omega_z_over_Omega_r", "freq_drift", "energy", "Lz", "dE_max", "dE_max_t",
        "dE_drift")


@pytest.mark.parametrize("values,model", ORBITS, ids=lambda v: ",".join(map(str, v.values())))
def test_figures_are_tarnwel_plots(tmp_path, values, model):
    o = tarnwel.run(**values, **model)
    (tmp_path / "orbit.in").write_text(" ".join(str(values[k]) for k in
                                                ("r", "z", "vr", "vz", "eps", "N", "S")) + "\n")
    (tmp_path / "orbit.out").write_bytes(o.table())
    options = [text for k, v in model.items() for text in (f"--{k}", str(v))]
    done = subprocess.run([PLOT, "--summary=json", "--no-picture", *options, "orbit.out"],
                          cwd=tmp_path,
                          capture_output=True, text=True, timeout=60, check=True)
    (summary,) = json.loads(done.stdout)
    assert summary["source"] == "reintegration"
    figures = o.figures()
    for key in SAME:
        if summary[key] is None:  # not defined
            assert figures[key] is None, key
        else:
            assert math.isclose(figures[key], summary[key], rel_tol=1e-11), key
    for key in ("pericentres", "z_crossings", "advice"):
        assert figures[key] == summary[key], key
    assert figures["regular"] == summary["regular"]
    # No two names differ only in case (spreadsheets and SQL imports ignore it).
    assert len({key.lower() for key in figures}) == len(figures)
    assert figures["steps"] == values["N"] and figures["fault"] is None


def test_figures_of_a_fault():
    with pytest.raises(tarnwel.ArithmeticFault) as caught:
        tarnwel.run(r=8, z=0, vr=1e152, vz=0, eps=1, N=200, S=1)
    assert caught.value.orbit.figures()["fault"] == "Floating point error: Overflow."
