#!/usr/bin/env python3
"""The model options against an independent evaluation of the force.

model_reference_test.py MODEL_PROBE TARNWEL

For a few models given as tarnwel's options and a few states (r, z), the accelerations are
computed here from the Miyamoto-Nagai potential's derivatives plus the centrifugal term
L^2/r^3, in 50-digit decimal arithmetic, with the model's values as the doubles the options
give. They must agree with the program's model (MODEL_PROBE, which evaluates the field of
the model tarnwel makes of the same options) to within 1e-15 of the terms' size, the
rounding of the square roots' arguments to double included. Then tarnwel itself runs one
step from each state with the options, and its table's first row must print the reference's
accelerations; and --lz 0 runs from the axis (r = 0), where the default model divides by 0.
"""
import os
import subprocess
import sys
import tempfile
from decimal import Decimal, getcontext
from fractions import Fraction

getcontext().prec = 50

DEFAULTS = {"--lz": 1760.0, "--mass": 387200.0, "--a": 3.3, "--h": 0.325}
MODELS = [
    [],
    ["--lz", "500"],
    ["--lz=0"],
    ["--lz", "-2500.75", "--mass", "1e5", "--a", "2", "--h", "0.1"],
    ["--mass", "0"],
    ["--a", "0", "--h", "1.5"],
    ["--lz", "1760", "--mass", "387200", "--a", "3.3", "--h", "0.325"],
]
STATES = [(8, 0), (8, 0.5), (1, 1), (0.3, -2), (15, 3), (-2, 0.7), (4.25, -0.125)]


def values(options):
    """The model's M, a, h and L^2 that the options give, as exact Decimals."""
    given = dict(DEFAULTS)
    k = 0
    while k < len(options):
        name, _, value = options[k].partition("=")
        if not value:
            k += 1
            value = options[k]
        given[name] = float(value)
        k += 1
    lz = Decimal(given["--lz"])
    return Decimal(given["--mass"]), Decimal(given["--a"]), Decimal(given["--h"]), lz * lz


def reference(model, r, z):
    """(ar, az, size of ar's terms, size of az) at (r, z)."""
    M, a, h, L2 = model
    r, z = Decimal(r), Decimal(z)
    zeta = (z * z + h * h).sqrt()
    num = r * r + (a + zeta) ** 2
    root = num.sqrt()
    dPr = M * r / (root * num)
    dPz = M * z * (a + zeta) / (zeta * root * num)
    centrifugal = L2 / (r * r * r) if L2 != 0 else Decimal(0)
    return -dPr + centrifugal, -dPz, abs(dPr) + abs(centrifugal), abs(dPz)


def from_bits(text):
    sign_exp, mant = (int(x, 16) for x in text.split(":"))
    sign = -1 if sign_exp & 0x8000 else 1
    e = sign_exp & 0x7FFF
    value = Fraction(mant) * Fraction(2) ** ((e if e else 1) - 16383 - 63)
    return sign * value, sign < 0


failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def probe(binary, options, states):
    text = "".join(f"{r!r} {z!r}\n" for r, z in states)
    out = subprocess.run([binary, *options], input=text, capture_output=True, text=True,
                         check=True, timeout=60).stdout
    return out.splitlines()


def main():
    probe_binary, tarnwel = (os.path.abspath(x) for x in sys.argv[1:3])
    for options in MODELS:
        model = values(options)
        for (r, z), line in zip(STATES, probe(probe_binary, options, STATES)):
            where = f"{' '.join(options) or '(default)'} at ({r}, {z})"
            ar_ref, az_ref, ar_size, az_size = reference(model, r, z)
            if line.startswith("fault"):
                check(False, f"{where}: {line}")
                continue
            (ar, _), (az, az_negative) = (from_bits(x) for x in line.split())
            check(abs(Fraction(ar_ref) - ar) <= Fraction(ar_size) / 10**15,
                  f"{where}: ar = {float(ar)!r}, reference {ar_ref:.20}")
            check(abs(Fraction(az_ref) - az) <= Fraction(az_size) / 10**15,
                  f"{where}: az = {float(az)!r}, reference {az_ref:.20}")
            if z == 0:
                check(az == 0 and az_negative, f"{where}: az is not -0")
        # On the axis: no centrifugal term, no division; the potential's pull is 0 there.
        axis = probe(probe_binary, options, [(0, 0.5)])[0]
        if model[3] == 0:
            check(not axis.startswith("fault"), f"{' '.join(options)} at r = 0: {axis}")
        else:
            check(axis == "fault Floating point error: Divide by 0.", f"{' '.join(options) or '(default)'} at r = 0: {axis}")
        run_one_step(tarnwel, options, model)
    run_on_the_axis(tarnwel)
    for failure in failures:
        print("model_reference_test: FAILED:", failure)
    if not failures:
        print(f"model_reference_test: {len(MODELS)} models at {len(STATES)} states as the "
              "reference, in the program and its runs")
    return 1 if failures else 0


def run(tarnwel, options, record):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "tarnwel.in"), "w") as f:
            f.write(record)
        done = subprocess.run([tarnwel, "--quiet", *options], cwd=folder, capture_output=True,
                              timeout=60)
        done.stderr = done.stderr.decode()  # its CR LF kept
        with open(os.path.join(folder, "tarnwel.out"), newline="") as f:
            return done, f.read()


def run_one_step(tarnwel, options, model):
    """Row 0 of a run from each state prints the reference's accelerations there."""
    for r, z in STATES:
        done, table = run(tarnwel, options, f"{r!r} {z!r} 10 -20 0.001 1 1\n")
        where = f"tarnwel {' '.join(options)} from ({r}, {z})"
        check(done.returncode == 0, f"{where}: status {done.returncode}: {done.stderr}")
        fields = table.split()
        ar_ref, az_ref, _, _ = reference(model, r, z)
        check(len(fields) == 8 and abs(Decimal(fields[6]) - ar_ref) <= Decimal("0.0005")
              and abs(Decimal(fields[7]) - az_ref) <= Decimal("0.0005"),
              f"{where}: row {table!r}, reference ar {ar_ref:.6f} az {az_ref:.6f}")
        # The model line: said when the model is not the program's own, and only then.
        default = model == values([])
        said = [line for line in done.stderr.splitlines() if line.startswith("tarnwel: model: ")]
        check(len(said) == (0 if default else 1), f"{where}: model lines {said}")


def run_on_the_axis(tarnwel):
    """--lz 0 from r = 0 at rest in r: the star stays on the axis and the run completes;
    the default model stops at the first force evaluation."""
    record = "0 0.5 0 0 0.001 1000 100\n"
    done, table = run(tarnwel, ["--lz", "0"], record)
    rows = table.splitlines()
    check(done.returncode == 0 and len(rows) == 11 and all(row.split()[2] == "0.000" for row in rows),
          f"--lz 0 on the axis: status {done.returncode}, {done.stderr!r}, table {table[:200]!r}")
    check(done.stderr == "tarnwel: model: M = 387200, a = 3.3, h = 0.325, Lz = 0 (no centrifugal "
          "term)\r\n", f"--lz 0: error output {done.stderr!r}")
    done, _ = run(tarnwel, [], record)
    check(done.returncode == 3 and "Divide by 0" in done.stderr,
          f"the default model on the axis: status {done.returncode}, {done.stderr!r}")


if __name__ == "__main__":
    sys.exit(main())
