#!/usr/bin/env bash
# The packages of a build: CPack makes the .deb and the .tar.gz; both list the programs and the
# man pages and nothing of the development tools; the .deb carries the project's version.
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

(cd "$build_dir" && cpack -B "$work" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  fail "cpack"
}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
deb=$(ls "$work"/*.deb)
tgz=$(ls "$work"/*.tar.gz)

deb_files=$(dpkg-deb -c "$deb" | awk '{print $NF}')
tgz_files=$(tar tzf "$tgz")
for entry in bin/spc2prn bin/spcinfo bin/spc2prn-traces bin/spc2prn-tree share/man/man1/spc2prn.1 \
  share/man/man1/spcinfo.1 share/man/man1/spc2prn-traces.1 \
  share/man/man1/spc2prn-tree.1; do
  grep -qx "\./usr/$entry" <<<"$deb_files" || fail "$entry missing from $deb"
  grep -q "/$entry\$" <<<"$tgz_files" || fail "$entry missing from $tgz"
done
! grep -q spcwrite <<<"$deb_files$tgz_files" || fail "spcwrite is packaged"

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb's version is not $version"
[ "$(dpkg-deb -f "$deb" Package)" = spc2prn ] || fail "the .deb's name"
# A static build needs nothing; a dynamic one names the C++ runtime it was linked with.
depends=$(dpkg-deb -f "$deb" Depends)
if readelf -d "$build_dir/spc2prn" | grep -q NEEDED; then
  grep -q "libstdc++6" <<<"$depends" || fail "a dynamic build must depend on libstdc++6: '$depends'"
fi
echo "$(basename "$deb"): Depends: ${depends:-(none)}"
echo "packages: ok"
