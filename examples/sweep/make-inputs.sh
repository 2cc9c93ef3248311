#!/bin/sh
# make-inputs.sh DIR grid | DIR random COUNT [SEED]
#
# Makes the inputs of a sweep in DIR: one file per orbit, DIR/orbit0001.in, orbit0002.in, ...
# (seven values on a line: r z vr vz eps N S), and DIR/manifest.csv, one line per orbit with
# its parameters: orbit,r,z,vr,vz,eps,N,S. "grid" takes every combination of the lists
# below; "random" draws COUNT start points from the ranges below (SEED: the same seed, the
# same inputs with the same awk). Edit the lists, the ranges and the run's values to suit.
set -eu

# The grid: every r with every z, vr and vz.
grid_r="6 7 8 9 10"
grid_z="0 0.5"
grid_vr="0 10"
grid_vz="-20 -10 10"
# The random set: uniform in these ranges (low high).
range_r="4 12"
range_z="-1 1"
range_vr="-40 40"
range_vz="-40 40"
# Every orbit's time step, number of steps and write interval.
eps=0.001
steps=100000
every=100

usage() {
  echo "usage: make-inputs.sh DIR grid | DIR random COUNT [SEED] (COUNT >= 1, SEED >= 0)" >&2
  exit 1
}
[ $# -ge 2 ] || usage
dir=$1
kind=$2
case $kind in
  grid) [ $# -eq 2 ] || usage ;;
  random)
    [ $# -ge 3 ] && [ $# -le 4 ] || usage
    case $3 in '' | *[!0-9]* | 0) usage ;; esac
    case ${4:-1} in '' | *[!0-9]*) usage ;; esac
    ;;
  *) usage ;;
esac
mkdir -p "$dir"
if ls "$dir"/orbit*.in > /dev/null 2>&1 || [ -e "$dir/manifest.csv" ]; then
  printf 'make-inputs.sh: %s already holds a sweep; choose a new folder\n' "$dir" >&2
  exit 2
fi

# The start points, one "r z vr vz" per line.
points() {
  if [ "$kind" = grid ]; then
    for r in $grid_r; do for z in $grid_z; do for vr in $grid_vr; do for vz in $grid_vz; do
      echo "$r $z $vr $vz"
    done; done; done; done
  else
    awk -v count="$3" -v seed="${4:-1}" -v ranges="$range_r $range_z $range_vr $range_vz" '
      BEGIN {
        split(ranges, b, " ")
        srand(seed)
        for (k = 1; k <= count; k++) {
          line = ""
          for (c = 0; c < 4; c++) {
            v = b[2 * c + 1] + (b[2 * c + 2] - b[2 * c + 1]) * rand()
            line = line (c ? " " : "") sprintf("%.4f", v)
          }
          print line
        }
      }'
  fi
}

# The folder's name through the environment: awk -v would take its backslashes as escapes.
points "$@" | sweep_dir=$dir awk -v eps="$eps" -v steps="$steps" -v every="$every" '
  BEGIN {
    dir = ENVIRON["sweep_dir"]
    manifest = dir "/manifest.csv"
    print "orbit,r,z,vr,vz,eps,N,S" > manifest
  }
  {
    orbit = sprintf("orbit%04d", NR)
    print $1, $2, $3, $4, eps, steps, every > (dir "/" orbit ".in")
    close(dir "/" orbit ".in")
    print orbit "," $1 "," $2 "," $3 "," $4 "," eps "," steps "," every > manifest
  }
  END { printf "make-inputs.sh: %d orbits in %s, listed in %s\n", NR, dir, manifest > "/dev/stderr" }'
