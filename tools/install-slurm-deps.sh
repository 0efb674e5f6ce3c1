#!/usr/bin/env bash
# Installs what the test cluster of tools/slurm-cluster.sh runs on: Debian's slurm-wlm and munge.
# Only `make test-slurm` calls this; the packages are large and no other target needs them.
set -euo pipefail
missing=()
for cmd in munged slurmctld slurmd sbatch srun sinfo squeue scancel; do
  command -v "$cmd" >/dev/null 2>&1 || { missing=(slurm-wlm munge); break; }
done
[ ${#missing[@]} -gt 0 ] || exit 0
echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# The packages would start system-wide munged, slurmctld and slurmd from /etc; the tests run their
# own cluster, so the install starts no service (unless the machine already has a policy of its own).
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 0755 "$policy"
  trap '$SUDO rm -f "$policy"' EXIT
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
