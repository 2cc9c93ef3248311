"""The orbit of a star in the meridional plane of the Galaxy, as tarnwel integrates it.

tarnwel integrates one star's orbit in (r, z) under a Miyamoto-Nagai model of the Galaxy
with a centrifugal term, by a leapfrog scheme in x87 80-bit extended precision. This
module runs the same code as the command line: the same input gives the same rows, to the
last bit, and ``Orbit.table()`` gives the bytes that ``tarnwel`` writes to its table.

>>> import tarnwel
>>> o = tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=20000, S=20)
>>> o.t, o.r, o.z, o.vr, o.vz, o.ar, o.az, o.i      # numpy arrays, one entry per row
>>> o.exact.r                                       # numpy.longdouble: the exact values
>>> o.table()                                       # bytes, as tarnwel.out
>>> o = tarnwel.run(tarnwel.read_input("tarnwel.in"))
>>> many = tarnwel.run_many([[8, 0.5, 10, -20], [8, 0, 0, 0]], eps=0.001, N=20000, S=20)

A fault raises ArithmeticFault (a FloatingPointError) holding the rows before it; a record
that cannot be read raises ValueError with the reader's message; Ctrl-C stops a run within
a fraction of a second, and the KeyboardInterrupt holds the rows so far in its ``orbit``
(``orbits`` for run_many) attribute.
"""

from __future__ import annotations

import math
import numbers
import os
import re
import warnings
from typing import Any, Dict, Iterable, List, Optional, Sequence, Union

import numpy as np

from . import _tarnwel

__all__ = [
    "ArithmeticFault",
    "Columns",
    "Input",
    "InputWarning",
    "Orbit",
    "read_input",
    "run",
    "run_many",
]

__version__: str = _tarnwel.__version__

# The values of the model when no keyword names others: tarnwel's own.
DEFAULT_LZ: float = _tarnwel.DEFAULT_LZ
DEFAULT_MASS: float = _tarnwel.DEFAULT_MASS
DEFAULT_A: float = _tarnwel.DEFAULT_A
DEFAULT_H: float = _tarnwel.DEFAULT_H

_DEFAULT_MODEL = (DEFAULT_LZ, DEFAULT_MASS, DEFAULT_A, DEFAULT_H)
_FIELDS = ("r", "z", "vr", "vz", "eps")
_COLUMNS = ("t", "r", "z", "vr", "vz", "ar", "az")
_INT32 = (-(2**31), 2**31 - 1)
# One real as tarnwel reads it: a sign, digits with at most one point, an exponent; or a
# signed INF or NAN.
_REAL_TEXT = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d*)?|[+-](INF|NAN)")

Real = Union[float, int, str, np.floating]


class ArithmeticFault(FloatingPointError):
    """A run stopped by an arithmetic fault, or by the divide error of S = 0.

    str() of it is tarnwel's message ("Floating point error: Overflow.", "Floating point
    error: Divide by 0.", "Floating point error: Domain." or "Divide error") followed by
    where it happened. Attributes:

    text:  tarnwel's message alone.
    step:  the step whose arithmetic faulted (0: at the start, before step 1; None: while
           the input was read).
    orbit: the Orbit of the rows written before the fault, the rows tarnwel's table keeps.
    """

    def __init__(self, text: str, step: Optional[int], orbit: "Orbit") -> None:
        if step is None:
            where = "while reading the input"
        elif step == 0:
            where = "at the start, before step 1"
        else:
            where = f"in step {step} of {orbit.input.N}"
        super().__init__(f"{text} ({where})")
        self.text = text
        self.step = step
        self.orbit = orbit

    def __reduce__(self) -> Any:
        return (ArithmeticFault, (self.text, self.step, self.orbit))


class InputWarning(UserWarning):
    """A record that runs but is very likely not what was meant (N in octal, S > N, ...)."""


