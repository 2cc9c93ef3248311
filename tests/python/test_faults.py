"""Faults as exceptions: the ArithmeticFault and its rows, the reader's errors as ValueError,
and nothing left behind in the interpreter (the SIGFPE handler, the x87's masks)."""

import ctypes
import pickle
import signal
import subprocess
import sys

import pytest

import tarnwel

FLUNG = dict(r=8, z=0, vr=1e152, vz=0, eps=1, N=200, S=1)  # overflows in step 135


def test_fault_holds_the_rows_before_it():
    with pytest.raises(tarnwel.ArithmeticFault) as caught:
        tarnwel.run(**FLUNG)
    fault = caught.value
    assert fault.text == "Floating point error: Overflow."
    assert fault.step == 135
    assert str(fault) == "Floating point error: Overflow. (in step 135 of 200)"
    # Every row up to the step that faulted: with S = 1, indices 0 .. step - 1.
    assert list(fault.orbit.i) == list(range(fault.step))
    assert fault.orbit.steps == fault.step - 1
    assert fault.orbit.fault is not None and fault.orbit.fault.step == fault.step
    assert len(fault.orbit.table().splitlines()) == fault.step


@pytest.mark.parametrize("keywords,text,step", [
    (dict(r=0, z=0, vr=0, vz=0, eps=0.001, N=10, S=1), "Floating point error: Divide by 0.", 0),
    (dict(r=8, z=float("inf"), vr=0, vz=0, eps=0.001, N=5, S=1), "Floating point error: Domain.",
     0),
    (dict(r=8, z=0, vr=0, vz=0, eps=0.001, N=10, S=0), "Divide error", 2),
    (dict(r="2e4932", z=0, vr=0, vz=0, eps=0.001, N=10, S=1), "Floating point error: Overflow.",
     None),
])
def test_fault_texts(keywords, text, step):
    with pytest.raises(FloatingPointError) as caught:
        tarnwel.run(**keywords)
    assert isinstance(caught.value, tarnwel.ArithmeticFault)
    assert (caught.value.text, caught.value.step) == (text, step)


def test_fault_pickles_with_its_rows():
    with pytest.raises(tarnwel.ArithmeticFault) as caught:
        tarnwel.run(**FLUNG)
    copy = pickle.loads(pickle.dumps(caught.value))
    assert (copy.text, copy.step) == (caught.value.text, caught.value.step)
    assert copy.orbit.table() == caught.value.orbit.table()


@pytest.mark.parametrize("text,words", [
    (b"8,0 0 0 0.001 10 1\n", ["read 1 of 7 values", "at ','", "hint:"]),
    (b"8 0 0 0 0.001\n", ["read 5 of 7 values"]),
    (b"", ["read 0 of 7 values"]),
])
def test_bad_record_is_a_value_error(tmp_path, text, words):
    path = tmp_path / "bad.in"
    path.write_bytes(text)
    with pytest.raises(ValueError) as caught:
        tarnwel.read_input(path)
    message = str(caught.value)
    assert message.startswith(f"{path}: ")
    for word in words:
        assert word in message


def test_missing_file_is_an_os_error(tmp_path):
    with pytest.raises(FileNotFoundError):
        tarnwel.read_input(tmp_path / "none.in")


def test_reader_warnings(tmp_path):
    path = tmp_path / "octal.in"
    path.write_text("8 0.5 10 -20 0.01 010 3\n")
    with pytest.warns(tarnwel.InputWarning, match="octal"):
        inp = tarnwel.read_input(path)
    assert inp.N == 8 and inp.warnings


def test_keyword_runs_warn_as_the_reader_does(tmp_path):
    path = tmp_path / "still.in"
    path.write_text("8 0.5 10 -20 0 20 200\n")
    with pytest.warns(tarnwel.InputWarning) as read:
        inp = tarnwel.read_input(path)
    assert len(inp.warnings) == 2  # eps = 0, S > N
    expected = [str(w.message) for w in read]
    with pytest.warns(tarnwel.InputWarning) as ran:
        tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0, N=20, S=200)
    assert [f"{path}: {w.message}" for w in ran] == expected
    with pytest.warns(tarnwel.InputWarning) as many:
        tarnwel.run_many([[8, 0.5, 10, -20], [7, 0, 0, 0]], eps=0, N=20, S=200)
    assert [f"{path}: {w.message}" for w in many] == expected  # each once


@pytest.mark.parametrize("keywords,error", [
    (dict(r="8,0"), ValueError),
    (dict(r="1.5-2"), ValueError),
    (dict(N=2**31), ValueError),
    (dict(S=-(2**31) - 1), ValueError),
    (dict(N=1.5), TypeError),
    (dict(r=True), TypeError),
    (dict(r=[8]), TypeError),
])
def test_bad_values(keywords, error):
    values = dict(r=8, z=0.5, vr=10, vz=-20, eps=0.01, N=10, S=3)
    values.update(keywords)
    with pytest.raises(error):
        tarnwel.run(**values)


def test_missing_or_doubled_values(tmp_path):
    with pytest.raises(TypeError, match="eps N S"):
        tarnwel.run(r=8, z=0, vr=0, vz=0)
    path = tmp_path / "orbit.in"
    path.write_text("8 0.5 10 -20 0.01 10 3\n")
    with pytest.raises(TypeError, match="not both"):
        tarnwel.run(tarnwel.read_input(path), N=20)
    with pytest.raises(TypeError):
        tarnwel.run("orbit.in")


def _sigfpe_handler():
    """The address of the process's SIGFPE handler, from the C library."""
    libc = ctypes.CDLL(None, use_errno=True)
    old = ctypes.create_string_buffer(256)
    assert libc.sigaction(signal.SIGFPE, None, old) == 0
    return old.raw[:8]


def test_no_handler_left_behind():
    before = _sigfpe_handler()
    for keywords in (FLUNG, dict(r=0, z=0, vr=0, vz=0, eps=0.001, N=10, S=1)):
        with pytest.raises(tarnwel.ArithmeticFault):
            tarnwel.run(**keywords)
        assert _sigfpe_handler() == before
    tarnwel.run_many([[0, 0, 0, 0], [8, 0, 0, 0]] * 8, eps=0.001, N=100, S=10, threads=4)
    assert _sigfpe_handler() == before


def test_faults_masked_again_in_a_fresh_interpreter():
    """After faults on the calling thread and on run_many's, the interpreter's own
    extended arithmetic divides by zero quietly, as numpy expects."""
    script = """
import numpy as np, tarnwel
for _ in range(3):
    try:
        tarnwel.run(r=0, z=0, vr=0, vz=0, eps=0.001, N=10, S=1)
    except tarnwel.ArithmeticFault:
        pass
tarnwel.run_many([[0, 0, 0, 0], [8, 1e160, 0, 0]], eps=0.001, N=10, S=1, threads=2)
with np.errstate(all="ignore"):
    x = np.longdouble(1) / np.longdouble(0)
    y = np.float64(1e308) * np.float64(10)
print(x, y)
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=60, check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["inf", "inf"]


def test_rows_beyond_memory_are_a_memory_error():
    """Under a real address-space limit, a run whose rows outgrow it ends as MemoryError
    with the rows that fitted; the interpreter goes on."""
    script = """
import resource, tarnwel
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
try:
    tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=2**31 - 1, S=1)
except MemoryError as error:
    o = error.orbit
    assert o.end == "out_of_memory" and len(o) == o.steps
    assert list(o.i[-2:]) == [len(o) - 2, len(o) - 1]
    print(len(o) > 1000)
print(tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.01, N=10, S=3).end)
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=120, check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["True", "complete"]
