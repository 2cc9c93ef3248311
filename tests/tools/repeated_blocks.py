#!/usr/bin/env python3
"""Blocks of six or more lines written twice in the tree's code.

Lines are compared with their blanks trimmed; blank lines, lines of a brace alone,
comments' own lines, #include and import lines are passed over. With --base REF only the blocks that touch a line
changed since REF are shown, so that a change is checked for what it wrote twice.

    tests/tools/repeated_blocks.py [--base main] [--lines 6]
"""

import argparse
import subprocess
import sys
from collections import defaultdict
from pathlib import Path

SUFFIXES = {".h", ".cpp", ".py", ".sh", ".js", ".cmake"}
SKIP = {"", "{", "}", "};", "});", ")", "]", "*/"}


def code_lines(path):
    """(line number, trimmed text) of the lines that count."""
    kept = []
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        text = line.strip()
        if text in SKIP or text.startswith(("//", "#", "/*", "* ", "import ", "from ")):
            continue
        kept.append((number, text))
    return kept


def changed_lines(base):
    """file -> the line numbers added or changed since base."""
    diff = subprocess.run(["git", "diff", "-U0", base, "--"], capture_output=True, text=True,
                          check=True).stdout
    changed, current = defaultdict(set), None
    for line in diff.splitlines():
        if line.startswith("+++ "):
            current = line[6:] if line.startswith("+++ b/") else None
        elif line.startswith("@@") and current:
            added = line.split()[2][1:].split(",")
            start, count = int(added[0]), int(added[1]) if len(added) > 1 else 1
            changed[current].update(range(start, start + count))
    return changed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base", help="show only blocks touching lines changed since BASE")
    parser.add_argument("--lines", type=int, default=6)
    args = parser.parse_args()
    listed = subprocess.run(["git", "ls-files"], capture_output=True, text=True)
    files = listed.stdout.split() if listed.returncode == 0 else [  # a tree without git
        str(p) for p in Path(".").rglob("*")
        if not any(part.startswith(("build", ".")) or part == "node_modules" for part in p.parts)]
    windows = defaultdict(list)
    for name in files:
        path = Path(name)
        if path.suffix not in SUFFIXES or not path.is_file() or name.startswith("fuzz/corpus"):
            continue
        lines = code_lines(path)
        for k in range(len(lines) - args.lines + 1):
            block = tuple(text for _, text in lines[k:k + args.lines])
            windows[block].append((name, lines[k][0], lines[k + args.lines - 1][0]))
    changed = changed_lines(args.base) if args.base else None
    shown = 0
    for block, places in windows.items():
        if len(places) < 2 or len({(f, a) for f, a, _ in places}) < 2:
            continue
        if changed is not None and not any(
                changed.get(f, set()) & set(range(a, b + 1)) for f, a, b in places):
            continue
        shown += 1
        print(" and ".join(f"{f}:{a}-{b}" for f, a, b in places[:4]))
    return 1 if shown else 0


if __name__ == "__main__":
    sys.exit(main())
