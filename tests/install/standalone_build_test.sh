#!/usr/bin/env bash
# The product alone: a fresh build with the tests switched off and GoogleTest and Google Benchmark
# out of reach configures and builds; its install tree holds the programs and man pages (and no
# development tools), the installed spc2prn converts the demo batch, the man pages render.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build "$work/build" -j 2 >/dev/null
cmake --install "$work/build" --prefix "$work/root" >/dev/null

fail() {
  echo "FAIL: $*"
  exit 1
}
for program in spc2prn spcinfo; do
  [ -x "$work/root/bin/$program" ] || fail "bin/$program not installed"
  [ -f "$work/root/share/man/man1/$program.1" ] || fail "man page of $program not installed"
done
[ ! -e "$work/root/bin/spcwrite" ] || fail "spcwrite is a development tool and must not be installed"
[ ! -e "$work/build/tests" ] || fail "tests were configured although BUILD_TESTING is OFF"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/build/CMakeCache.txt")
[ "$("$work/root/bin/spcinfo" --version)" = "spcinfo $version" ] || fail "spcinfo --version"

# Without a plotter the demo still passes and says so.
SPC2PRN="$work/root/bin/spc2prn" SPCINFO="$work/root/bin/spcinfo" DEMO_DIR="$work/demo" \
  GNUPLOT="$work/no-gnuplot" bash "$source_dir/tools/demo.sh" "$work/build" >"$work/demo.log" 2>&1 || {
  cat "$work/demo.log"
  fail "the demo failed with the installed programs"
}
grep -q "== exit code: 0" "$work/demo.log" || fail "installed spc2prn did not end with code 0"
grep -q "== no picture: gnuplot is not installed" "$work/demo.log" || fail "the demo hid the missing gnuplot"
[ "$(ls "$work/demo/results"/*.prn | wc -l)" -eq 3 ] || fail "installed spc2prn did not write 3 files"

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/root/share/man/man1/spc2prn.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "installed man page warns: $warnings"
echo "standalone build, install and demo: ok"
