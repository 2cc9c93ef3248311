# Sourced by matrix.sh and aarch64.sh: a run of tarnwel on one input in a folder of its own,
# and the comparison of two such runs, file by file.

# run_in_folder PROGRAM INPUT DIR: DIR gets INPUT as tarnwel.in, and the run leaves there its
# stdout, stderr, status and tarnwel.out ("(no tarnwel.out)" when it made none).
run_in_folder() {
  local program=$1 input=$2 dir=$3 status=0
  mkdir -p "$dir"
  cp "$input" "$dir/tarnwel.in"
  ( cd "$dir" && "$program" > stdout 2> stderr < /dev/null ) || status=$?
  echo "$status" > "$dir/status"
  [ -e "$dir/tarnwel.out" ] || echo "(no tarnwel.out)" > "$dir/tarnwel.out"
}

# same_run WHAT REF DIR: true when DIR holds REF's status, stdout, stderr and tarnwel.out;
# else says which differ, as WHAT, with the start of the difference.
same_run() {
  local what=$1 ref=$2 dir=$3 f same=0
  for f in status stdout stderr tarnwel.out; do
    if ! cmp -s "$ref/$f" "$dir/$f"; then
      echo "$what: $f differs:" >&2
      diff "$ref/$f" "$dir/$f" | head -n 6 >&2 || true
      same=1
    fi
  done
  return $same
}
