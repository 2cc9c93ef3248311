"""The orbit of a star in the meridional plane of the Galaxy, as tarnwel integrates it.

tarnwel integrates one star's orbit in (r, z) under a Miyamoto-Nagai model of the Galaxy
with a centrifugal term, by a leapfrog scheme in x87 80-bit extended precision. This
module runs the same code as the command line: the same input gives the same rows, to the
last bit, and ``Orbit.table()`` gives the bytes that ``tarnwel`` writes to its table.

>>> import tarnwel
>>> o = tarnwel.run(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=20000, S=20)
>>> o.t, o.r, o.z, o.vr, o.vz, o.ar, o.az, o.i      # numpy arrays, one entry per row
>>> o.vr_t, o.vz_t, o.E                             # velocities at t, energy per row
>>> o.exact.r                                       # numpy.longdouble: the exact values
>>> o.table(); o.write_table("orbit.out")           # bytes, as tarnwel.out; or streamed
>>> o = tarnwel.run(tarnwel.read_input("tarnwel.in"))
>>> many = tarnwel.run_many([[8, 0.5, 10, -20], [8, 0, 0, 0]], eps=0.001, N=20000, S=20)
>>> tarnwel.potential(r, z), tarnwel.accel(r, z)    # the model's field over numpy arrays

Units: tarnwel states none; its model's constants read naturally as kpc for r and z, km/s
for velocities, kpc/(km/s) = 0.978 Gyr for t and eps, (km/s)^2/kpc for accelerations and
(km/s)^2 for energies per unit mass. The arrays' r is the cylindrical radius (the table's
r), z the height above the plane; the figures' rperi and rap are spherical radii,
sqrt(r^2 + z^2).

DEFAULT_LZ (1760, kpc km/s), DEFAULT_MASS (387200, G M in kpc (km/s)^2), DEFAULT_A (3.3,
kpc) and DEFAULT_H (0.325, kpc) are the model's values when no keyword names others.

A fault raises ArithmeticFault (a FloatingPointError) holding the rows before it; a record
that cannot be read raises ValueError with the reader's message; rows beyond memory raise
MemoryError; Ctrl-C stops a run within a fraction of a second. Each of these exceptions
holds the rows so far in its ``orbit`` (``orbits`` for run_many) attribute.
"""

from __future__ import annotations

import math
import numbers
import os
import re
import warnings
from typing import Any, Dict, IO, Iterable, List, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _tarnwel

__all__ = [
    "ArithmeticFault",
    "Columns",
    "Input",
    "InputWarning",
    "Orbit",
    "accel",
    "potential",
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
# The pieces write_table() writes at a time.
_PIECE = 1 << 20
# One real as tarnwel reads it: a sign, digits with at most one point, an exponent; or a
# signed INF or NAN.
_REAL_TEXT = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d*)?|[+-](INF|NAN)")

Real = Union[float, int, str, np.floating]
FloatArray = npt.NDArray[np.float64]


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
    """A record that runs but is very likely not what was meant (N in octal, S > N, a NaN
    or an infinity among the values, ...): the command line's reader's warning, in its words.
    """


