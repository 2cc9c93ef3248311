"""One run, one answer: the same orbits through tarnwel and tarnwel-plot --summary=json, and
through the module's run() and figures(), give the same end, the same rows, the same keys
and the same figures."""

import json
import os
import subprocess

import pytest

import tarnwel
from conftest import plot_binary

PLOT = plot_binary()

# The keys that name files, which the module's orbit has none of.
FILES = ("table", "input", "notes", "error")

# (record, model options, tarnwel's status, the module's end, the summary's run_end)
CASES = [
    ("8 0.5 10 -20 0.001 20000 20", {}, 0, "complete", "complete"),
    ("8 0 1000 0 0.001 2000 10", {}, 0, "complete", "complete"),  # unbound
    # In step 1, and in step 13408: every row beyond 1e150, which nothing measures.
    ("8 0.5 10 -20 0.001 1000 10", {"lz": 1e200}, 3, "fault", None),
    ("8 0 1e153 0 0.001 200000 10000", {}, 3, "fault", None),
    ("8 0 1e150 0 1 20000 1", {}, 3, "fault", "fault"),  # in step 13408, rows measured
    ("8 0.5 10 -20 0.001 100 0", {}, 3, "divide_error", "divide_error"),  # S = 0
    ("8 0.5 10 -20 0.001 0 1", {}, 0, "complete", None),  # N = 0: no row
    ("0 0.5 0 0 0.001 1000 100", {"lz": 0}, 0, "complete", "complete"),  # on the axis
    ("8 0.5 10 -20 0.001 20000 20", {"lz": 1200}, 0, "complete", "complete"),
    ("8 0.5 10 -20 0.001 20000 20", {"mass": 4e5}, 0, "complete", "complete"),
    ("8 0.5 10 -20 0.001 20000 20", {"a": 3}, 0, "complete", "complete"),
    ("8 0.5 10 -20 0.001 20000 20", {"h": 0.5}, 0, "complete", "complete"),
]


def options_of(model):
    return [text for k, v in model.items() for text in (f"--{k}", repr(v))]


def summary_of(folder, model):
    """tarnwel-plot's JSON summary of folder/orbit.out, its input orbit.in beside it."""
    done = subprocess.run([PLOT, "--summary=json", "--no-picture", *options_of(model),
                           "orbit.out"], cwd=folder, capture_output=True, text=True, timeout=120)
    (summary,) = json.loads(done.stdout)
    return summary


def module_orbit(record, model):
    r, z, vr, vz, eps, N, S = record.split()
    try:
        return tarnwel.run(r=r, z=z, vr=vr, vz=vz, eps=eps, N=int(N), S=int(S), **model)
    except tarnwel.ArithmeticFault as fault:
        return fault.orbit


def same_answer(figures, summary):
    assert set(figures) - {"steps", "fault"} == set(summary)
    for key, value in summary.items():
        if key not in FILES:
            assert figures[key] == value, key


@pytest.mark.parametrize("record,model,status,end,run_end", CASES,
                         ids=[f"{c[0]} {c[1]}" for c in CASES])
def test_every_face_gives_the_same_answer(tmp_path, record, model, status, end, run_end):
    (tmp_path / "orbit.in").write_text(record + "\n")
    done = subprocess.run([os.environ["TARNWEL_BINARY"], "-q", *options_of(model), "orbit.in"],
                          cwd=tmp_path, capture_output=True, timeout=120)
    assert done.returncode == status
    summary = summary_of(tmp_path, model)
    orbit = module_orbit(record, model)
    assert orbit.end == end
    assert orbit.table() == (tmp_path / "orbit.out").read_bytes()
    assert summary["run_end"] == run_end
    figures = orbit.figures()
    same_answer(figures, summary)
    assert (figures["error"] is None) == (summary["error"] is None)
    # A run that ends early is never called fine; an unbound orbit has no apocentre.
    if end != "complete":
        assert figures["advice"] in ("run_ended_early", None)
    if figures["bound"] == 0:
        assert figures["rap"] is None and figures["e"] is None and figures["Tr"] is None


def test_an_interrupted_orbit_is_not_fine(tmp_path):
    """The rows of an interrupt are a prefix of the run: both faces say its table ends early."""
    record = "8 0.5 10 -20 0.001 20000 20"
    whole = module_orbit(record, {})
    rows = whole.table().splitlines(keepends=True)[:300]
    (tmp_path / "orbit.in").write_text(record + "\n")
    (tmp_path / "orbit.out").write_bytes(b"".join(rows))
    summary = summary_of(tmp_path, {})
    assert summary["run_end"] == "table_ends_early" and summary["advice"] == "run_ended_early"
    prefix = module_orbit("8 0.5 10 -20 0.001 5981 20", {})  # the same 300 rows
    assert prefix.table() == b"".join(rows)


@pytest.mark.parametrize("keyword,value,words", [
    ("h", 0, "h needs a number greater than 0, not 0.0"),
    ("h", -1, "h needs a number greater than 0, not -1.0"),
    ("mass", -1, "mass needs a number of at least 0, not -1.0"),
    ("a", -3, "a needs a number of at least 0, not -3.0"),
    ("lz", float("nan"), "lz needs a finite number, not nan"),
    ("lz", float("inf"), "lz needs a finite number, not inf"),
])
def test_model_keywords_are_checked_as_the_options_are(keyword, value, words):
    with pytest.raises(ValueError) as caught:
        tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=10, S=1, **{keyword: value})
    assert str(caught.value) == words
