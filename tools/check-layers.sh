#!/usr/bin/env bash
# Holds every include of the source tree to the layer order, and the system's own headers to
# platform/; prints each include that breaks a rule and fails if there is one. Run by make test.
#
# Layers, lowest first; a file may include its own layer's headers and those below it:
#   platform < textio/numbers < textio/channels < textio/layouts < conversion < shared < programs
# The numbers know no platform at all, though it lies below them: they are the part of textio
# that runs where no system is (a browser, a fuzzer, a benchmark). The shared libraries serve
# several programs: naming/ (output names), runs/ (planning runs, reading their consoles) and the
# trace reader in traces/ (but for traces/main.cpp, a program). Programs are everything else:
# spcinfo/, tree/, web/, traces/main.cpp, tools/, tests/, bench/; a program includes no other
# program's files, but the tests and benchmarks, which look into every program. The test and
# benchmark harnesses start programs and terminals of their own, so they may include system
# headers; no product folder may.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# The layer of a path inside the tree, as a number and a name, in layer_rank and layer_name.
layer_of() {
  case $1 in
    platform/*) layer_rank=0 layer_name=platform ;;
    textio/numbers/*) layer_rank=1 layer_name=textio/numbers ;;
    textio/channels/*) layer_rank=2 layer_name=textio/channels ;;
    textio/layouts/*) layer_rank=3 layer_name=textio/layouts ;;
    textio/*) layer_rank=9 layer_name="textio (outside its three libraries)" ;;
    conversion/*) layer_rank=4 layer_name=conversion ;;
    traces/main.cpp) layer_rank=6 layer_name=traces/main.cpp ;;
    naming/* | runs/* | traces/*) layer_rank=5 layer_name=${1%%/*} ;;
    */*) layer_rank=6 layer_name=${1%%/*} ;;
    *) layer_rank=6 layer_name=$1 ;;
  esac
}

# Headers of POSIX and Windows, not of the C or C++ language.
system_header='^(unistd|fcntl|dirent|poll|termios|pthread|spawn|dlfcn|pty|utmp|sched|signal|errno|windows|winbase|winnt|winsock2|io|direct|process|conio|shellapi|shlwapi|sys/[A-Za-z0-9_/]+)\.h$'

failures=0
complain() {
  echo "$1"
  failures=$((failures + 1))
}

# One grep for every include line of the tree: "file:line:text".
while IFS=: read -r file line text; do
  layer_of "$file"
  rank=$layer_rank name=$layer_name
  if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
    target=${BASH_REMATCH[1]}
    # A name without a folder of its own is a neighbour in the same folder.
    [[ -e ${file%/*}/$target ]] && target=${file%/*}/$target
    layer_of "$target"
    if ((layer_rank > rank)); then
      complain "$file:$line: includes \"${BASH_REMATCH[1]}\" of $layer_name, above its layer $name"
    elif ((rank == 6 && layer_rank == 6)) && [[ $layer_name != "$name" && $name != tests &&
      $name != bench ]]; then
      complain "$file:$line: includes \"${BASH_REMATCH[1]}\" of the program $layer_name: program $name includes no file of another program"
    elif [[ $name == textio/numbers && $layer_name == platform ]]; then
      complain "$file:$line: includes \"${BASH_REMATCH[1]}\": textio/numbers knows no platform"
    fi
  elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
    header=${BASH_REMATCH[1]}
    if [[ $header =~ $system_header && $file != platform/* && $file != tests/* &&
      $file != bench/* ]]; then
      complain "$file:$line: includes the system header <$header> outside platform/"
    fi
  fi
# Every folder of the tree but the build folders and downloaded packages, so a new program's
# folder is held to the order from its first file.
done < <(find . \( -path './build*' -o -name '.git' -o -name node_modules \) -prune -o \
  \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' \) -type f -printf '%P\0' |
  sort -z | xargs -0 grep -Hn '^[[:space:]]*#[[:space:]]*include' || true)

if ((failures > 0)); then
  echo "check-layers: $failures include(s) break the layer order"
  exit 1
fi
echo "check-layers: every include follows the layer order"
