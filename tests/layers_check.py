#!/usr/bin/env python3
"""The layers of the tree, held to what docs/design.md says of them.

Each C++ file of src/, plot/, python/src/ and web/ belongs to one layer; a file may include
only the files of its own layer and of the layers that layer stands on, and the portable
core no header of an operating system. docs/design.md's layer table is made from the same
list (--table prints it) and must be the same.

    layers_check.py --source DIR          check the tree; status 1 and one line per fault
    layers_check.py --source DIR --table  the table for docs/design.md
"""

import argparse
import re
import sys
from pathlib import Path

# name, folders (or files) it holds, the layers it may include, what it is.
LAYERS = [
    ("core", ["src/core"], [],
     "the record, the model, the run service and its one loop, the rows, the figures' "
     "trackers, the software real, the decimal conversions: portable C++, no OS header"),
    ("platform", ["src/platform"], ["core"],
     "signals and stops, the writer thread, the timers, the fault trap, descriptors"),
    ("figures", ["plot"], ["core", "platform"],
     "tables read back, the re-integration, the energy check, the analysis and summaries"),
    ("tarnwel", ["src/cli"], ["core", "platform"],
     "tarnwel's command line, its two outputs, its stops' words, progress, banner"),
    ("tarnwel-plot", ["plot/tarnwel_plot.cpp", "plot/orbit_picture.h", "plot/orbit_picture.cpp",
                      "plot/held_interrupts.h", "plot/held_interrupts.cpp"],
     ["core", "platform", "figures"], "tarnwel-plot's options and its picture (PLplot)"),
    ("python", ["python/src"], ["core", "platform", "figures"],
     "the Python module's compiled part (pybind11)"),
    ("web", ["web"], ["core", "figures"], "the browser page's compiled part (emscripten)"),
]

# Headers of an operating system rather than of the language: none of them in the core.
OS_HEADER = re.compile(r"^(unistd|signal|pthread|fcntl|poll|termios|dirent|dlfcn|spawn|"
                       r"sched|semaphore|syslog|pwd|grp|netdb|execinfo|emscripten)\.h$|"
                       r"^(sys|linux|arpa|netinet|emscripten)/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def layer_of(source: Path, path: Path):
    """The layer of a file: the one whose folder or file holds it most closely."""
    rel = path.relative_to(source).as_posix()
    best, depth = None, -1
    for name, places, _, _ in LAYERS:
        for place in places:
            if (rel == place or rel.startswith(place + "/")) and len(place) > depth:
                best, depth = name, len(place)
    return best


def resolve(source: Path, including: Path, name: str):
    """The file an #include "name" finds: beside the file, or under src/ or plot/."""
    for folder in (including.parent, source / "src", source / "plot"):
        candidate = folder / name
        if candidate.is_file():
            return candidate.resolve()
    return None


def faults(source: Path):
    allowed = {name: set(below) | {name} for name, _, below, _ in LAYERS}
    found = []
    for path in sorted(source.rglob("*")):
        if path.suffix not in SUFFIXES or not path.is_file() or "build" in path.parts:
            continue
        layer = layer_of(source, path)
        if layer is None:
            continue
        rel = path.relative_to(source).as_posix()
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            if kind == "<":
                if layer == "core" and OS_HEADER.search(name):
                    found.append(f"{rel}:{number}: the core includes <{name}>, a header of an "
                                 "operating system; it belongs in src/platform")
                continue
            target = resolve(source, path, name)
            if target is None:
                continue
            target_layer = layer_of(source, target)
            if target_layer is not None and target_layer not in allowed[layer]:
                found.append(f'{rel}:{number}: {layer} includes "{name}" of the layer '
                             f"{target_layer}, which it does not stand on")
    return found


def table():
    lines = ["| layer | where | stands on | what |", "|---|---|---|---|"]
    for name, places, below, what in LAYERS:
        lines.append(f"| {name} | {', '.join(f'`{p}`' for p in places)} | "
                     f"{', '.join(below) or '(nothing)'} | {what} |")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--table", action="store_true")
    args = parser.parse_args()
    if args.table:
        sys.stdout.write(table())
        return 0
    source = args.source.resolve()
    found = faults(source)
    design = (source / "docs/design.md").read_text()
    if table() not in design:
        found.append("docs/design.md: its layer table is not the one of tests/layers_check.py "
                     "(make it with: python3 tests/layers_check.py --source . --table)")
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