class Input:
    """The seven values of a run, as tarnwel.in holds them.

    Input(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=20000, S=20) reads them as run() reads
    its keywords (each value as in run(); the reader's warnings as InputWarning);
    read_input(path) reads a file. repr() of an Input is such a call.

    r, z:    the position at t = 0: the cylindrical radius and the height above the plane
             (kpc), as numpy.longdouble, exact;
    vr, vz:  the velocity at t = 0 (km/s); eps: the time step (kpc/(km/s) = 0.978 Gyr);
    N, S:    the number of steps and the row interval, ints;
    name:    the file it was read from, or "<arguments>";
    warnings: the reader's warnings on it.
    """

    def __init__(self, r: Real, z: Real, vr: Real, vz: Real, eps: Real, N: int,
                 S: int) -> None:
        made = _input_of((r, z, vr, vz, eps), N, S)
        self._record = made._record
        self.name = made.name
        self.warnings = made.warnings
        _warn_of([self])

    @classmethod
    def _of(cls, record: Any, name: str, warnings_: Sequence[str] = ()) -> "Input":
        inp = cls.__new__(cls)
        inp._record = record
        inp.name = name
        inp.warnings = list(warnings_)
        return inp

    @property
    def r(self) -> Any:
        """The cylindrical radius at t = 0 (kpc), exact."""
        return self._record.get("r")

    @property
    def z(self) -> Any:
        """The height above the galactic plane at t = 0 (kpc), exact."""
        return self._record.get("z")

    @property
    def vr(self) -> Any:
        """The radial velocity at t = 0 (km/s), exact."""
        return self._record.get("vr")

    @property
    def vz(self) -> Any:
        """The vertical velocity at t = 0 (km/s), exact."""
        return self._record.get("vz")

    @property
    def eps(self) -> Any:
        """The time step (kpc/(km/s), 0.978 Gyr), exact."""
        return self._record.get("eps")

    @property
    def N(self) -> int:
        """The number of steps."""
        return int(self._record.N)

    @property
    def S(self) -> int:
        """The row interval: a row before step 1 and before every step that S divides."""
        return int(self._record.S)

    def __reduce__(self) -> Any:
        return (_input_from_state, (self._record.state(), self.name, list(self.warnings)))

    def __repr__(self) -> str:
        values = [getattr(self, f) for f in _FIELDS]
        texts = _exact_texts(values)
        fields = [f"{f}={t}" for f, t in zip(_FIELDS, texts)]
        fields += [f"N={self.N}", f"S={self.S}"]
        return f"tarnwel.Input({', '.join(fields)})"


def _input_from_state(state: bytes, name: str, warnings_: Sequence[str]) -> Input:
    return Input._of(_tarnwel.record_from_state(state), name, warnings_)


# The compiled part's objects are pickled as these calls with a bytes state, which every
# pickle protocol carries.
def _record_from_state(state: bytes) -> Any:
    return _tarnwel.record_from_state(state)


def _rows_from_state(state: bytes) -> Any:
    return _tarnwel.rows_from_state(state)


def _exact_texts(values: Sequence[Any]) -> List[str]:
    """Each value as Python source that run() reads to the same bits: a number as tarnwel
    reads its text ('8', '0.001', "'+NAN'") when that gives them, else the numpy.longdouble
    of the value's shortest exact digits."""
    texts = []
    for x in values:
        if not np.isfinite(x):
            sign = "-" if np.signbit(x) else "+"
            texts.append(repr(sign + ("NAN" if np.isnan(x) else "INF")))
            continue
        digits = np.format_float_positional(x, unique=True, trim="-") \
            if abs(x) < 1e16 and (x == 0 or abs(x) >= 1e-6) \
            else np.format_float_scientific(x, unique=True, trim="-")
        literal = digits
        if re.fullmatch(r"-?\d+", digits) is None:
            as_float = float(digits)
            literal = repr(as_float) if repr(as_float) in (digits, digits + ".0") else \
                repr(digits)
        texts.append(literal)
    # Read back as run() reads them; a value that comes back other is given exactly.
    try:
        back = _input_of([eval(t) for t in texts], 1, 1)  # noqa: S307 (our own literals)
        same = [_same_bits(getattr(back, f), x) for f, x in zip(_FIELDS, values)]
    except (ValueError, ArithmeticError, TypeError):
        same = [False] * len(values)
    return [t if ok else f"numpy.longdouble({np.format_float_positional(x, unique=True)!r})"
            for t, ok, x in zip(texts, same, values)]


def _same_bits(a: Any, b: Any) -> bool:
    return np.asarray(a).tobytes() == np.asarray(b).tobytes()


