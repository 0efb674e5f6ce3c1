#!/usr/bin/env bash
# Packs the Windows programs into a .zip: spc2prn.exe, spcinfo.exe, spc2prn-traces.exe,
# spc2prn-tree.exe, the README, spc2prn-tree's manual as plain text and an example convert.dat,
# the texts with CR LF line ends, as Windows tools expect.
# Usage: package-win32.sh WIN_BUILD [OUT_DIR]   (OUT_DIR defaults to WIN_BUILD)
set -euo pipefail
win_build=$1
out_dir=${2:-$1}
here=$(cd "$(dirname "$0")/.." && pwd)
programs=(spc2prn.exe spcinfo.exe spc2prn-traces.exe spc2prn-tree.exe)
for program in "${programs[@]}"; do
  if [ ! -f "$win_build/$program" ]; then
    echo "package-win32: $win_build/$program is missing: build the Windows programs first (make win32)" >&2
    exit 1
  fi
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win_build/CMakeCache.txt" 2>/dev/null || true)
[ -n "$version" ] ||
  version=$(sed -n 's/^project(spc2prn VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
name=spc2prn-$version-win64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
for program in "${programs[@]}"; do cp "$win_build/$program" "$stage/$name/"; done
sed 's/$/\r/' "$here/README.md" >"$stage/$name/README.md"
# The manual page as man shows it, without its formatting: no man on Windows to show it.
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$here/man/spc2prn-tree.1" 2>/dev/null | sed 's/$/\r/' \
  >"$stage/$name/spc2prn-tree.txt"
grep -q NAME "$stage/$name/spc2prn-tree.txt" || {
  echo "package-win32: cannot render man/spc2prn-tree.1 (is man installed?)" >&2
  exit 1
}
printf '%s\r\n' 2 'spectra\run1.spc' 'spectra\run2.spc' 'results' '400.' '4000.' \
  >"$stage/$name/convert.dat"
mkdir -p "$out_dir"
zip=$(cd "$out_dir" && pwd)/$name.zip
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip "$name")
echo "made $zip"
