#!/usr/bin/env bash
# A throwaway one-node Slurm cluster for tests: munged, slurmctld and slurmd all live in DIR,
# with their own key, socket, ports, state and logs, so nothing touches /etc or a system cluster
# (munged's key and socket in a folder of their own under /tmp, which DIR's run/ names).
# Works as root without systemd. Installs nothing: tools/install-slurm-deps.sh does that.
#
#   tools/slurm-cluster.sh start DIR    brings the cluster up, prints "export SLURM_CONF=DIR/slurm.conf"
#   tools/slurm-cluster.sh stop DIR     ends the jobs and the three daemons and waits for them
#   tools/slurm-cluster.sh status DIR   says which daemons run and what sinfo shows
#
# Written against Slurm 22.05 (Debian 12) and munge 0.5.15.
set -euo pipefail

START_TIMEOUT=${SLURM_CLUSTER_START_TIMEOUT:-60} # seconds until the node must be idle
STOP_TIMEOUT=20                                  # seconds a daemon gets to end after SIGTERM

usage() {
  echo "usage: $0 start|stop|status DIR" >&2
  exit 2
}

[ $# -eq 2 ] || usage
action=$1
dir=$2
case $action in start | stop | status) ;; *) usage ;; esac
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac

conf=$dir/slurm.conf
# The folder as the daemons see it: DIR itself, or a short link to it when DIR is deep, because
# slurmd listens on a Unix socket in it and a socket's path holds at most 107 bytes.
root=$dir
MAX_ROOT_LENGTH=60
# The daemons by pid file, each with the name its process has in /proc/PID/comm, so a pid the
# system has since given to another process is never signalled.
daemons=(slurmd:run/slurmd.pid slurmctld:run/slurmctld.pid munged:run/munged.pid)

# Prints the pid of a daemon of this cluster when it runs.
runningPid() {
  local name=$1 file=$dir/$2 pid
  [ -s "$file" ] || return 1
  pid=$(tr -dc 0-9 <"$file")
  [ -n "$pid" ] && [ -r "/proc/$pid/comm" ] || return 1
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ] || return 1
  echo "$pid"
}

