#!/usr/bin/env python3
"""The example run shows what a new user needs: the table, not the console.

  example_check.py BUILD

Builds the target run-example in BUILD (what `cmake --workflow --preset example` ends with)
and checks what it prints: every row of example-run/tarnwel.out, a few lines about the run,
and none of the console's banner or step lines, which are in example-run/console.txt.
"""
import os
import subprocess
import sys

build = sys.argv[1]
done = subprocess.run(['cmake', '--build', build, '--target', 'run-example'],
                      capture_output=True, timeout=300)
out = done.stdout.decode('utf-8', 'replace').replace('\r\n', '\n')
problems = []
if done.returncode != 0:
    problems.append(f'the build of run-example ended with {done.returncode}: '
                    + done.stderr.decode('utf-8', 'replace'))
run = os.path.join(build, 'example-run')
try:
    rows = open(os.path.join(run, 'tarnwel.out'), newline='').read().split('\r\n')[:-1]
    console = open(os.path.join(run, 'console.txt'), newline='').read().split('\r\n')
except OSError as e:
    rows, console = [], []
    problems.append(f'no example-run/tarnwel.out or example-run/console.txt: {e}')
printed = out.splitlines()
# The table, whole and in order, as one block.
if rows and '\n'.join(rows) not in out:
    problems.append('the table is not shown whole')
if not any(line.startswith('Numerical integration') for line in console):
    problems.append('example-run/console.txt does not hold the banner')
if '5000' not in console:
    problems.append('example-run/console.txt does not hold the step lines')
if any(line.startswith('Numerical integration') for line in printed):
    problems.append('the banner is shown')
steps = [line for line in printed if line.strip().isdigit()]
if steps:
    problems.append(f'{len(steps)} step lines are shown ({steps[0]!r}, ...)')
if len(printed) > len(rows) + 12:
    problems.append(f'{len(printed)} lines are shown for a table of {len(rows)} rows')
if 'console.txt' not in out:
    problems.append('the output does not say where the console went')
for p in problems:
    print('example: ' + p)
print(f'example: {len(problems)} problem(s); {len(printed)} lines shown, {len(rows)} rows')
sys.exit(1 if problems else 0)