class Input:
    """The seven values of a run: r, z, vr, vz, eps (numpy.longdouble, exact), N and S.

    Made by read_input() from a file, or by run() from its keywords. ``warnings`` holds the
    reader's warnings for a record read from a file.
    """

    def __init__(self, record: Any, name: str, warnings_: Sequence[str] = ()) -> None:
        self._record = record
        self.name = name
        self.warnings = list(warnings_)

    def __getattr__(self, field: str) -> Any:
        if field in _FIELDS:
            return self._record.get(field)
        if field in ("N", "S"):
            return getattr(self._record, field)
        raise AttributeError(field)

    def __repr__(self) -> str:
        values = " ".join(str(getattr(self, f)) for f in _FIELDS + ("N", "S"))
        return f"tarnwel.Input({values})"


class Columns:
    """The rows' columns as numpy arrays: t, r, z, vr, vz, ar, az, and i, the row's index."""

    def __init__(self, i: np.ndarray, values: Sequence[np.ndarray]) -> None:
        self.i = i
        for name, column in zip(_COLUMNS, values):
            setattr(self, name, column)

    def __repr__(self) -> str:
        return f"tarnwel.Columns({len(self.i)} rows)"


class Orbit:
    """The rows of one run, as tarnwel writes them into its table.

    Row k holds, for the index i[k] (the number of steps done before it), the time t, the
    position r and z at t, the velocity vr and vz at t + eps/2 (the leapfrog's velocities
    lead the positions by half a step), and the accelerations ar and az at t.

    t r z vr vz ar az: numpy float64 arrays (the exact values rounded to nearest);
    i:                 numpy int64 array of the rows' indices;
    exact:             the same columns as numpy.longdouble arrays, bit for bit the run's
                       x87 values (None where the platform has no such type);
    input:             the Input of the run; model: its lz, mass, a, h;
    end:               "completed", "fault", "divide error", "interrupted" or "out of
                       memory" (the rows no longer fitted: a MemoryError from run());
    steps:             the number of steps done;
    fault:             the ArithmeticFault that ended it, or None.
    """

    def __init__(self, rows: Any, inp: Input, model: Sequence[float] = ()) -> None:
        self._rows = rows
        self.input = inp
        self.model = tuple(model) or _DEFAULT_MODEL
        self.end: str = rows.end
        step = rows.step
        cut = self.end in ("interrupted", "out of memory")
        self.steps: int = step if cut else max(step - 1, 0)
        if self.end == "completed":
            self.steps = max(inp.N, 0)
        self._exact: Optional[Columns] = None
        self._complete()

    def _complete(self) -> None:
        """The fault and the columns, made from the rows (again, after unpickling)."""
        self.fault: Optional[ArithmeticFault] = None
        if self.end in ("fault", "divide error"):
            self.fault = ArithmeticFault(self._rows.end_text, self._rows.step, self)
        columns = self._rows.columns()
        self._columns = Columns(columns[0], columns[1:])

    def __getstate__(self) -> Any:
        return {"_rows": self._rows, "input": self.input, "end": self.end, "steps": self.steps,
                "model": self.model}

    def __setstate__(self, state: Any) -> None:
        self.__dict__.update(state)
        self._exact = None
        self._complete()

    def __getattr__(self, name: str) -> Any:
        if name in _COLUMNS or name == "i":
            return getattr(self._columns, name)
        raise AttributeError(name)

    @property
    def exact(self) -> Optional[Columns]:
        """The columns as numpy.longdouble arrays (x87 80-bit values), or None."""
        if self._exact is None and _tarnwel.has_extended:
            self._exact = Columns(self._columns.i, self._rows.exact_columns())
        return self._exact

    def __len__(self) -> int:
        return len(self._rows)

    def table(self) -> bytes:
        """The rows as tarnwel writes them to its table: fixed width, CR LF line ends."""
        return self._rows.table()

    def figures(self) -> Dict[str, Any]:
        """The figures tarnwel-plot gives for this orbit: its summary of the orbit's table
        with the input beside it, from the same code, so that every value is the one of
        tarnwel-plot --summary=csv for the same rows. The keys are the summary's columns
        (see tarnwel-plot(1)); among them:

        bound:        whether E < 0; for an unbound orbit rap, e and Tr are None;
        rperi, rap:   the least and largest spherical radius sqrt(r^2 + z^2) (kpc);
        e:            (rap - rperi) / (rap + rperi);
        Rmin, Rmax:   the least and largest cylindrical radius r; zmax: the largest |z|;
        Tr, Tz:       the radial and vertical periods (None where fewer than two are seen);
        E, Lz:        the energy per unit mass at t = 0 (with the centrifugal term) and the
                      angular momentum;
        dE_max:       the largest relative energy error (E - E(0)) / |E(0)| over the steps
                      (signed), dE_max_t its time, dE_drift its drift over the run;
        run_end:      how the run ends after the rows: "complete", "table_ends_early" (the
                      orbit was interrupted), "fault", "divide_error";
        advice:       the word on the step for that error; never "fine" for a run that
                      ended early ("run_ended_early");
        source:       "reintegration": the figures come from every step's exact state, the
                      run integrated again up to the step of the last row.

        Figures that are not defined are None; table and input are None (this orbit has no
        files). Two keys more: steps, the steps done, and fault, the text of the stop that
        ended the run early (None for a complete run).

        Available in a build with tarnwel-plot's figures (x86-64).
        """
        return _tarnwel.figures(self._rows, self.input._record, *self.model)

    def __repr__(self) -> str:
        return f"tarnwel.Orbit({len(self)} rows, {self.steps} steps, {self.end})"


