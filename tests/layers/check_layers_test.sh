#!/usr/bin/env bash
# The layer check against a small tree of its own: quiet on includes that point down, and one
# complaint for each upward include, platform include in the numbers and misplaced system header.
set -euo pipefail
check=$1/tools/check-layers.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{platform/posix,textio/numbers,textio/channels,textio/layouts,conversion,tests} \
  "$tree"/{naming,traces,tree,web}
printf '#include <unistd.h>\n' >"$tree/platform/posix/calls.cpp"
printf '#include "textio/numbers/real_field.h"\n#include <cmath>\n' >"$tree/textio/numbers/digits.cpp"
printf '#include "platform/platform.h"\n#include "textio/numbers/real_field.h"\n' \
  >"$tree/textio/channels/channels.cpp"
printf '#include "textio/channels/channels.h"\n#include "neighbour.h"\n' \
  >"$tree/textio/layouts/walk.cpp"
: >"$tree/textio/layouts/neighbour.h"
printf '#include "textio/layouts/layout.h"\n' >"$tree/conversion/read.cpp"
printf '#include "conversion/read.h"\n#include <sys/wait.h>\n#include "tree/pass.h"\n' >"$tree/tests/e2e.cpp"
printf '#include "conversion/read.h"\n#include "naming/names.h"\n' >"$tree/traces/reader.cpp"
printf '#include "traces/reader.h"\n' >"$tree/traces/main.cpp"
printf '#include "traces/reader.h"\n#include "naming/names.h"\n#include "pass.h"\n' >"$tree/tree/pass.cpp"
: >"$tree/tree/pass.h"
printf '#include "naming/names.h"\n' >"$tree/web/batch.cpp"

fail() {
  echo "FAILED: $1"
  exit 1
}
"$check" "$tree" >"$tree/out" || fail "a sound tree refused: $(cat "$tree/out")"

printf '#include "textio/layouts/layout.h"\n' >>"$tree/textio/channels/channels.cpp"
printf '#include "conversion/read.h"\n' >>"$tree/textio/numbers/digits.cpp"
printf '#include "platform/platform.h"\n' >>"$tree/textio/numbers/digits.cpp"
printf '#include <windows.h>\n' >>"$tree/conversion/read.cpp"
printf '  #  include <sys/stat.h>\n' >>"$tree/textio/layouts/walk.cpp"
printf '#include "tree/pass.h"\n' >>"$tree/traces/reader.cpp"
printf '#include "tree/pass.h"\n' >>"$tree/web/batch.cpp"
if "$check" "$tree" >"$tree/out"; then fail "planted includes passed"; fi
expected='textio/channels/channels.cpp:3: includes "textio/layouts/layout.h" of textio/layouts, above its layer textio/channels
textio/numbers/digits.cpp:3: includes "conversion/read.h" of conversion, above its layer textio/numbers
textio/numbers/digits.cpp:4: includes "platform/platform.h": textio/numbers knows no platform
conversion/read.cpp:2: includes the system header <windows.h> outside platform/
textio/layouts/walk.cpp:3: includes the system header <sys/stat.h> outside platform/
traces/reader.cpp:3: includes "tree/pass.h" of tree, above its layer traces
web/batch.cpp:2: includes "tree/pass.h" of the program tree: program web includes no file of another program
check-layers: 7 include(s) break the layer order'
got=$(sort "$tree/out")
[ "$got" = "$(sort <<<"$expected")" ] || fail "$(printf 'got:\n%s\nexpected:\n%s' "$got" "$expected")"
echo "the layer check passes a sound tree and names every planted include"
