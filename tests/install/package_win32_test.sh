#!/usr/bin/env bash
# The Windows .zip, made from stand-in programs: it holds the four programs, the README,
# spc2prn-tree's manual as text and an example convert.dat, whose lines end with CR LF.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
mkdir "$work/win"
echo stand-in >"$work/win/spc2prn.exe"
echo stand-in >"$work/win/spcinfo.exe"
echo stand-in >"$work/win/spc2prn-traces.exe"
echo stand-in >"$work/win/spc2prn-tree.exe"
"$source_dir/tools/package-win32.sh" "$work/win" "$work/out" >/dev/null
version=$(sed -n 's/^project(spc2prn VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
zip="$work/out/spc2prn-$version-win64.zip"
[ -f "$zip" ] || fail "no $zip"
listing=$(cd "$work" && cmake -E tar tf "$zip")
for entry in spc2prn.exe spcinfo.exe spc2prn-traces.exe spc2prn-tree.exe README.md \
  spc2prn-tree.txt convert.dat; do
  grep -qx "spc2prn-$version-win64/$entry" <<<"$listing" || fail "$entry missing: $listing"
done
(cd "$work" && cmake -E tar xf "$zip")
for text in convert.dat spc2prn-tree.txt; do
  file="$work/spc2prn-$version-win64/$text"
  [ "$(wc -l <"$file")" -eq "$(grep -c $'\r$' "$file")" ] || fail "$text lines must end with CR LF"
done
grep -q -- '--engine' "$work/spc2prn-$version-win64/spc2prn-tree.txt" || fail "spc2prn-tree.txt holds no manual"
echo "windows zip: ok"
