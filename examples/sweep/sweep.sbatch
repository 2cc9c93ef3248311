#!/bin/sh
# sweep.sbatch DIR [CHUNK]: a Slurm job array over the sweep that make-inputs.sh made in DIR.
# Task K runs the orbits K*CHUNK+1 to (K+1)*CHUNK of DIR/manifest.csv one after another
# (CHUNK: 10 when not given), each with --quiet, its messages in DIR/orbitNNNN.log and its
# exit status in DIR/orbitNNNN.status beside its table DIR/orbitNNNN.out. Submit one task
# per chunk, from the folder that holds DIR:
#   n=$(($(wc -l < DIR/manifest.csv) - 1))
#   sbatch --array=0-$(((n - 1) / CHUNK)) sweep.sbatch DIR CHUNK
# A task ends with status 1 when one of its orbits failed, and names it in its own log.
# A task cancelled (scancel, or its time limit: SIGTERM to each of its processes) cuts the
# orbit it runs, which ends in order (status 143, its table whole to the step reached); the
# task writes that status, starts no more orbits and ends with status 1.
#SBATCH --job-name=tarnwel-sweep
#SBATCH --time=00:30:00
#SBATCH --mem=100M
#SBATCH --cpus-per-task=1
#SBATCH --output=%x-%A_%a.log
set -u
dir=${1:?usage: sbatch --array=0-K sweep.sbatch DIR [CHUNK]}
chunk=${2:-10}
task=${SLURM_ARRAY_TASK_ID:?sweep.sbatch runs as a task of a job array (sbatch --array)}
if [ ! -r "$dir/manifest.csv" ]; then
  printf 'sweep.sbatch: no %s/manifest.csv (make-inputs.sh makes it)\n' "$dir" >&2
  exit 2
fi

# Line 1 of the manifest is its header; the chunk's orbits are the lines after it.
first=$((task * chunk + 2))
failed=0
# Caught, not ignored (tarnwel starts with each at its default), so that this shell outlives
# the orbit a signal cuts and writes its status.
cancelled=
trap 'cancelled=yes' INT TERM HUP QUIT USR1 USR2 XCPU ALRM VTALRM PROF
for orbit in $(sed -n "${first},$((first + chunk - 1))p" "$dir/manifest.csv" | cut -d, -f1); do
  if [ -n "$cancelled" ]; then
    printf '%s and the rest of the chunk: not run (the task was cancelled)\n' "$orbit"
    failed=1
    break
  fi
  status=0
  tarnwel --quiet "$dir/$orbit.in" > "$dir/$orbit.log" 2>&1 || status=$?
  echo "$status" > "$dir/$orbit.status"
  if [ "$status" -ne 0 ]; then
    printf '%s: exit status %s; its messages are in %s\n' "$orbit" "$status" "$dir/$orbit.log"
    failed=1
  fi
done
exit "$failed"