logTails() {
  local log
  for log in "$dir"/log/*.log; do
    [ -f "$log" ] || continue
    echo "---- last lines of $log" >&2
    tail -n 25 "$log" >&2
  done
}

# Reports, shows the logs and, when a start fails, ends whatever part of the cluster came up.
starting=0
fail() {
  echo "slurm-cluster: $*" >&2
  logTails
  [ $starting -eq 0 ] || stopCluster
  exit 1
}

# Sends SIGTERM to the given daemons (name:pidfile) and waits until they are gone, with SIGKILL
# for any still there after STOP_TIMEOUT.
terminate() {
  local entry name pid waited=0 pids=()
  for entry in "$@"; do
    name=${entry%%:*}
    pid=$(runningPid "$name" "${entry#*:}") || continue
    kill -TERM "$pid" 2>/dev/null || true
    pids+=("$name:$pid")
  done
  for entry in ${pids[@]+"${pids[@]}"}; do
    name=${entry%%:*}
    pid=${entry#*:}
    while [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ]; do
      if [ $waited -ge $((STOP_TIMEOUT * 10)) ]; then
        echo "slurm-cluster: $name ($pid) ignored SIGTERM for ${STOP_TIMEOUT}s, killing it" >&2
        kill -KILL "$pid" 2>/dev/null || true
        sleep 0.2
        break
      fi
      sleep 0.1
      waited=$((waited + 1))
    done
  done
}

stopCluster() {
  # Jobs still running would leave slurmstepd processes behind once slurmd is gone.
  if [ -f "$conf" ] && runningPid slurmctld run/slurmctld.pid >/dev/null; then
    SLURM_CONF=$conf timeout 10 scancel --user="$(id -un)" >/dev/null 2>&1 || true
    for _ in $(seq 1 20); do
      [ -z "$(SLURM_CONF=$conf timeout 5 squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.5
    done
  fi
  # slurmd and slurmctld each take seconds to end, so they end together; munged goes last as
  # they authenticate through it until then.
  terminate slurmd:run/slurmd.pid slurmctld:run/slurmctld.pid
  terminate munged:run/munged.pid
  dropMungeFolder
  dropShortLink
}

shortenRoot() {
  local link
  [ ${#dir} -gt $MAX_ROOT_LENGTH ] || return 0
  link=$(mktemp -d /tmp/slurm-cluster.XXXXXX)
  chmod 0755 "$link"
  ln -s "$dir" "$link/c"
  echo "$link" >"$dir/run/short-link"
  root=$link/c
}

# munged's socket, key and seed, in a folder of their own under /tmp: munged refuses a socket
# any folder above which not all users may enter, and DIR may lie in a private one (mktemp -d).
makeMungeFolder() {
  munge=$(mktemp -d /tmp/slurm-munge.XXXXXX)
  chmod 0755 "$munge"
  echo "$munge" >"$dir/run/munge-folder"
}

dropMungeFolder() {
  local folder
  [ -f "$dir/run/munge-folder" ] || return 0
  folder=$(cat "$dir/run/munge-folder")
  case $folder in /tmp/slurm-munge.*) rm -rf "$folder" ;; esac
  rm -f "$dir/run/munge-folder"
}

dropShortLink() {
  local link
  [ -f "$dir/run/short-link" ] || return 0
  link=$(cat "$dir/run/short-link")
  case $link in /tmp/slurm-cluster.*) rm -f "$link/c" && rmdir "$link" 2>/dev/null || true ;; esac
  rm -f "$dir/run/short-link"
}

# A TCP port nobody listens on, with the next one free as well (slurmctld, slurmd). Ports are
# drawn below the kernel's ephemeral range, so outgoing connections do not take them meanwhile.
portInUse() {
  local hex
  hex=$(printf ':%04X ' "$1")
  cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | grep -q "$hex"
}

freePortPair() {
  local port
  for _ in $(seq 1 200); do
    port=$((20000 + RANDOM % 10000))
    portInUse "$port" || portInUse $((port + 1)) || {
      echo "$port"
      return 0
    }
  done
  fail "found no free pair of TCP ports"
}

writeConfig() {
  local host=$1 port=$2 node
  # The node as this machine really is, so slurmd registers it without draining it.
  node=$(slurmd -C | head -n 1) || fail "slurmd -C failed"
  case $node in NodeName=*) ;; *) fail "slurmd -C did not describe this node: $node" ;; esac
  cat >"$conf" <<EOF
# Generated by tools/slurm-cluster.sh: a one-node cluster for tests.
ClusterName=spc2prntest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$munge/munge.socket
StateSaveLocation=$root/state
SlurmdSpoolDir=$root/spool
SlurmctldPidFile=$root/run/slurmctld.pid
SlurmdPidFile=$root/run/slurmd.pid
SlurmctldLogFile=$root/log/slurmctld.log
SlurmdLogFile=$root/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
# No cgroups: processes are tracked through /proc and tasks are not confined.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
MailProg=/bin/true
SchedulerType=sched/backfill
# Array tasks start as soon as a core frees, not on the next scheduling pass up to 3 s later.
SchedulerParameters=batch_sched_delay=0
# One task a core: two at once on a two-core machine, whatever %N an array asks for.
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
# The node comes back into service by itself once slurmd registers, even after being down.
ReturnToService=2
# Arrays of up to 11 tasks (indexes 0-10), far below the default 1001, so that the tests meet the
# limit as an archive run meets it; the job count leaves room for many arrays.
MaxArraySize=11
MaxJobCount=100000
InactiveLimit=0
KillWait=5
$node NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
}

startMunge() {
  # munged refuses a key that others may read or that another user owns.
  dd if=/dev/urandom of="$munge/munge.key" bs=1 count=1024 status=none
  chmod 0400 "$munge/munge.key"
  munged \
    --key-file="$munge/munge.key" \
    --socket="$munge/munge.socket" \
    --pid-file="$root/run/munged.pid" \
    --log-file="$root/log/munged.log" \
    --seed-file="$munge/munged.seed" ||
    fail "munged did not start"
  for _ in $(seq 1 50); do
    [ -S "$munge/munge.socket" ] && return 0
    sleep 0.1
  done
  fail "munged made no socket within 5s"
}

nodeState() {
  SLURM_CONF=$conf timeout 5 sinfo -h -N -o %T 2>/dev/null | head -n 1
}

startCluster() {
  local cmd host port state
  for cmd in munged slurmctld slurmd sinfo sbatch srun scancel squeue; do
    command -v "$cmd" >/dev/null 2>&1 ||
      fail "$cmd is missing: run tools/install-slurm-deps.sh (Debian's slurm-wlm and munge)"
  done
  stopCluster
  starting=1
  # A fresh cluster each time: state, spool and logs of an earlier one go.
  rm -rf "$dir/state" "$dir/spool" "$dir/run" "$dir/log" "$conf"
  mkdir -p "$dir/state" "$dir/spool" "$dir/run" "$dir/log"
  shortenRoot
  makeMungeFolder
  host=$(hostname -s)
  port=$(freePortPair)
  writeConfig "$host" "$port"
  startMunge
  SLURM_CONF=$conf slurmctld || fail "slurmctld did not start"
  SLURM_CONF=$conf slurmd -N "$host" || fail "slurmd did not start"
  # Both log errors about the PMIx library being absent; no MPI is configured, so they are harmless.
  local deadline=$((SECONDS + START_TIMEOUT))
  while [ $SECONDS -lt $deadline ]; do
    state=$(nodeState || true)
    case $state in
      idle) echo "export SLURM_CONF=$conf"; return 0 ;;
    esac
    runningPid slurmctld run/slurmctld.pid >/dev/null || fail "slurmctld ended"
    runningPid slurmd run/slurmd.pid >/dev/null || fail "slurmd ended"
    sleep 0.5
  done
  fail "node $host not idle within ${START_TIMEOUT}s (state: ${state:-none})"
}

statusCluster() {
  local entry name pid all=0
  for entry in "${daemons[@]}"; do
    name=${entry%%:*}
    if pid=$(runningPid "$name" "${entry#*:}"); then
      echo "$name: running ($pid)"
    else
      echo "$name: not running"
      all=1
    fi
  done
  [ -f "$conf" ] && SLURM_CONF=$conf timeout 5 sinfo 2>&1 || true
  return $all
}

case $action in
  start) startCluster ;;
  stop) stopCluster ;;
  status) statusCluster ;;
esac