class Columns:
    """The rows' exact columns: t, r, z, vr, vz, ar, az as numpy.longdouble arrays (the x87
    values, bit for bit, read-only, over the memory the run wrote them into), and i, the
    rows' indices (int64); vr_t, vz_t and E as numpy.longdouble, made from them in extended
    precision when first asked for. Units and meanings as the Orbit's columns of the same
    names."""

    i: npt.NDArray[np.int64]
    t: npt.NDArray[np.longdouble]
    r: npt.NDArray[np.longdouble]
    z: npt.NDArray[np.longdouble]
    vr: npt.NDArray[np.longdouble]
    vz: npt.NDArray[np.longdouble]
    ar: npt.NDArray[np.longdouble]
    az: npt.NDArray[np.longdouble]

    def __init__(self, i: np.ndarray, values: Sequence[np.ndarray],
                 derived: Optional[Any] = None) -> None:
        self.i = i
        for name, column in zip(_COLUMNS, values):
            setattr(self, name, column)
        self._derived = derived

    @property
    def vr_t(self) -> npt.NDArray[np.longdouble]:
        """The radial velocity at the row's time t (km/s), exact: vr - (eps/2) ar."""
        return self._derived("vr_t")

    @property
    def vz_t(self) -> npt.NDArray[np.longdouble]:
        """The vertical velocity at the row's time t (km/s), exact: vz - (eps/2) az."""
        return self._derived("vz_t")

    @property
    def E(self) -> npt.NDArray[np.longdouble]:
        """The energy per unit mass at t in the run's model ((km/s)^2), exact."""
        return self._derived("E")

    def __repr__(self) -> str:
        return f"tarnwel.Columns({len(self.i)} rows)"


