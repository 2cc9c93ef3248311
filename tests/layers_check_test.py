#!/usr/bin/env python3
"""tests/layers_check.py against small trees of its own: each fault it must find, found, and
a tree without one passed."""

import subprocess
import sys
import tempfile
from pathlib import Path

CHECK = Path(__file__).with_name("layers_check.py")

# (what the tree holds beyond an empty one, the line the check must print; "" for none)
CASES = [
    ({"src/core/a.h": "#include <cstdint>\n#include \"core/b.h\"\n", "src/core/b.h": ""}, ""),
    ({"src/core/a.cpp": "#include <unistd.h>\n"},
     "src/core/a.cpp:1: the core includes <unistd.h>, a header of an operating system"),
    ({"src/core/a.cpp": "#include <sys/stat.h>\n"}, "the core includes <sys/stat.h>"),
    ({"src/core/a.h": "#include \"platform/p.h\"\n", "src/platform/p.h": ""},
     'src/core/a.h:1: core includes "platform/p.h" of the layer platform'),
    ({"src/platform/p.h": "#include \"cli/c.h\"\n", "src/cli/c.h": ""},
     'platform includes "cli/c.h" of the layer tarnwel'),
    ({"python/src/m.cpp": "#include \"cli/c.h\"\n", "src/cli/c.h": ""},
     'python includes "cli/c.h" of the layer tarnwel'),
    ({"src/platform/p.cpp": "#include <unistd.h>\n#include \"core/a.h\"\n", "src/core/a.h": ""},
     ""),
]


def main():
    table = subprocess.run([sys.executable, CHECK, "--source", ".", "--table"],
                           capture_output=True, text=True, check=True).stdout
    wrong = 0
    for files, expected in CASES:
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            (root / "docs").mkdir()
            (root / "docs/design.md").write_text("# Design\n\n" + table)
            for name, text in files.items():
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(text)
            done = subprocess.run([sys.executable, CHECK, "--source", folder],
                                  capture_output=True, text=True)
            ok = (done.returncode == 0 and done.stdout == "") if not expected else (
                done.returncode == 1 and expected in done.stdout)
            if not ok:
                wrong += 1
                print(f"{sorted(files)}: status {done.returncode}, said {done.stdout!r}, "
                      f"wanted {expected!r}")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
