#!/usr/bin/env bash
# Checks that a Windows program imports no DLL beyond those every Windows system ships:
#   tools/check-imports.sh OBJDUMP PROGRAM.exe
set -euo pipefail
objdump=$1 program=$2
# The system's own DLLs; anything else (the compiler's runtime DLLs above all) would have to
# be shipped beside the program.
allowed='^(kernel32|msvcrt|ntdll|user32|advapi32|shell32|ws2_32|bcrypt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$'
imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || { echo "$program: no imports found (is it a Windows program?)" >&2; exit 1; }
status=0
while read -r dll; do
  if ! printf '%s\n' "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
    echo "$program imports $dll, which Windows does not ship" >&2
    status=1
  fi
done <<<"$imports"
[ $status -eq 0 ] && echo "$(basename "$program") imports only system DLLs:" $imports
exit $status