def _value_text(name: str, value: Any) -> str:
    """The text of a value as a tarnwel.in would hold it; "0" for an exact longdouble."""
    if isinstance(value, np.longdouble):
        return "0"
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        x = float(value)
        sign = "-" if math.copysign(1.0, x) < 0 else "+"
        if math.isnan(x):
            return sign + "NAN"
        if math.isinf(x):
            return sign + "INF"
        return repr(x)
    if isinstance(value, str):
        if not _REAL_TEXT.fullmatch(value):
            raise ValueError(f"{name} = {value!r} is not one number as tarnwel reads it")
        return value
    raise TypeError(f"{name} must be a number or its text, not {type(value).__name__}")


def _count(name: str, value: Any) -> int:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not _INT32[0] <= int(value) <= _INT32[1]:
        raise ValueError(f"{name} = {int(value)} does not fit in a 32-bit long")
    return int(value)


def _read_text(text: bytes, name: str) -> Input:
    record, complete, message, fault, notes = _tarnwel.read_text(text)
    inp = Input(record, name, notes)
    if fault:
        raise ArithmeticFault(fault, None, _empty_orbit(inp))
    if not complete:
        raise ValueError(f"{name}: {message}")
    return inp


def _empty_orbit(inp: Input) -> Orbit:
    rec = _tarnwel.Record()
    rec.N = 0
    rows, _ = _tarnwel.run(rec, _tarnwel.Model(*_DEFAULT_MODEL))
    return Orbit(rows, inp)


def _input_of(values: Sequence[Any], N: Any, S: Any) -> Input:
    texts = [_value_text(f, v) for f, v in zip(_FIELDS, values)]
    text = " ".join(texts + [str(_count("N", N)), str(_count("S", S))]) + "\n"
    inp = _read_text(text.encode(), "<arguments>")
    for field, value in zip(_FIELDS, values):
        if isinstance(value, np.longdouble):
            inp._record.set(field, value)
    return inp


def _model(lz: Real, mass: Real, a: Real, h: Real) -> Any:
    """The model's values, each a double as tarnwel's --lz, --mass, --a and --h take it."""
    values = []
    for name, value in (("lz", lz), ("mass", mass), ("a", a), ("h", h)):
        if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
            raise TypeError(f"{name} must be a number, not {type(value).__name__}")
        values.append(float(value))
    _tarnwel.Model(*values)  # ValueError for a value tarnwel's option refuses, in its words
    return tuple(values)


def read_input(path: Union[str, "os.PathLike[str]"]) -> Input:
    """Reads the seven values r z vr vz eps N S from a file as tarnwel reads tarnwel.in.

    Raises ValueError with the reader's message when fewer than seven values can be read
    (e.g. "orbit.in: read 1 of 7 values (r z vr vz eps N S); reading stopped at line 1,
    column 2, at ','"), OSError when the file cannot be read, and ArithmeticFault when a
    value overflows the extended range (2e4932). The reader's warnings (N written in octal,
    S > N, ...) are issued as InputWarning and kept in the Input's ``warnings``.
    """
    name = os.fspath(path)
    with open(name, "rb") as f:
        text = f.read()
    inp = _read_text(text, name)
    for note in inp.warnings:
        warnings.warn(f"{name}: {note}", InputWarning, stacklevel=2)
    return inp


