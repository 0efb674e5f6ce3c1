#!/usr/bin/env bash
# An interruption from outside, as a user's Ctrl+C arrives: SIGINT to the process on POSIX, and
# under Wine SIGINT to the Windows program's process, which Wine delivers as the console's Ctrl+C
# event. The helper catches it, its group is stopped, and it ends as a POSIX shell shows SIGINT.
#   interrupt_test.sh HELPER [LAUNCHER]
set -euo pipefail
helper=$1 launcher=${2:-}
said=$(mktemp)
trap 'rm -f "$said"' EXIT
if [ -n "$launcher" ]; then
  "$launcher" "$helper" interruptible >"$said" &
else
  "$helper" interruptible >"$said" &
fi
pid=$!
for _ in $(seq 600); do
  grep -q '^ready' "$said" && break
  sleep 0.1
done
grep -q '^ready' "$said" || { echo "the helper never became ready" >&2; kill -9 "$pid"; exit 1; }
kill -INT "$pid"
code=0
wait "$pid" || code=$?
expected=$'ready\ninterruption 2 group 15'
if [ "$code" -ne 130 ] || [ "$(cat "$said")" != "$expected" ]; then
  echo "exit $code (130 expected), said:" >&2
  cat "$said" >&2
  exit 1
fi
echo "interrupted: exit 130, its group stopped"
