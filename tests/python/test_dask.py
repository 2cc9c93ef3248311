"""The Dask example: its sweep on a LocalCluster of two worker processes gives the same
orbits, to the last bit, as run_many here."""

import sys
from pathlib import Path

import pytest

distributed = pytest.importorskip("distributed")

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "examples" / "python"))
import dask_sweep  # noqa: E402

import tarnwel  # noqa: E402


def test_sweep_on_a_local_cluster():
    ics = dask_sweep.initial_conditions(20)
    swept = dask_sweep.sweep(ics, workers=2, chunk=6)
    here = tarnwel.run_many(ics, eps=dask_sweep.EPS, N=dask_sweep.N, S=dask_sweep.S)
    assert len(swept) == len(here) == 20
    for a, b in zip(swept, here):
        assert a.table() == b.table()
        assert a.exact.vz.tobytes() == b.exact.vz.tobytes()
