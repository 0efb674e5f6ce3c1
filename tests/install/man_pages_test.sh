#!/usr/bin/env bash
# Renders every man page with man's warnings on; any warning fails the test.
set -euo pipefail
source_dir=$1
export LC_ALL=C.UTF-8 MANWIDTH=80
status=0
for page in "$source_dir"/man/*.1; do
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$page:"
    echo "$warnings"
    status=1
  fi
  # A page must render to something: its NAME section at least.
  man -l "$page" 2>/dev/null | grep -q '^NAME' || { echo "$page: no NAME section"; status=1; }
done
exit $status
