#!/usr/bin/env bash
# Brings up the one-node test cluster in BUILD/slurm-cluster, checks it runs a job array and a
# step, then runs the tests labelled "slurm" with SLURM_CONF set; the cluster always goes down.
set -euo pipefail
build=${1:?usage: $0 BUILD}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
cluster=$build/slurm-cluster
work=$build/slurm-smoke
JOB_TIMEOUT=120 # seconds any one Slurm command may take
# CI may start us with standard input closed; srun then at times printed nothing of its task's
# output (exit status 0 all the same), so every command here reads /dev/null instead.
exec </dev/null

# Seconds since $started, to a tenth.
since() {
  local ms=$((($(date +%s%N) - started) / 1000000))
  printf '%d.%d' $((ms / 1000)) $((ms % 1000 / 100))
}

trap '"$here/slurm-cluster.sh" stop "$cluster"' EXIT
started=$(date +%s%N)
# A cluster that cannot start has said why; its exit status ends this script.
settings=$("$here/slurm-cluster.sh" start "$cluster")
eval "$settings"
export SLURM_CONF
echo "cluster up in $(since) s: SLURM_CONF=$SLURM_CONF"

# A job array of four tasks, two at a time, each writing one file named after its task.
rm -rf "$work"
mkdir -p "$work/out"
cat >"$work/task.sh" <<'TASK'
#!/bin/sh
echo "task $SLURM_ARRAY_TASK_ID of $SLURM_ARRAY_JOB_ID" >"$1/task-$SLURM_ARRAY_TASK_ID.txt"
TASK
passed=0
failed=0
check() {
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $*" >&2; fi
}
arrayRuns() {
  local id
  timeout $JOB_TIMEOUT sbatch --wait --quiet --array=0-3%2 --output="$work/out/slurm-%A_%a.out" \
    "$work/task.sh" "$work/out" || return 1
  for id in 0 1 2 3; do
    grep -q "^task $id of " "$work/out/task-$id.txt" || return 1
  done
  [ "$(find "$work/out" -name 'task-*.txt' | wc -l)" -eq 4 ]
}
stepRuns() {
  [ "$(timeout $JOB_TIMEOUT srun --quiet hostname)" = "$(hostname)" ]
}
started=$(date +%s%N)
check arrayRuns
check stepRuns
echo "smoke test in $(since) s"
echo "slurm smoke: $passed passed, $failed failed"
[ $failed -eq 0 ]

# The tests that need a cluster carry the label "slurm"; plain `make test` leaves them out.
cd "$build"
if ctest -N -L slurm | grep -q '^Total Tests: 0$'; then
  echo "no tests labelled slurm"
else
  ctest --output-on-failure -L slurm
fi
