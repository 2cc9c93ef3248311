"""What the module's tests share: the built tarnwel, run on a record in a folder of its own."""

import os
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Optional, Sequence

import pytest


@dataclass
class CommandRun:
    status: int
    table: Optional[bytes]  # None when no table was made
    stderr: str


def run_command(folder: Path, record: str, options: Sequence[str] = ()) -> CommandRun:
    """tarnwel [options] run in folder on tarnwel.in = record, as a user runs it."""
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "tarnwel.in").write_text(record)
    done = subprocess.run([os.environ["TARNWEL_BINARY"], *options], cwd=folder,
                          stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=60, check=False)
    table = folder / "tarnwel.out"
    return CommandRun(done.returncode, table.read_bytes() if table.exists() else None,
                      done.stderr.decode())


@pytest.fixture
def command(tmp_path):
    """command(record, options) runs tarnwel on record in a new folder under tmp_path."""
    count = iter(range(10**6))
    return lambda record, options=(): run_command(tmp_path / f"run{next(count)}", record,
                                                  options)


def plot_binary() -> str:
    """The built tarnwel-plot, for a test module that compares with it; the module is skipped
    where tarnwel-plot or the module's figures are not built."""
    import tarnwel  # noqa: PLC0415 (the module under test, once the path is set)

    plot = os.environ.get("TARNWEL_PLOT_BINARY", "")
    if not plot or not tarnwel._tarnwel.has_figures:
        pytest.skip("tarnwel-plot or the module's figures are not built", allow_module_level=True)
    return plot


def fresh_python(script: str, timeout: float = 120) -> subprocess.CompletedProcess:
    """script run by a fresh interpreter (the one running the tests: /usr/bin/python3 under
    CTest), with this package; a crash of it is a status, not the end of the tests."""
    import sys

    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=timeout, check=False)
