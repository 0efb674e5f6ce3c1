#!/usr/bin/env bash
# Runs a Windows program under Wine with a private prefix and no debug chatter:
#   tools/wine-run.sh PROGRAM.exe [ARGUMENT...]
# WINEPREFIX defaults to a folder beside the program; Debian's wine64 loader is not on PATH.
set -euo pipefail
loader="${WINE_LOADER:-}"
if [ -z "$loader" ]; then
  for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then loader="$candidate"; break; fi
  done
fi
[ -n "$loader" ] || { echo "wine-run: no Wine loader found (install wine64)" >&2; exit 127; }
program_dir="$(cd "$(dirname "$1")" && pwd)"
export WINEPREFIX="${WINEPREFIX:-$program_dir/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No desktop integration or Mono/Gecko prompts when a new prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec "$loader" "$@"