def _warn_of(inputs: Sequence[Input]) -> None:
    """The warnings of records made from keywords, each once, as tarnwel gives them."""
    seen: List[str] = []
    for inp in inputs:
        for note in inp.warnings:
            if note not in seen:
                seen.append(note)
                warnings.warn(note, InputWarning, stacklevel=3)


def _where_stopped(raised: BaseException, text: str) -> None:
    """Says where a run stopped in a KeyboardInterrupt that says nothing itself."""
    if isinstance(raised, KeyboardInterrupt) and not raised.args:
        raised.args = (text,)


def _finish(rows: Any, raised: Optional[BaseException], inp: Input,
            model: Sequence[float]) -> Orbit:
    orbit = Orbit(rows, inp, model)
    if raised is not None:
        setattr(raised, "orbit", orbit)
        _where_stopped(raised, f"interrupted after step {orbit.steps} of {inp.N}")
        raise raised
    return orbit


def run(input: Optional[Input] = None, *, r: Optional[Real] = None, z: Optional[Real] = None,
        vr: Optional[Real] = None, vz: Optional[Real] = None, eps: Optional[Real] = None,
        N: Optional[int] = None, S: Optional[int] = None, lz: Real = DEFAULT_LZ,
        mass: Real = DEFAULT_MASS, a: Real = DEFAULT_A, h: Real = DEFAULT_H) -> Orbit:
    """Integrates one orbit, as tarnwel does for the same seven values; returns an Orbit.

    run(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=20000, S=20), or run(read_input(path)).

    r, z:    the star's position at t = 0: the cylindrical radius and the height above the
             galactic plane;
    vr, vz:  its velocity at t = 0;
    eps:     the time step;
    N:       the number of steps (a 32-bit int; N <= 0 runs none);
    S:       a row every S steps: the rows of the indices 0, S-1, 2S-1, ... while below N
             (S < 0 acts as |S|; S = 0 with N >= 2 is the divide error at step 2);
    lz, mass, a, h: the model, as tarnwel's --lz, --mass, --a and --h take it (each a
             double): the angular momentum about the axis (the centrifugal term is
             lz**2 / r**3 with lz**2 in extended precision; lz = 0: none, and r = 0 is
             then no fault), and the Miyamoto-Nagai potential
             -mass / sqrt(r**2 + (a + sqrt(z**2 + h**2))**2), mass being G M; the defaults
             are tarnwel's (1760, 387200, 3.3, 0.325).

    Units: tarnwel states none. Its model's constants (mass 387200, a = 3.3, h = 0.325,
    lz = 1760) read naturally as kpc for r and z, km/s for the velocities and G M in
    kpc (km/s)^2, so that r = 8 is about the Sun's distance from the centre (the
    model's circular speed there is 191 km/s, not the Sun's 220 km/s, and a star at rest
    at r = 8 swings out between r = 8 and 12.4 under the centrifugal term); the time unit
    is then
    1 kpc / (km/s) = 0.978 Gyr (eps = 0.001 is about a million years) and the
    accelerations are in (km/s)^2 / kpc.

    Values: a float is taken as the decimal it prints as (repr) and read as tarnwel reads
    tarnwel.in, so that eps=0.001 is the 0.001 of a tarnwel.in, not the nearest double;
    an int as its digits; a str as the text of one number ("0.001", "2e4932", "+INF"); a
    numpy.longdouble as its exact value.

    The velocities: the first row shows the velocity after the leapfrog's first half kick,
    vr + (eps/2) ar, not the one given; in every row vr and vz belong to t + eps/2 while t,
    r, z, ar and az belong to t. The state after the last step is not in the rows.

    Raises ArithmeticFault on an arithmetic fault (its ``orbit`` holds the rows before it)
    and ValueError for values that cannot be read. Ctrl-C raises KeyboardInterrupt within a
    fraction of a second, with the rows so far in its ``orbit`` attribute.
    """
    model = _model(lz, mass, a, h)
    if input is None:
        missing = [k for k, v in zip(_FIELDS + ("N", "S"), (r, z, vr, vz, eps, N, S))
                   if v is None]
        if missing:
            raise TypeError(f"run() needs an Input or all seven values: {' '.join(missing)} "
                            "missing")
        input = _input_of((r, z, vr, vz, eps), N, S)
        _warn_of([input])
    elif not isinstance(input, Input):
        raise TypeError("run() takes an Input (read_input(path)) or the seven values by name")
    elif any(v is not None for v in (r, z, vr, vz, eps, N, S)):
        raise TypeError("run() takes an Input or the seven values, not both")
    rows, raised = _tarnwel.run(input._record, _tarnwel.Model(*model))
    orbit = _finish(rows, raised, input, model)
    if orbit.fault is not None:
        raise orbit.fault
    _check_memory(orbit)
    return orbit


