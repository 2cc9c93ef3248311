#!/bin/sh
# run-orbit.sh [TARNWEL OPTION...] INPUT: one orbit of a sweep, as the README's GNU parallel
# line runs each: tarnwel --quiet [OPTION...] INPUT, its messages in the input's log
# (sweep/orbit0001.log for sweep/orbit0001.in), its exit status in its .status file beside it,
# and that status as this script's own.
#
# Cancelling the sweep (Ctrl-C, or SIGTERM to parallel, which sends SIGTERM to every running
# job's process group) interrupts tarnwel, which ends in order: status 143, its table whole
# to the step reached. This shell catches the signal instead of dying of it, waits for
# tarnwel and writes that status, so that collect.sh tells a cut orbit from one not run.
set -u
if [ $# -lt 1 ]; then
  echo "usage: run-orbit.sh [TARNWEL OPTION...] INPUT" >&2
  exit 1
fi
for input; do :; done  # the last argument
stem=${input%.in}
# Caught, not ignored: tarnwel starts with each at its default and takes it as an interrupt.
trap : INT TERM HUP QUIT USR1 USR2 XCPU ALRM VTALRM PROF
status=0
tarnwel --quiet "$@" > "$stem.log" 2>&1 || status=$?
printf '%s\n' "$status" > "$stem.status"
exit "$status"