class Orbit:
    """The rows of one run, as tarnwel writes them into its table, as numpy arrays.

    Row k is the state before step i[k] + 1. The columns (float64 arrays, the exact values
    rounded to nearest, made when first asked; read-only):

    i:       the row's index, the number of steps done before it (int64);
    t:       the time (kpc/(km/s) = 0.978 Gyr);
    r:       the cylindrical radius at t (kpc): the table's r, not the spherical radius
             sqrt(r^2 + z^2) of figures()' rperi and rap;
    z:       the height above the galactic plane at t (kpc);
    vr, vz:  the leapfrog's velocities (km/s), which belong to t + eps/2, half a step
             after the row's time (the table's vr and vz);
    ar, az:  the accelerations at t ((km/s)^2/kpc), ar with the centrifugal term;
    vr_t, vz_t: the velocities at the row's own time t (km/s), v - (eps/2) a, for anything
             that combines positions and velocities at one time;
    E:       the energy per unit mass at t in the run's model ((km/s)^2),
             (vr_t^2 + vz_t^2)/2 + potential(r, z).

    exact:   the columns as numpy.longdouble arrays, bit for bit the run's values, shared
             with table() (None where numpy has no x87 type, or for a run with
             exact=False);
    input:   the run's Input; model: its (lz, mass, a, h);
    end:     how the run ended, as tarnwel-plot's CSV names it: "complete", "fault",
             "divide_error", "interrupted" or "out_of_memory" (the rows no longer fitted:
             a MemoryError from run() or run_many());
    steps:   the number of steps done (whose rows are all here);
    fault:   the ArithmeticFault that ended it, or None.
    """

    def __init__(self, rows: Any, inp: Input, model: Sequence[float] = ()) -> None:
        self._rows = rows
        self.input = inp
        self.model: Tuple[float, ...] = tuple(model) or _DEFAULT_MODEL
        self.end: str = rows.end
        self.steps: int = rows.steps_done
        self._made: Dict[str, np.ndarray] = {}
        self.fault: Optional[ArithmeticFault] = None
        if self.end in ("fault", "divide_error"):
            self.fault = ArithmeticFault(rows.end_text, rows.step, self)

    def __reduce__(self) -> Any:
        return (Orbit, (self._rows, self.input, self.model))

    def _column(self, k: int) -> FloatArray:
        name = _COLUMNS[k]
        if name not in self._made:
            column = self._rows.column(k)
            column.setflags(write=False)
            self._made[name] = column
        return self._made[name]

    def _derived(self, name: str, extended: bool = False) -> Any:
        key = name + (" exact" if extended else "")
        if key not in self._made:
            column = self._rows.derived(getattr(_tarnwel.Derived, name), self.input._record,
                                        _tarnwel.Model(*self.model), extended)
            column.setflags(write=False)
            self._made[key] = column
        return self._made[key]

    @property
    def i(self) -> npt.NDArray[np.int64]:
        """The row's index: the number of steps done before it (int64)."""
        if "i" not in self._made:
            self._made["i"] = self._rows.index()
        return self._made["i"]

    @property
    def t(self) -> FloatArray:
        """The row's time, kpc/(km/s) (0.978 Gyr): a running sum of eps."""
        return self._column(0)

    @property
    def r(self) -> FloatArray:
        """The cylindrical radius at t, kpc (the table's r; rperi and rap are spherical)."""
        return self._column(1)

    @property
    def z(self) -> FloatArray:
        """The height above the galactic plane at t, kpc."""
        return self._column(2)

    @property
    def vr(self) -> FloatArray:
        """The radial velocity at t + eps/2 (the leapfrog's, half a step ahead), km/s."""
        return self._column(3)

    @property
    def vz(self) -> FloatArray:
        """The vertical velocity at t + eps/2 (the leapfrog's, half a step ahead), km/s."""
        return self._column(4)

    @property
    def ar(self) -> FloatArray:
        """The radial acceleration at t, centrifugal term included, (km/s)^2/kpc."""
        return self._column(5)

    @property
    def az(self) -> FloatArray:
        """The vertical acceleration at t, (km/s)^2/kpc."""
        return self._column(6)

    @property
    def vr_t(self) -> FloatArray:
        """The radial velocity at the row's time t, km/s: vr - (eps/2) ar, in extended
        precision from the exact values."""
        return self._derived("vr_t")

    @property
    def vz_t(self) -> FloatArray:
        """The vertical velocity at the row's time t, km/s: vz - (eps/2) az, in extended
        precision from the exact values."""
        return self._derived("vz_t")

    @property
    def E(self) -> FloatArray:
        """The energy per unit mass at t in the run's model, (km/s)^2:
        (vr_t^2 + vz_t^2)/2 + potential(r, z) (centrifugal term included), as tarnwel-plot
        computes it for a row."""
        return self._derived("E")

    @property
    def exact(self) -> Optional[Columns]:
        """The columns as numpy.longdouble arrays (x87 80-bit values), or None."""
        if not (_tarnwel.has_extended and self._rows.exact):
            return None
        return Columns(self.i, [self._rows.exact_column(k) for k in range(len(_COLUMNS))],
                       lambda name: self._derived(name, extended=True))

    def __len__(self) -> int:
        return len(self._rows)

    def table(self) -> bytes:
        """The rows as tarnwel writes them to its table: fixed width, CR LF line ends,
        formatted now (about 78 bytes a row: write_table() streams a long one instead)."""
        return self._rows.table()

    def write_table(self, file: Union[str, "os.PathLike[str]", IO[bytes]]) -> None:
        """Writes the rows as tarnwel writes its table to file (a path, created or emptied,
        or a binary file object), formatted a megabyte at a time as they are written."""
        if hasattr(file, "write"):
            self._rows.write_table(file.write, _PIECE)  # type: ignore[union-attr]
            return
        with open(os.fspath(file), "wb") as f:  # type: ignore[arg-type]
            self._rows.write_table(f.write, _PIECE)

    def figures(self) -> Dict[str, Any]:
        """The figures tarnwel-plot gives for this orbit: its summary of the orbit's table
        with the input beside it, from the same code, so that every value is the one of
        tarnwel-plot --summary=csv for the same rows. The keys are the summary's columns
        (see tarnwel-plot(1)); among them:

        bound:        whether E < 0; for an unbound orbit rap, e and Tr are None;
        rperi, rap:   the least and largest spherical radius sqrt(r^2 + z^2) (kpc), not
                      the cylindrical r of the rows;
        e:            (rap - rperi) / (rap + rperi);
        Rmin, Rmax:   the least and largest cylindrical radius r (kpc); zmax: the largest
                      |z| (kpc);
        Tr, Tz:       the radial and vertical periods (kpc/(km/s); None where fewer than
                      two are seen);
        E, Lz:        the energy per unit mass at t = 0 ((km/s)^2, with the centrifugal
                      term) and the angular momentum (kpc km/s);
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
        ended the run early (None for a complete run). The table's text is made for the
        analysis (about 78 bytes a row) and let go after it.

        Available in a build with tarnwel-plot's figures (x86-64), for an orbit run with
        its exact values.
        """
        return _tarnwel.figures(self._rows, self.input._record, *self.model)

    def __repr__(self) -> str:
        return f"tarnwel.Orbit({len(self)} rows, {self.steps} steps, {self.end})"


