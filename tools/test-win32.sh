#!/usr/bin/env bash
# Tests the Windows builds: the cross-compiled unit tests under Wine, the native end-to-end suite
# run against the Windows programs through Wine (spc2prn.exe, spc2prn-traces.exe, spc2prn-tree.exe),
# and the DLL imports of both Windows builds.
#   tools/test-win32.sh NATIVE_BUILD WIN64_BUILD WIN32_BUILD [JOBS]
# The 32-bit build is only checked, not run: Wine here runs 64-bit programs only.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
native=$here/$1 win64=$here/$2 win32=$here/$3 jobs=${4:-2}
export WINEPREFIX="$win64/wineprefix" WINEDEBUG=-all
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

seconds() { date +%s%N; }
took() {
  local tenths=$((($(seconds) - $2) / 100000000))
  printf '== %s: %d.%d s\n' "$1" $((tenths / 10)) $((tenths % 10))
}

# A new prefix is made once (several seconds); a server kept running makes each later start of
# a program cheap. The server is ours alone (private prefix) and is ended on every way out.
# It is started before anything else: a server that wineboot started ends a moment after its
# last program, and a program started just then can fail to reach it; "-p" cannot make a
# server that already runs persistent. It stays only while programs keep coming: a run killed
# before its trap leaves a server that ends by itself after SERVER_IDLE_SECONDS without one.
SERVER_IDLE_SECONDS=120
start=$(seconds)
mkdir -p "$WINEPREFIX"
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
"$wineserver" -p"$SERVER_IDLE_SECONDS"
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$here/tools/wine-run.sh" wineboot --init >/dev/null 2>&1 || true
took "Wine prefix ready" "$start"

start=$(seconds)
(cd "$win64" && ctest --output-on-failure -j "$jobs" -L '^windows$')
took "x86-64 unit tests under Wine and imports" "$start"

start=$(seconds)
(cd "$win32" && ctest --output-on-failure -L '^windows$' -R '^(spc2prn(-traces|-tree)?|process_helper)_imports')
took "i686 imports" "$start"

# spcinfo's own cases are left out: they are its Linux output pinned, and each runs spc2prn
# hundreds of times, which Wine's start-up makes minutes long.
start=$(seconds)
(cd "$native" && SPC2PRN_E2E_PROGRAMS="$win64" SPC2PRN_E2E_LAUNCHER="$here/tools/wine-run.sh" \
  ctest --output-on-failure -j "$jobs" -L '^e2e$' -E '^Spcinfo')
took "end-to-end suite against spc2prn.exe under Wine" "$start"

# spc2prn-traces.exe: its byte-for-byte agreement with spc2prn.exe, its layouts and its faults.
start=$(seconds)
(cd "$native" && SPC2PRN_E2E_PROGRAMS="$win64" SPC2PRN_E2E_LAUNCHER="$here/tools/wine-run.sh" \
  ctest --output-on-failure -j "$jobs" -L '^traces$')
took "spc2prn-traces.exe under Wine" "$start"

# spc2prn-tree.exe on an archive of Windows names with the local pool: byte for byte against
# spc2prn.exe alone, reruns, a coordinator ended outright, Ctrl+C and two passes at once.
start=$(seconds)
(cd "$native" && SPC2PRN_E2E_PROGRAMS="$win64" SPC2PRN_E2E_LAUNCHER="$here/tools/wine-run.sh" \
  ctest --output-on-failure -j "$jobs" -R '^WindowsArchive\.')
took "spc2prn-tree.exe under Wine" "$start"
