"""An install of the module to any prefix: either where that prefix's python3 looks (a
virtual environment), or with the one PYTHONPATH line printed that a fresh /usr/bin/python3
then imports it by."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

BUILD = Path(os.environ.get("TARNWEL_BUILD_DIR", ""))
CMAKE = os.environ.get("TARNWEL_CMAKE", "cmake")
MANIFEST = BUILD / "install_manifest_python.txt"
USE = "import tarnwel; print(tarnwel.__file__); print(tarnwel.run(r=8, z=0.5, vr=10, " \
      "vz=-20, eps=0.001, N=10, S=3).end)"


@pytest.fixture
def install(tmp_path):
    """install(prefix): cmake --install of the module's part to prefix, the build folder's
    manifest of that part as it was before."""
    kept = MANIFEST.read_bytes() if MANIFEST.exists() else None

    def run(prefix):
        return subprocess.run([CMAKE, "--install", str(BUILD), "--prefix", str(prefix),
                               "--component", "python"], capture_output=True, text=True,
                              timeout=120, check=True)

    yield run
    if kept is None:
        MANIFEST.unlink(missing_ok=True)
    else:
        MANIFEST.write_bytes(kept)


def _fresh(python, env_extra=None, cwd=None):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH",)}
    env.update(env_extra or {})
    return subprocess.run([python, "-c", USE], capture_output=True, text=True, env=env,
                          cwd=cwd, timeout=60, check=False)


@pytest.mark.skipif(not BUILD.is_dir(), reason="no build folder named")
def test_a_prefix_no_python_searches_prints_its_pythonpath_line(tmp_path, install):
    prefix = tmp_path / "opt" / "x"
    done = install(prefix)
    lines = re.findall(r"^  export PYTHONPATH=(.+)$", done.stdout + done.stderr, re.M)
    assert len(lines) == 1, done.stdout + done.stderr
    folder = Path(lines[0])
    assert folder.is_relative_to(prefix) and (folder / "tarnwel" / "__init__.py").exists()
    assert _fresh("/usr/bin/python3", cwd=tmp_path).returncode != 0  # not found without it
    used = _fresh("/usr/bin/python3", {"PYTHONPATH": str(folder)}, cwd=tmp_path)
    assert used.returncode == 0, used.stderr
    assert used.stdout.split() == [str(folder / "tarnwel" / "__init__.py"), "complete"]


@pytest.mark.skipif(not BUILD.is_dir(), reason="no build folder named")
def test_a_virtual_environment_finds_it_with_no_setting(tmp_path, install):
    prefix = tmp_path / "venv"
    made = subprocess.run([sys.executable, "-m", "venv", "--without-pip",
                           "--system-site-packages", str(prefix)], capture_output=True,
                          text=True, timeout=120, check=False)
    if made.returncode != 0:
        pytest.skip(f"no venv: {made.stderr.strip()}")
    done = install(prefix)
    assert "PYTHONPATH" not in done.stdout + done.stderr
    used = _fresh(str(prefix / "bin" / "python3"), cwd=tmp_path)
    assert used.returncode == 0, used.stderr
    assert Path(used.stdout.split()[0]).is_relative_to(prefix)
    assert used.stdout.split()[1] == "complete"
    shutil.rmtree(prefix)