def _value_text(name: str, value: Any) -> str:
    """The text of a value as a tarnwel.in would hold it. An exact longdouble is set after
    the reading: its text is a stand-in of its kind (0, 1, an infinity, a NaN), on which
    the reader's warnings are the value's own."""
    if isinstance(value, np.longdouble):
        if np.isfinite(value):
            return "0" if value == 0 else "1"
        return ("-" if np.signbit(value) else "+") + ("NAN" if np.isnan(value) else "INF")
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


def _made_input(got: Any, name: str) -> Input:
    record, complete, message, fault, notes = got
    inp = Input._of(record, name, notes)
    if fault:
        raise ArithmeticFault(fault, None, _empty_orbit(inp))
    if not complete:
        raise ValueError(f"{name}: {message}")
    return inp


def _empty_orbit(inp: Input) -> Orbit:
    rec = _tarnwel.Record()
    rec.N = 0
    rows, _ = _tarnwel.run(rec, _tarnwel.Model(*_DEFAULT_MODEL), True)
    return Orbit(rows, inp)


def _input_of(values: Sequence[Any], N: Any, S: Any) -> Input:
    texts = [_value_text(f, v) for f, v in zip(_FIELDS, values)]
    text = " ".join(texts + [str(_count("N", N)), str(_count("S", S))]) + "\n"
    inp = _made_input(_tarnwel.read_text(text.encode()), "<arguments>")
    for field, value in zip(_FIELDS, values):
        if isinstance(value, np.longdouble):
            inp._record.set(field, value)
    return inp


def _model(lz: Real, mass: Real, a: Real, h: Real) -> Tuple[float, float, float, float]:
    """The model's values, each a double as tarnwel's --lz, --mass, --a and --h take it."""
    values = []
    for name, value in (("lz", lz), ("mass", mass), ("a", a), ("h", h)):
        if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
            raise TypeError(f"{name} must be a number, not {type(value).__name__}")
        values.append(float(value))
    _tarnwel.Model(*values)  # ValueError for a value tarnwel's option refuses, in its words
    return (values[0], values[1], values[2], values[3])


def read_input(path: Union[str, "os.PathLike[str]"]) -> Input:
    """Reads the seven values r z vr vz eps N S from a file as tarnwel reads tarnwel.in:
    in 512-byte pieces, no further than the record goes (a file of any size, or a device,
    is read only that far).

    Raises ValueError with the reader's message when fewer than seven values can be read
    (e.g. "orbit.in: read 1 of 7 values (r z vr vz eps N S); reading stopped at line 1,
    column 2, at ','"), OSError when the file cannot be opened, and ArithmeticFault when a
    value overflows the extended range (2e4932). The reader's warnings (N written in octal,
    S > N, a NaN or an infinity, ...) are issued as InputWarning and kept in the Input's
    ``warnings``.
    """
    name = os.fspath(path)
    with open(name, "rb", buffering=0) as f:
        inp = _made_input(_tarnwel.read_descriptor(f.fileno()), name)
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


