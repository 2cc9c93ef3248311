"""What a long-lived interpreter meets: every pickle protocol, a real address-space limit
under run() and run_many(), a thread count beyond any process's, and an input that never
ends. Each risky case runs in a fresh interpreter, so that a crash is a failure here."""

import pytest

import tarnwel
from conftest import fresh_python

PICKLED = {
    "orbit": "tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=2000, S=7)",
    "float64 orbit": "tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=2000, S=7, "
                     "exact=False)",
    "input": "tarnwel.Input(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=2000, S=7)",
    "fault": "fault_of(dict(r=8, z=0, vr=1e152, vz=0, eps=1, N=200, S=1))",
    "divide error": "fault_of(dict(r=8, z=0, vr=0, vz=0, eps=0.001, N=10, S=0))",
    "run_many list": "tarnwel.run_many([[8, 0.5, 10, -20], [0, 0, 0, 0], [8, 0, 1e157, 0]], "
                     "eps=0.001, N=300, S=3)",
}

PICKLE_SCRIPT = """
import pickle, tarnwel
def fault_of(values):
    try:
        tarnwel.run(**values)
    except tarnwel.ArithmeticFault as fault:
        return fault
def same(a, b):
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, tarnwel.ArithmeticFault):
        return (a.text, a.step, str(a)) == (b.text, b.step, str(b)) and same(a.orbit, b.orbit)
    if isinstance(a, tarnwel.Input):
        return a._record.state() == b._record.state() and repr(a) == repr(b)
    return (a.end, a.steps, a.model, a.i.tobytes(), a.r.tobytes(), a._rows.state()) == \\
        (b.end, b.steps, b.model, b.i.tobytes(), b.r.tobytes(), b._rows.state()) and \\
        same(a.input, b.input) and (a.fault is None) == (b.fault is None)
made = %s
for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
    assert same(pickle.loads(pickle.dumps(made, protocol=protocol)), made), protocol
print("ok")
"""


@pytest.mark.parametrize("kind", PICKLED)
def test_every_pickle_protocol(kind):
    done = fresh_python(PICKLE_SCRIPT % PICKLED[kind])
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["ok"]


# Under a real 1 GiB address-space limit: run_many of `count` orbits whose rows cannot all
# fit (2^31 - 1 steps, a row every step), each run to the end of its room.
MEMORY_SCRIPT = """
import resource, tarnwel
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
class Lines:
    count = 0
    def write(self, piece):
        self.count += piece.count(b"\\n")
ics = [[8, 0.5, 10, -20 + k] for k in range(%d)]
try:
    tarnwel.run_many(ics, eps=0.001, N=2**31 - 1, S=1, threads=len(ics))
    print("returned")
except MemoryError as error:
    print("MemoryError", len(error.orbits), str(error).startswith("the rows of"))
    for o in error.orbits:
        # The rows of every step said done, and no more.
        assert o.end == "out_of_memory" and len(o) == o.steps, (o.end, len(o), o.steps)
        assert o.i[-1] == len(o) - 1 and len(o) > 1000
        lines = Lines()  # the table streamed: it would not fit whole beside the rows
        o.write_table(lines)
        assert lines.count == len(o)
print(tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.01, N=10, S=3).end)
"""


@pytest.mark.parametrize("count", [1, 2, 4])
def test_run_many_beyond_memory_is_a_memory_error_with_its_orbits(count):
    done = fresh_python(MEMORY_SCRIPT % count)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["MemoryError", str(count), "True", "complete"]


def test_threads_beyond_a_process_are_a_value_error():
    with pytest.raises(ValueError, match=r"threads = 1099511627776 is more threads than"):
        tarnwel.run_many([[8, 0.5, 10, -20]], eps=0.001, N=10, S=1, threads=2**40)
    (o,) = tarnwel.run_many([[8, 0.5, 10, -20]], eps=0.001, N=10, S=1, threads=2**31 - 1)
    assert o.end == "complete"


@pytest.mark.parametrize("path,words", [
    ("/dev/zero", "read 0 of 7 values (r z vr vz eps N S); reading stopped at line 1, "
                  "column 1, at byte 0x00"),
    ("/dev/null", "read 0 of 7 values (r z vr vz eps N S); reading stopped at line 1, "
                  "column 1, at the end of the data"),
])
def test_an_endless_input_is_read_only_as_far_as_the_record(path, words):
    """Under a 512 MiB limit, as the command line reads it: a few pieces, then its error."""
    script = f"""
import resource, tarnwel
resource.setrlimit(resource.RLIMIT_AS, (1 << 29, 1 << 29))
try:
    tarnwel.read_input({path!r})
except ValueError as error:
    print(str(error).splitlines()[0])
"""
    done = fresh_python(script)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == f"{path}: {words}"


def test_a_large_input_file_is_read_as_far_as_its_record(tmp_path):
    path = tmp_path / "long.in"
    with open(path, "wb") as f:
        f.write(b"8 0.5 10 -20 0.001 100 7\n")
        f.write(b" " * (64 << 20))
    inp = tarnwel.read_input(path)
    assert (inp.N, inp.S) == (100, 7)
