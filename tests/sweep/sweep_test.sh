#!/usr/bin/env bash
# sweep_test.sh parallel|slurm SOURCE_DIR TARNWEL TARNWEL_PLOT: the sweep of the README's
# "Many orbits", run as that page writes it, with the
# commands taken from its blocks: the inputs made by examples/sweep/make-inputs.sh (one of
# them changed to fail: S = 0), the runs by GNU parallel or by a Slurm job array on a
# one-node cluster started here, and the figures collected. Every orbit must leave the
# table, the messages and the exit status of its run alone, and the CSV must be the
# manifest joined with them. TARNWEL and TARNWEL_PLOT: the built programs.
#
# The Slurm cluster: munged, slurmctld and slurmd on this machine, on free ports, with a
# slurm.conf, a munge key and every state file in a folder of this run's own; they are
# stopped at the end, also when the test fails. It needs root (munged and slurmd run as
# root, as in CI); elsewhere the test is skipped (status 77) with a line that says why.
set -euo pipefail
mode=$1
source_dir=$(cd "$2" && pwd)
tarnwel=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
tarnwel_plot=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
# The page the commands come from: README.md's "Many orbits", each block after a line
# <!-- sweep: NAME -->.
page=$source_dir/README.md
say() { echo "sweep_test ($mode): $*" >&2; }
fail() {
  say "FAILED: $*"
  exit 1
}
grep -q '^<!-- sweep: make -->$' "$page" || fail "$page has no block after <!-- sweep: make -->"

if [ "$mode" = parallel ] && ! command -v parallel > /dev/null; then
  echo "sweep_test (parallel): skipped: no GNU parallel (Debian parallel)"
  exit 77