def run(input: Optional[Input] = None, *, r: Optional[Real] = None, z: Optional[Real] = None,
        vr: Optional[Real] = None, vz: Optional[Real] = None, eps: Optional[Real] = None,
        N: Optional[int] = None, S: Optional[int] = None, lz: Real = DEFAULT_LZ,
        mass: Real = DEFAULT_MASS, a: Real = DEFAULT_A, h: Real = DEFAULT_H,
        exact: bool = True) -> Orbit:
    """Integrates one orbit, as tarnwel does for the same seven values; returns an Orbit.

    run(r=8, z=0.5, vr=10, vz=-20, eps=0.001, N=20000, S=20), or run(read_input(path)).

    r, z:    the star's position at t = 0: the cylindrical radius (kpc) and the height
             above the galactic plane (kpc);
    vr, vz:  its velocity at t = 0 (km/s);
    eps:     the time step (kpc/(km/s), 0.978 Gyr: eps = 0.001 is about a million years);
    N:       the number of steps (a 32-bit int; N <= 0 runs none);
    S:       a row every S steps: the rows of the indices 0, S-1, 2S-1, ... while below N
             (S < 0 acts as |S|; S = 0 with N >= 2 is the divide error at step 2);
    lz, mass, a, h: the model, as tarnwel's --lz, --mass, --a and --h take it (each a
             double): the angular momentum about the axis (kpc km/s; the centrifugal term
             is lz**2 / r**3 with lz**2 in extended precision; lz = 0: none, and r = 0 is
             then no fault), and the Miyamoto-Nagai potential
             -mass / sqrt(r**2 + (a + sqrt(z**2 + h**2))**2), mass being G M
             (kpc (km/s)^2), a and h in kpc; the defaults are tarnwel's (1760, 387200,
             3.3, 0.325);
    exact:   keep the exact 80-bit values (the default: about 120 bytes a row, which
             exact, table(), write_table() and figures() need); False keeps only the
             float64 columns (64 bytes a row).

    N and S have no default, as tarnwel.in has none: together they fix how many rows the
    run keeps (and so its memory, 120 bytes a row) and how long it runs, which no value
    chosen here could know; a run of 10^7 steps with a row every step holds 1.2 GB.

    Units: tarnwel states none. Its model's constants (mass 387200, a = 3.3, h = 0.325,
    lz = 1760) read naturally as kpc for r and z, km/s for the velocities and G M in
    kpc (km/s)^2, so that r = 8 is about the Sun's distance from the centre (the
    model's circular speed there is 191 km/s, not the Sun's 220 km/s, and a star at rest
    at r = 8 swings out between r = 8 and 12.4 under the centrifugal term); the time unit
    is then 1 kpc / (km/s) = 0.978 Gyr and the accelerations are in (km/s)^2 / kpc.

    Values: a float is taken as the decimal it prints as (repr) and read as tarnwel reads
    tarnwel.in, so that eps=0.001 is the 0.001 of a tarnwel.in, not the nearest double;
    an int as its digits; a str as the text of one number ("0.001", "2e4932", "+INF"); a
    numpy.longdouble as its exact value. A NaN or an infinity runs, with the reader's
    InputWarning.

    The velocities: the first row shows the velocity after the leapfrog's first half kick,
    vr + (eps/2) ar, not the one given; in every row vr and vz belong to t + eps/2 while t,
    r, z, ar and az belong to t (the Orbit's vr_t and vz_t are the velocities at t). The
    state after the last step is not in the rows.

    Raises ArithmeticFault on an arithmetic fault (its ``orbit`` holds the rows before it),
    ValueError for values that cannot be read, and MemoryError when the rows do not fit
    (its ``orbit`` holds those that did, end "out_of_memory"). Ctrl-C raises
    KeyboardInterrupt within a fraction of a second, with the rows so far in its ``orbit``
    attribute.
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
    rows, raised = _tarnwel.run(input._record, _tarnwel.Model(*model), bool(exact))
    orbit = Orbit(rows, input, model)
    if raised is not None:
        setattr(raised, "orbit", orbit)
        _where_stopped(raised, f"interrupted after step {orbit.steps} of {input.N}")
        raise raised
    if orbit.fault is not None:
        raise orbit.fault
    if orbit.end == "out_of_memory":
        error = MemoryError(f"the rows of the run do not fit in memory: {len(orbit)} rows "
                            f"kept, up to step {orbit.steps} of {input.N}")
        setattr(error, "orbit", orbit)
        raise error
    return orbit


def _threads(threads: Optional[int]) -> int:
    if threads is None:
        try:
            return len(os.sched_getaffinity(0))
        except AttributeError:  # not on Linux
            return os.cpu_count() or 1
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or threads < 1:
        raise ValueError(f"threads must be a positive int or None, not {threads!r}")
    if threads > _INT32[1]:
        raise ValueError(f"threads = {int(threads)} is more threads than a process can have "
                         f"(at most {_INT32[1]})")
    return int(threads)


def _initial_conditions(initial_conditions: Any) -> List[Sequence[Any]]:
    """The rows r z vr vz of run_many's initial conditions; one orbit's four values alone
    are one row."""
    if isinstance(initial_conditions, np.ndarray):
        ics = initial_conditions
        if ics.ndim == 1 and ics.shape[0] == 4:
            ics = ics.reshape(1, 4)
        if ics.ndim != 2 or ics.shape[1] != 4:
            raise ValueError(f"initial_conditions must have the shape (n, 4) or (4,), not "
                             f"{ics.shape}")
        return list(ics) if ics.dtype == np.longdouble else ics.tolist()
    rows = list(initial_conditions)
    if rows and all(isinstance(x, (numbers.Real, str)) for x in rows):
        rows = [rows]  # one orbit: r, z, vr, vz
    ics = []
    for row in rows:
        if isinstance(row, (numbers.Real, str)):
            raise ValueError("initial_conditions must be rows of 4 values r z vr vz, or the "
                             "4 values of one orbit, not a mixture")
        values = list(row)
        if len(values) != 4:
            raise ValueError("each initial condition must be 4 values: r z vr vz")
        ics.append(values)
    return ics


def run_many(initial_conditions: Union[np.ndarray, Iterable[Sequence[Real]], Sequence[Real]],
             eps: Real, N: int, S: int, threads: Optional[int] = None, *,
             lz: Real = DEFAULT_LZ, mass: Real = DEFAULT_MASS, a: Real = DEFAULT_A,
             h: Real = DEFAULT_H, exact: bool = True) -> List[Orbit]:
    """Integrates many orbits with the same eps, N and S on several threads.

    initial_conditions: an (n, 4) array or sequence of rows r, z, vr, vz (each value as in
    run(); r the cylindrical radius), or the four values of one orbit; returns a list of n
    Orbits, in order, each the same, bit for bit, as run() gives for its row, whatever the
    number of threads. threads: how many (default: the cores this process may use; at most
    one per orbit is used). The GIL is released while the orbits run. lz, mass, a, h and
    exact as in run().

    N and S have no default, as in run(): they fix each orbit's rows and its memory.

    A fault ends only its own orbit: that Orbit's ``end`` is "fault" (or "divide_error") and
    its ``fault`` holds the ArithmeticFault, which is not raised. Rows that do not fit in
    memory raise MemoryError once every orbit has ended; its ``orbits`` attribute holds the
    list, those orbits ending "out_of_memory" with the rows that fitted. Ctrl-C raises
    KeyboardInterrupt within a fraction of a second; its ``orbits`` attribute holds the list,
    with the orbits that were running cut short ("interrupted") and those not started empty.
    """
    model = _model(lz, mass, a, h)
    ics = _initial_conditions(initial_conditions)
    inputs = [_input_of((row[0], row[1], row[2], row[3], eps), N, S) for row in ics]
    _warn_of(inputs)
    results, raised = _tarnwel.run_many([inp._record for inp in inputs],
                                        _tarnwel.Model(*model), _threads(threads), bool(exact))
    orbits = [Orbit(rows, inp, model) for rows, inp in zip(results, inputs)]
    if raised is not None:
        setattr(raised, "orbits", orbits)
        done = sum(o.end == "complete" for o in orbits)
        cut = [str(o.steps) for o in orbits if o.end == "interrupted" and o.steps > 0]
        text = f"interrupted with {done} of {len(orbits)} orbits completed"
        if cut:
            text += f", {len(cut)} after step {', '.join(cut)} of {N}"
        _where_stopped(raised, text)
        raise raised
    full = [k for k, o in enumerate(orbits) if o.end == "out_of_memory"]
    if full:
        error = MemoryError(f"the rows of {len(full)} of {len(orbits)} orbits do not fit in "
                            f"memory (the first: orbit {full[0]}, {len(orbits[full[0]])} rows "
                            f"kept, up to step {orbits[full[0]].steps} of {N})")
        setattr(error, "orbits", orbits)
        raise error
    return orbits


def _field_arrays(r: Any, z: Any) -> Tuple[np.ndarray, np.ndarray, Tuple[int, ...]]:
    """r and z broadcast to one shape, flat and contiguous, as numpy.longdouble when either
    is (and numpy has the x87 type), else as float64."""
    r_in, z_in = np.asarray(r), np.asarray(z)
    for name, x in (("r", r_in), ("z", z_in)):
        if x.dtype.kind not in "iuf":
            raise TypeError(f"{name} must be real numbers, not {x.dtype}")
    extended = _tarnwel.has_extended and np.longdouble in (r_in.dtype.type, z_in.dtype.type)
    dtype = np.longdouble if extended else np.float64
    rb, zb = np.broadcast_arrays(r_in.astype(dtype), z_in.astype(dtype))
    return (np.ascontiguousarray(rb).reshape(-1), np.ascontiguousarray(zb).reshape(-1),
            rb.shape)


def _shaped(values: np.ndarray, shape: Tuple[int, ...]) -> Any:
    values = values.reshape(shape)
    return values[()] if shape == () else values


def potential(r: Any, z: Any, *, lz: Real = DEFAULT_LZ, mass: Real = DEFAULT_MASS,
              a: Real = DEFAULT_A, h: Real = DEFAULT_H) -> Any:
    """The model's potential energy per unit mass at (r, z), (km/s)^2, centrifugal term
    included: -mass / sqrt(r^2 + (a + sqrt(z^2 + h^2))^2) + lz^2 / (2 r^2), the potential
    of the Orbit's E, by the same code as tarnwel's model (lz = 0 for the Miyamoto-Nagai
    potential alone).

    r, z: the cylindrical radius and the height above the plane (kpc): numbers or arrays of
    any shapes that broadcast together, each taken at its exact value (float64, or
    numpy.longdouble, which gives numpy.longdouble); unlike run(), a float is not read as
    the decimal it prints as. The model's keywords as in run(). Returns an array of the
    broadcast shape (a scalar for scalars). Faults do not stop it: r = 0 with lz != 0 is an
    infinity, an overflow an infinity, an invalid operation a NaN.
    """
    model = _tarnwel.Model(*_model(lz, mass, a, h))
    rf, zf, shape = _field_arrays(r, z)
    return _shaped(_tarnwel.field(rf, zf, model, False), shape)


def accel(r: Any, z: Any, *, lz: Real = DEFAULT_LZ, mass: Real = DEFAULT_MASS,
          a: Real = DEFAULT_A, h: Real = DEFAULT_H) -> Tuple[Any, Any]:
    """The model's accelerations (ar, az) at (r, z), (km/s)^2/kpc, as the run computes them
    (the same code, bit for bit): ar = -dPhi/dr + lz^2 / r^3, az = -dPhi/dz.

    r, z: the cylindrical radius and the height above the plane (kpc). They, the model's
    keywords and the result's type and shape are as for potential(); returns the pair of
    arrays (ar, az).
    """
    model = _tarnwel.Model(*_model(lz, mass, a, h))
    rf, zf, shape = _field_arrays(r, z)
    ar, az = _tarnwel.field(rf, zf, model, True)
    return _shaped(ar, shape), _shaped(az, shape)
