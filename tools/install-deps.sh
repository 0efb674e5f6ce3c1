#!/usr/bin/env bash
# Installs the build and test tools a fresh machine lacks (cmake, g++, GoogleTest, Google Benchmark,
# GNU parallel for spc2prn-tree, man for the man-page test, dpkg-dev for the packages). "demo" adds
# gnuplot for the demo's picture, "bench" valgrind for the benchmarks' instruction counts.
set -euo pipefail
missing=()
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if [ "${1:-}" = demo ]; then
  command -v gnuplot >/dev/null 2>&1 || missing+=(gnuplot-nox)
fi
if [ "${1:-}" = bench ]; then
  command -v valgrind >/dev/null 2>&1 || missing+=(valgrind)
fi
command -v man >/dev/null 2>&1 || missing+=(man-db)
command -v dpkg-shlibdeps >/dev/null 2>&1 || missing+=(dpkg-dev)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v make >/dev/null 2>&1 || missing+=(make)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
# spc2prn-tree's parallel engine, and its tests, run GNU parallel. Debian's moreutils has another
# program of that name; the parallel package moves that one aside (parallel.moreutils).
isGnuParallel() {
  local version
  version=$(timeout 10 parallel --version </dev/null 2>/dev/null) || return 1
  [[ "$version" == "GNU parallel"* ]]
}
isGnuParallel || missing+=(parallel)
# "install-deps.sh win32": the Windows cross-compilers, Wine to run their programs, and
# GoogleTest's source to build it for Windows.
if [ "${1:-}" = win32 ]; then
  command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64-posix)
  command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-i686-posix)
  [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
  [ -f /usr/src/googletest/googletest/CMakeLists.txt ] || missing+=(googletest)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
if ! isGnuParallel; then
  # Installed, yet another parallel answers: the package's own file was replaced; put it back.
  if dpkg-query -W -f='${Status}' parallel 2>/dev/null | grep -q 'ok installed'; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --reinstall parallel
  fi
  isGnuParallel || {
    echo "install-deps: 'parallel' on PATH ($(command -v parallel || echo none)) is not GNU parallel" >&2
    exit 1
  }
fi