fi
if [ "$mode" = slurm ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "sweep_test (slurm): skipped: a one-node Slurm needs root to start munged and slurmd"
    exit 77
  fi
  for command in munged slurmctld slurmd sbatch squeue scancel sinfo; do
    if ! command -v "$command" > /dev/null; then
      echo "sweep_test (slurm): skipped: no $command (Debian slurm-wlm and munge)"
      exit 77
    fi
  done
fi

work=$(mktemp -d)
chmod 755 "$work"  # munged requires the folders of its socket to be open to all
daemons=()
stop_cluster() {
  if [ -n "${SLURM_CONF:-}" ]; then scancel --quiet --full "${job:-0}" 2> /dev/null || true; fi
  local pid
  for pid in "${daemons[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${daemons[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2> /dev/null || true
  done
  daemons=()
}
cleanup() {
  stop_cluster
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# block NAME: the shell lines of the page's block NAME.
block() {
  awk -v marker="<!-- sweep: $1 -->" '
    $0 == marker { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }' "$page"
}
# run_block NAME [TREE]: runs it in the sweep's folder (TREE, $work/tree if not given), as
# from the top of the source tree.
run_block() {
  local lines
  lines=$(block "$1")
  [ -n "$lines" ] || fail "no block '$1' in $page"
  (cd "${2:-$work/tree}" && bash -c "set -e; $lines")
}
# sweep_with_a_fifo TREE: the page's sweep made in TREE, its first orbit's input a FIFO, whose
# opening for writing returns once tarnwel has opened it: a run that has begun and waits.
sweep_with_a_fifo() {
  mkdir -p "$1"
  ln -s "$source_dir/examples" "$1/examples"
  run_block make "$1" > /dev/null 2>&1 || fail "the block 'make' failed in $1"
  rm "$1/sweep/orbit0001.in"
  mkfifo "$1/sweep/orbit0001.in"
}

# The programs on the PATH, as installed ones would be.
mkdir -p "$work/bin" "$work/tree"
ln -s "$tarnwel" "$work/bin/tarnwel"
ln -s "$tarnwel_plot" "$work/bin/tarnwel-plot"
export PATH="$work/bin:$PATH"
ln -s "$source_dir/examples" "$work/tree/examples"

# The inputs, and one orbit that fails: S = 0 stops it at step 2.
run_block make > /dev/null 2>&1 || fail "the block 'make' failed"
sweep=$work/tree/sweep
orbits=$(($(wc -l < "$sweep/manifest.csv") - 1))
[ "$orbits" -ge 50 ] || fail "$orbits orbits; the sweep needs 50 or more"
read -r r z vr vz eps N _ < "$sweep/orbit0007.in"
echo "$r $z $vr $vz $eps $N 0" > "$sweep/orbit0007.in"
sed -i "s/^\(orbit0007,.*\),[^,]*\$/\1,0/" "$sweep/manifest.csv"
grep -q '^orbit0007,.*,0$' "$sweep/manifest.csv" || fail "orbit0007 not changed in the manifest"

# make-inputs.sh's random set (once, with the parallel sweep): the same seed gives the same
# inputs and another seed others; each input holds its manifest line's values, in the
# script's ranges; a folder that holds a sweep, or a wrong COUNT, is refused.
if [ "$mode" = parallel ]; then
  make=$source_dir/examples/sweep/make-inputs.sh
  (cd "$work" && "$make" rand1 random 50 3 && "$make" rand2 random 50 3 && "$make" rand3 random 50 4) \
    2> /dev/null || fail "make-inputs.sh random failed"
  cmp -s "$work/rand1/manifest.csv" "$work/rand2/manifest.csv" || fail "random: one seed, other inputs"
  ! cmp -s "$work/rand1/manifest.csv" "$work/rand3/manifest.csv" || fail "random: two seeds, one set"
  (cd "$work/rand1" && awk -F, 'NR > 1 {
      if ($1 != sprintf("orbit%04d", NR - 1)) { print "numbering: " $1; exit 1 }
      if ($2 < 4 || $2 > 12 || $3 < -1 || $3 > 1 || $4 < -40 || $4 > 40 || $5 < -40 || $5 > 40) {
        print "out of range: " $0; exit 1
      }
      getline input < ($1 ".in")
      if (input != $2 " " $3 " " $4 " " $5 " " $6 " " $7 " " $8) { print $1 ".in: " input; exit 1 }
    }
    END { if (NR != 51) { print NR - 1 " orbits"; exit 1 } }' manifest.csv) > "$work/check" ||
    fail "random set: $(cat "$work/check")"
  status=0
  "$make" "$work/rand1" grid 2> /dev/null || status=$?
  [ "$status" -eq 2 ] || fail "make-inputs.sh into a sweep's folder: status $status, not 2"
  for args in "random 0" "random 5x" "random 5 -1" "grid 3" "lines"; do
    status=0
    # shellcheck disable=SC2086
    "$make" "$work/wrong" $args 2> /dev/null || status=$?
    [ "$status" -eq 1 ] && [ ! -e "$work/wrong" ] || fail "make-inputs.sh DIR $args: status $status"
  done
  # A folder's name is taken as it is, backslashes and all, by each script and its messages.
  odd='odd\tname\n\\'
  (cd "$work" && "$make" "$odd" grid) 2> "$work/odd.err" || fail "make-inputs.sh $odd: $(cat "$work/odd.err")"
  [ "$(cat "$work/odd.err")" = "make-inputs.sh: 60 orbits in $odd, listed in $odd/manifest.csv" ] ||
    fail "make-inputs.sh $odd said: $(cat "$work/odd.err")"
  [ "$(wc -l < "$work/$odd/manifest.csv")" -eq 61 ] && [ -f "$work/$odd/orbit0060.in" ] ||
    fail "make-inputs.sh $odd: not 60 orbits in that folder"
  status=0
  (cd "$work" && "$make" "$odd" grid) 2> "$work/odd.err" || status=$?
  [ "$status" -eq 2 ] &&
    [ "$(cat "$work/odd.err")" = "make-inputs.sh: $odd already holds a sweep; choose a new folder" ] ||
    fail "make-inputs.sh into $odd again: status $status, '$(cat "$work/odd.err")'"
  status=0
  (cd "$work" && "$source_dir/examples/sweep/collect.sh" "$odd") > /dev/null 2> "$work/odd.err" ||
    status=$?
  [ "$status" -eq 1 ] && [ "$(sed -n 1p "$work/odd.err")" = \
    "collect.sh: orbit0001: not run (no $odd/orbit0001.status)" ] ||
    fail "collect.sh $odd: status $status, '$(sed -n 1p "$work/odd.err")'"
fi

# Each orbit alone, in a folder of its own, as a plain run.
for input in "$sweep"/orbit*.in; do
  orbit=$(basename "$input" .in)
  mkdir -p "$work/alone/$orbit"
  cp "$input" "$work/alone/$orbit/tarnwel.in"
  (cd "$work/alone/$orbit" && { status=0; tarnwel > console 2> err < /dev/null || status=$?; echo $status > status; })
done

start_cluster() {
  local conf=$work/slurm host ports
  mkdir -p "$conf/munge" "$conf/state" "$conf/spool"
  chmod 755 "$conf" "$conf/munge"
  head -c 1024 /dev/urandom > "$conf/munge/munge.key"
  chmod 400 "$conf/munge/munge.key"
  # Each daemon in the foreground under timeout(1), which it does not outlive even if this
  # script is killed outright (CTest's TIMEOUT).
  local life=280
  timeout --kill-after=5 $life munged --foreground --socket="$conf/munge/socket" \
    --key-file="$conf/munge/munge.key" --pid-file="$conf/munge/pid" \
    --log-file="$conf/munge/log" --seed-file="$conf/munge/seed" > "$conf/munged.out" 2>&1 &
  daemons+=($!)
  for _ in $(seq 50); do [ -S "$conf/munge/socket" ] && break; sleep 0.1; done
  [ -S "$conf/munge/socket" ] || fail "munged did not start: $(tail -n 3 "$conf/munged.out")"
  host=$(hostname -s)
  ports=$(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
  read -r ctld_port d_port <<< "$ports"
  cat > "$conf/slurm.conf" << CONF
ClusterName=tarnwelsweep
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$d_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$conf/munge/socket
CredType=cred/munge
StateSaveLocation=$conf/state
SlurmdSpoolDir=$conf/spool
SlurmctldPidFile=$conf/slurmctld.pid
SlurmdPidFile=$conf/slurmd.pid
SlurmctldLogFile=$conf/slurmctld.log
SlurmdLogFile=$conf/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
NodeName=sweepnode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=2 RealMemory=1000 State=UNKNOWN
PartitionName=sweep Nodes=sweepnode Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF=$conf/slurm.conf
  timeout --kill-after=5 $life slurmctld -D -i -f "$SLURM_CONF" > "$conf/slurmctld.out" 2>&1 &
  daemons+=($!)
  timeout --kill-after=5 $life slurmd -D -N sweepnode -f "$SLURM_CONF" > "$conf/slurmd.out" 2>&1 &
  daemons+=($!)
  for _ in $(seq 100); do
    [ "$(sinfo -h -n sweepnode -o %t 2> /dev/null)" = idle ] && return 0
    sleep 0.2
  done
  fail "the one-node cluster is not up after 20 s: $(tail -n 5 "$conf"/slurm*.log)"
}

if [ "$mode" = parallel ]; then
  status=0
  run_block parallel || status=$?
  [ "$status" -eq 1 ] || fail "parallel ended with status $status, not 1 (the one failed run)"
  [ "$(tail -n +2 "$sweep/runs.log" | wc -l)" -eq "$orbits" ] || fail "runs.log lacks runs"
else
  start_cluster
  submitted=$(run_block slurm) || fail "sbatch failed: $submitted"
  job=${submitted##* }
  [[ "$job" =~ ^[0-9]+$ ]] || fail "sbatch said '$submitted'"
  for _ in $(seq 1000); do
    [ -z "$(squeue -h -j "$job" 2> /dev/null)" ] && break
    sleep 0.2
  done
  [ -z "$(squeue -h -j "$job")" ] || fail "job $job not done after 200 s"
  tasks=$(find "$work/tree" -maxdepth 1 -name "tarnwel-sweep-${job}_*.log" | wc -l)
  [ "$tasks" -ge 5 ] || fail "$tasks tasks ran, not one per chunk of 10"
  [ "$(cat "$work/tree/tarnwel-sweep-${job}_0.log")" = \
    "orbit0007: exit status 3; its messages are in sweep/orbit0007.log" ] ||
    fail "task 0's log: $(cat "$work/tree/tarnwel-sweep-${job}_0.log")"
  [ "$(cat "$work"/tree/tarnwel-sweep-"$job"_*.log | wc -l)" -eq 1 ] ||
    fail "the tasks' logs say more than the one failed orbit"

  # Cancelling a task: scancel while its first orbit runs. That orbit's input is a FIFO, whose
  # opening for writing here returns once tarnwel has opened it in the task. The cut orbit
  # has its status, 143, the rest of the chunk is not run, and the task's log says so.
  cancel=$work/cancel
  sweep_with_a_fifo "$cancel"
  submitted=$(cd "$cancel" && sbatch --array=0 examples/sweep/sweep.sbatch sweep 10) ||
    fail "sbatch of the task to cancel failed: $submitted"
  job=${submitted##* }
  exec 8> "$cancel/sweep/orbit0001.in"
  scancel "$job"
  for _ in $(seq 1000); do
    [ -z "$(squeue -h -j "$job" 2> /dev/null)" ] && break
    sleep 0.2
  done
  [ -z "$(squeue -h -j "$job")" ] || fail "the cancelled job $job not done after 200 s"
  exec 8>&-
  [ "$(cat "$cancel/sweep/orbit0001.status" 2> /dev/null)" = 143 ] ||
    fail "the cancelled orbit0001: status '$(cat "$cancel/sweep/orbit0001.status" 2> /dev/null)', not 143"
  [ "$(tr -d '\r' < "$cancel/sweep/orbit0001.log")" = \
    "tarnwel: interrupted by SIGTERM before the run began" ] ||
    fail "the cancelled orbit0001's log: $(cat "$cancel/sweep/orbit0001.log")"
  [ ! -e "$cancel/sweep/orbit0002.status" ] || fail "orbit0002 ran after the cancel"
  # The task's log, but for slurmstepd's own line on the cancel.
  [ "$(grep -v '^slurmstepd' "$cancel/tarnwel-sweep-${job}_0.log")" = "$(printf '%s\n' \
    "orbit0001: exit status 143; its messages are in sweep/orbit0001.log" \
    "orbit0002 and the rest of the chunk: not run (the task was cancelled)")" ] ||
    fail "the cancelled task's log: $(cat "$cancel/tarnwel-sweep-${job}_0.log")"
  stop_cluster
fi

# Every orbit as alone: the table, the messages and the exit status.
for input in "$sweep"/orbit*.in; do
  orbit=$(basename "$input" .in)
  cmp -s "$sweep/$orbit.out" "$work/alone/$orbit/tarnwel.out" ||
    fail "$orbit: the table differs from its run alone"
  cmp -s "$sweep/$orbit.log" "$work/alone/$orbit/err" ||
    fail "$orbit: the log is not the error output of its run alone"
  cmp -s "$sweep/$orbit.status" "$work/alone/$orbit/status" ||
    fail "$orbit: exit status $(cat "$sweep/$orbit.status"), alone $(cat "$work/alone/$orbit/status")"
done
[ "$(cat "$sweep/orbit0007.status")" = 3 ] && grep -q '^Divide error' "$sweep/orbit0007.log" ||
  fail "orbit0007 did not stop with its divide error in its log"

# The figures: the manifest joined with each status and its table's summary.
summary_status=0
tarnwel-plot --summary=csv --no-picture "$sweep/orbit0001.out" > /dev/null 2>&1 || summary_status=$?
if [ "$summary_status" -eq 1 ]; then  # a command line it does not take
  echo "sweep_test ($mode): the runs as alone; the figures skipped: this tarnwel-plot has no --summary"
  exit 77
fi
status=0
run_block collect 2> "$work/collect.err" || status=$?
[ "$status" -eq 1 ] || fail "collect.sh ended with status $status, not 1"
[ "$(cat "$work/collect.err")" = "collect.sh: orbit0007: exit status 3 (see sweep/orbit0007.log)" ] ||
  fail "collect.sh said: $(cat "$work/collect.err")"
csv=$sweep/figures.csv
summary_header=$(cd "$work/tree" && tarnwel-plot --summary=csv --no-picture sweep/orbit0001.out | sed -n 1p)
summary_names=$(echo "$summary_header" | sed 's/,eps,/,summary_eps,/; s/,N,S,/,summary_N,summary_S,/')
[ "$(sed -n 1p "$csv")" = "$(sed -n 1p "$sweep/manifest.csv"),status,$summary_names" ] ||
  fail "figures.csv's header: $(sed -n 1p "$csv")"
# Each column's name once, in any case (tools that ignore case take E and e for one).
[ -z "$(sed -n 1p "$csv" | tr , '\n' | tr '[:upper:]' '[:lower:]' | sort | uniq -d)" ] ||
  fail "figures.csv's header repeats a name, in some case: $(sed -n 1p "$csv")"
[ "$(wc -l < "$csv")" -eq $((orbits + 1)) ] || fail "figures.csv: not one line per orbit"
empty_figures=$(echo "$summary_header" | tr -cd ,)
# Every table's summary from one call of tarnwel-plot, a line per table in order (the tables
# are those of the runs alone, above).
(cd "$work/tree" && tarnwel-plot --summary=csv --no-picture sweep/orbit*.out > "$work/summaries" 2> /dev/null) || true
line=1
while IFS= read -r manifest_line; do
  line=$((line + 1))
  orbit=${manifest_line%%,*}
  status=$(cat "$work/alone/$orbit/status")
  figures=$empty_figures
  [ "$status" -eq 0 ] && figures=$(sed -n "${line}p" "$work/summaries")
  got=$(sed -n "${line}p" "$csv")
  [ "$got" = "$manifest_line,$status,$figures" ] ||
    fail "figures.csv line $line: '$got', not '$manifest_line,$status,$figures'"
done < <(tail -n +2 "$sweep/manifest.csv")

# Cancelling a sweep: SIGTERM to GNU parallel, run by the page's line, while an orbit runs.
# That orbit's input is a FIFO, whose opening for writing here returns once tarnwel has
# opened it: the run has begun and waits for its input. Every orbit that began must then
# have its status (the one cut 143), and collect.sh name the cut one by it, not as not run.
if [ "$mode" = parallel ]; then
  cancel=$work/cancel
  sweep_with_a_fifo "$cancel"
  line=$(block parallel)
  [ "$(printf '%s\n' "$line" | wc -l)" -eq 1 ] || fail "the block 'parallel' is not one line"
  # Every process of the sweep holds the write end of held (descriptor 7): its end, read
  # here, comes once they have all ended, also a job that parallel gave up on as it started.
  mkfifo "$work/held"
  exec 6<> "$work/held"
  (cd "$cancel" && eval "exec $line") > "$work/cancel.out" 2>&1 7> "$work/held" &
  parallel_pid=$!
  exec 8> "$cancel/sweep/orbit0001.in"
  kill -TERM "$parallel_pid"
  status=0
  wait "$parallel_pid" || status=$?
  exec 8>&- 5< "$work/held" 6>&-
  cat <&5 > /dev/null
  exec 5<&-
  [ "$status" -ne 0 ] || fail "parallel ended with status 0 though cancelled"
  [ "$(cat "$cancel/sweep/orbit0001.status" 2> /dev/null)" = 143 ] ||
    fail "the cancelled orbit0001: status '$(cat "$cancel/sweep/orbit0001.status" 2> /dev/null)', not 143"
  [ "$(tr -d '\r' < "$cancel/sweep/orbit0001.log")" = \
    "tarnwel: interrupted by SIGTERM before the run began" ] ||
    fail "the cancelled orbit0001's log: $(cat "$cancel/sweep/orbit0001.log")"
  for log in "$cancel"/sweep/orbit*.log; do
    [ -s "${log%.log}.status" ] || fail "$(basename "$log" .log) began but has no status"
  done
  status=0
  run_block collect "$cancel" 2> "$work/cancel.err" || status=$?
  [ "$status" -eq 1 ] || fail "collect.sh after the cancel ended with status $status, not 1"
  [ "$(sed -n 1p "$work/cancel.err")" = "collect.sh: orbit0001: exit status 143 (see sweep/orbit0001.log)" ] ||
    fail "collect.sh after the cancel said first: $(sed -n 1p "$work/cancel.err")"
fi

# The awk block counts what a numeric comparison counts.
want=$(awk '$8 + 0 > 1000 { n++ } END { print n + 0 }' "$sweep/orbit0001.out")
[ "$(run_block awk)" = "$want" ] || fail "the awk block does not count $want rows"

say "$orbits orbits in $( [ "$mode" = slurm ] && echo "$tasks array tasks" || echo "runs of GNU parallel" ), each as alone; figures.csv joined with the manifest"
