#!/usr/bin/env bash
# Packs the Windows programs into a .zip: spc2prn.exe, spcinfo.exe, spc2prn-traces.exe, the README
# and an example convert.dat with CR LF line ends, as Windows tools expect.
# Usage: package-win32.sh WIN_BUILD [OUT_DIR]   (OUT_DIR defaults to WIN_BUILD)
set -euo pipefail
win_build=$1
out_dir=${2:-$1}
here=$(cd "$(dirname "$0")/.." && pwd)
for program in spc2prn.exe spcinfo.exe spc2prn-traces.exe; do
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
cp "$win_build/spc2prn.exe" "$win_build/spcinfo.exe" "$win_build/spc2prn-traces.exe" "$stage/$name/"
sed 's/$/\r/' "$here/README.md" >"$stage/$name/README.md"
printf '%s\r\n' 2 'spectra\run1.spc' 'spectra\run2.spc' 'results' '400.' '4000.' \
  >"$stage/$name/convert.dat"
mkdir -p "$out_dir"
zip=$(cd "$out_dir" && pwd)/$name.zip
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip "$name")
echo "made $zip"