def _check_memory(orbit: Orbit) -> None:
    if orbit.end == "out of memory":
        error = MemoryError(f"the rows of the run do not fit in memory after step "
                            f"{orbit.steps}")
        setattr(error, "orbit", orbit)
        raise error


def _threads(threads: Optional[int]) -> int:
    if threads is None:
        try:
            return len(os.sched_getaffinity(0))
        except AttributeError:  # not on Linux
            return os.cpu_count() or 1
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or threads < 1:
        raise ValueError(f"threads must be a positive int or None, not {threads!r}")
    return int(threads)


def run_many(initial_conditions: Union[np.ndarray, Iterable[Sequence[Real]]], eps: Real,
             N: int, S: int, threads: Optional[int] = None, *, lz: Real = DEFAULT_LZ,
             mass: Real = DEFAULT_MASS, a: Real = DEFAULT_A, h: Real = DEFAULT_H
             ) -> List[Orbit]:
    """Integrates many orbits with the same eps, N and S on several threads.

    initial_conditions: an (n, 4) array or sequence of rows r, z, vr, vz (each value as in
    run()); returns a list of n Orbits, in order, each the same, bit for bit, as run() gives
    for its row, whatever the number of threads. threads: how many (default: the cores this
    process may use). The GIL is released while the orbits run.

    A fault ends only its own orbit: that Orbit's ``end`` is "fault" (or "divide error") and
    its ``fault`` holds the ArithmeticFault, which is not raised. Ctrl-C raises
    KeyboardInterrupt within a fraction of a second; its ``orbits`` attribute holds the list,
    with the orbits that were running cut short ("interrupted") and those not started empty.
    """
    model = _model(lz, mass, a, h)
    if isinstance(initial_conditions, np.ndarray):
        ics = initial_conditions
        if ics.ndim != 2 or ics.shape[1] != 4:
            raise ValueError(f"initial_conditions must have the shape (n, 4), not {ics.shape}")
        if ics.dtype != np.longdouble:
            ics = ics.tolist()
    else:
        ics = [list(row) for row in initial_conditions]
        for row in ics:
            if len(row) != 4:
                raise ValueError("each initial condition must be 4 values: r z vr vz")
    inputs = [_input_of((row[0], row[1], row[2], row[3], eps), N, S) for row in ics]
    _warn_of(inputs)
    results, raised = _tarnwel.run_many([inp._record for inp in inputs],
                                        _tarnwel.Model(*model), _threads(threads))
    orbits = [Orbit(rows, inp, model) for rows, inp in zip(results, inputs)]
    if raised is not None:
        setattr(raised, "orbits", orbits)
        done = sum(o.end == "completed" for o in orbits)
        cut = [str(o.steps) for o in orbits if o.end == "interrupted" and o.steps > 0]
        text = f"interrupted with {done} of {len(orbits)} orbits completed"
        if cut:
            text += f", {len(cut)} after step {', '.join(cut)} of {N}"
        _where_stopped(raised, text)
        raise raised
    return orbits
