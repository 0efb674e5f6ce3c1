#!/usr/bin/env bash
# spc2prn-tree on a tree of 10,000 files of 2,000 points in nested folders: the serial engine, the
# local pool and GNU parallel (two jobs each) against the same 100 runs of bare spc2prn, one and
# two at a time, measured alternately; reports files per second, the serial engine's overhead and
# how much of the bare two-at-a-time rate each engine keeps. Then the same tree with every tenth
# file refused, with GNU parallel's starts counted; the rerun of an unchanged tree of 8,000 files
# with every tenth refused against the rerun of the same tree with none refused; a tree of 1,000
# small files, where GNU parallel's own start weighs more than converting them one after another;
# with a Windows build (WIN64_BUILD, a folder holding spc2prn.exe and spc2prn-tree.exe), a tree of
# 1,000 files converted by spc2prn-tree.exe under Wine against spc2prn.exe run alone on each
# control file; and, with a cluster (SLURM_CONF), 30 runs as job arrays. FILES, RERUN_FILES,
# SMALL_FILES, WINE_FILES, ROUNDS and SMALL_ROUNDS shrink it; PARTS=rerun, PARTS=small or
# PARTS=wine measures that part alone. The machine's load is printed with the figures.
set -euo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "$0")/.." && pwd)
spc2prn="$here/$build/spc2prn"
tree="$here/$build/spc2prn-tree"
spcwrite="$here/$build/spcwrite"
measure() { "$here/$build/bench/run_measured" "$@"; }
files=${FILES:-10000}
rerunFiles=${RERUN_FILES:-8000}
smallFiles=${SMALL_FILES:-1000}
wineFiles=${WINE_FILES:-1000}
rounds=${ROUNDS:-3}
smallRounds=${SMALL_ROUNDS:-9}
parts=${PARTS:-all}
work=$(mktemp -d /tmp/spc2prn-tree-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
load() { echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"; }

# A rerun with nothing changed does no work: a refused file whose source and window are the same
# is kept as a converted one is. Two trees of small files, 100 to a folder, one with every tenth
# file refused; each converted once, then their reruns measured alternately.
rerun_part() {
  local kind leaf i r p q plain=() refused=()
  "$spcwrite" "$work/small.spc" --format new --points 200 --sine 2000,1 >/dev/null
  "$spcwrite" "$work/refused.spc" --format new --flags 0x04 --points 200 --sine 2000,1 >/dev/null
  for kind in plain refused; do
    for ((leaf = 0; leaf * 100 < rerunFiles; leaf++)); do
      local folder="$work/rerun-$kind/folder $leaf" names=() tenth=()
      mkdir -p "$folder"
      for ((i = 0; i < 100 && leaf * 100 + i < rerunFiles; i++)); do
        if [ "$kind" = refused ] && ((i % 10 == 0)); then
          tenth+=("$folder/s$i.spc")
        else
          names+=("$folder/s$i.spc")
        fi
      done
      tee "${names[@]}" <"$work/small.spc" >/dev/null
      ((${#tenth[@]} == 0)) || tee "${tenth[@]}" <"$work/refused.spc" >/dev/null
    done
    "$tree" --engine serial "$work/rerun-$kind" "$work/rerun-out-$kind" 2>/dev/null
  done
  for ((r = 0; r < rounds; r++)); do
    plain+=("$(measure "$work" "$tree" --engine serial rerun-plain rerun-out-plain 2>/dev/null |
      awk '{print $2}')")
    refused+=("$(measure "$work" "$tree" --engine serial rerun-refused rerun-out-refused \
      2>/dev/null | awk '{print $2}')")
  done
  p=$(printf '%s\n' "${plain[@]}" | median)
  q=$(printf '%s\n' "${refused[@]}" | median)
  awk -v n="$rerunFiles" -v p="$p" -v q="$q" -v r="$rounds" 'BEGIN {
    printf "rerun of %d unchanged files, median wall time of %d rounds\n", n, r
    printf "  none refused                          %8.0f ms\n", p
    printf "  every tenth refused                   %8.0f ms  %.2f times none refused (target: at most 2)\n", q, q / p }'
  load
}

# A tree of COUNT files of POINTS points, 100 to a leaf folder, 10 leaves to a set, each leaf
# with a spectrum of its own: TREE/set A/batch B/sK.spc. With BARE, the bare runs of the same
# files too: one control file of up to 100 names per leaf, BARE/LEAF/convert.dat, its outputs in
# BARE/LEAF/out.
make_tree() {  # TREE COUNT POINTS [BARE]
  local tree=$1 count=$2 points=$3 bare=${4:-} leaf i names
  for ((leaf = 0; leaf * 100 < count; leaf++)); do
    local folder="$work/$tree/set $((leaf / 10))/batch $((leaf % 10))"
    mkdir -p "$folder"
    "$spcwrite" "$folder/base.spc" --format new --exponent 12 --points "$points" \
      --first 400 --last 4000 --sine 2000000000,$((leaf % 7 + 1)) >/dev/null
    names=()
    for ((i = 0; i < 100 && leaf * 100 + i < count; i++)); do names+=("$folder/s$i.spc"); done
    tee "${names[@]}" <"$folder/base.spc" >/dev/null
    rm "$folder/base.spc"
    [ -n "$bare" ] || continue
    mkdir -p "$work/$bare/$leaf/out"
    {
      printf '%s\r\n' "${#names[@]}"
      for ((i = 0; i < ${#names[@]}; i++)); do
        printf '..\\..\\%s\\set %d\\batch %d\\s%d.spc\r\n' "$tree" $((leaf / 10)) $((leaf % 10)) "$i"
      done
      printf '%s\r\n' out -3.4028E38 3.4028E38
    } >"$work/$bare/$leaf/convert.dat"
  done
}
# The wall time in ms of the tool on SOURCE into OUTPUT (in the work folder) with these options.
tree_ms() {  # OUTPUT SOURCE OPTION...
  local output=$1 source=$2
  shift 2
  measure "$work" "$tree" "$@" "$source" "$output" 2>/dev/null | awk '{print $2}'
}

# A thousand files of a few hundred points, converted in a blink: the engine's own start and the
# starts of its workers weigh as much as the conversions. The local pool starts a worker per job
# (not per run), so it must never be slower than the serial engine; GNU parallel's start of about
# half a second is.
small_part() {
  local r s l p sizes serial=() local2=() jobs2=()
  make_tree small "$smallFiles" 200
  sizes=$(find "$work/small" -name '*.spc' -printf '%s\n' | sort -n | awk 'NR == 1')
  for ((r = 0; r < smallRounds; r++)); do
    rm -rf "$work/small-out"; sync
    serial+=("$(tree_ms small-out small --engine serial)")
    rm -rf "$work/small-out"; sync
    local2+=("$(tree_ms small-out small --engine local --jobs 2)")
    rm -rf "$work/small-out"; sync
    jobs2+=("$(tree_ms small-out small --engine parallel --jobs 2)")
  done
  s=$(printf '%s\n' "${serial[@]}" | median)
  l=$(printf '%s\n' "${local2[@]}" | median)
  p=$(printf '%s\n' "${jobs2[@]}" | median)
  awk -v n="$smallFiles" -v size="$sizes" -v s="$s" -v l="$l" -v p="$p" -v r="$smallRounds" 'BEGIN {
    printf "%d small files (200 points, %d bytes each), median wall time of %d rounds\n", n, size, r
    printf "  spc2prn-tree --engine serial            %8.0f ms\n", s
    printf "  spc2prn-tree --engine local --jobs 2    %8.0f ms  %.2f times the serial engine (target: at most 1)\n", l, l / s
    printf "  spc2prn-tree --engine parallel --jobs 2 %8.0f ms  %.2f times the serial engine\n", p, p / s }'
  load
}

# Under Wine, for information: spc2prn-tree.exe with its local pool against spc2prn.exe run alone
# on each control file of up to 100 names. A server of our own, kept running while we measure
# (each program's start is then far cheaper), in a prefix of our own that no test shares; ended
# however the part ends.
wine_part() {
  local win=$1 server prefix r t b bare=() pool=() same=identical
  case "$win" in /*) ;; *) win="$here/$win" ;; esac
  if [ ! -f "$win/spc2prn.exe" ] || [ ! -f "$win/spc2prn-tree.exe" ]; then
    echo "wine: no spc2prn.exe and spc2prn-tree.exe in $win"
    return 0
  fi
  server=/usr/lib/wine/wineserver64
  [ -x "$server" ] || server=$(command -v wineserver || true)
  if [ -z "$server" ]; then
    echo "wine: no wineserver found (install wine64)"
    return 0
  fi
  prefix="$win/wineprefix-bench"
  export WINEPREFIX="$prefix" WINEDEBUG=-all
  mkdir -p "$prefix"
  "$server" -k 2>/dev/null || true
  "$server" -w 2>/dev/null || true
  "$server" -p120
  # shellcheck disable=SC2064  # the trap keeps the names as they are now
  trap "$(printf '%q' "$server") -k 2>/dev/null || true; rm -rf $(printf '%q' "$work")" EXIT
  "$here/tools/wine-run.sh" wineboot --init >/dev/null 2>&1 || true
  make_tree wine-tree "$wineFiles" 2000 wine-bare
  printf 'for run in %q/wine-bare/*; do (cd "$run" && %q %q </dev/null >/dev/null); done; sync\n' \
    "$work" "$here/tools/wine-run.sh" "$win/spc2prn.exe" >"$work/wine-bare.sh"
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/wine-out" "$work"/wine-bare/*/out/*; sync
    bare+=("$(measure "$work" /bin/sh wine-bare.sh | awk '{print $2}')")
    cp "$work/wine-bare/0/out/s0.prn" "$work/wine-sample.prn"
    rm -rf "$work/wine-out" "$work"/wine-bare/*/out/*; sync
    pool+=("$(measure "$work" "$here/tools/wine-run.sh" "$win/spc2prn-tree.exe" --engine local \
      --jobs 2 wine-tree wine-out 2>/dev/null | awk '{print $2}')")
    [ "$(find "$work/wine-out" -name '*.prn' | wc -l)" -eq "$wineFiles" ] &&
      cmp -s "$work/wine-sample.prn" "$work/wine-out/set 0/batch 0/s0.prn" || same=DIFFERENT
  done
  "$server" -k 2>/dev/null || true
  b=$(printf '%s\n' "${bare[@]}" | median)
  t=$(printf '%s\n' "${pool[@]}" | median)
  awk -v n="$wineFiles" -v b="$b" -v t="$t" -v r="$rounds" -v same="$same" 'BEGIN {
    printf "under Wine: %d files x 2000 points, median wall time of %d rounds\n", n, r
    printf "  bare spc2prn.exe runs, one after another      %8.0f ms  %6.0f files/s\n", b, n * 1000 / b
    printf "  spc2prn-tree.exe --engine local --jobs 2      %8.0f ms  %6.0f files/s  %.2fx the bare runs\n", t, n * 1000 / t, b / t
    printf "  outputs: %s\n", same }'
  load
}

case "$parts" in
  rerun) rerun_part; exit 0 ;;
  small) small_part; exit 0 ;;
  wine) wine_part "${WIN64_BUILD:?PARTS=wine needs WIN64_BUILD}"; exit 0 ;;
esac

make_tree tree "$files" 2000 bare
# The tool brings its outputs to stable storage before its report vouches for them, so the bare
# runs end with a sync too: both are measured until the files are on the disk.
printf 'for run in %q/bare/*; do (cd "$run" && %q </dev/null >/dev/null); done; sync\n' \
  "$work" "$spc2prn" >"$work/bare.sh"
# The same runs two at a time, without the tool: what this machine gives two jobs right now.
printf '#!/bin/sh\ncd "$1" && exec %q </dev/null >/dev/null\n' "$spc2prn" >"$work/one.sh"
chmod +x "$work/one.sh"
printf 'ls -d %q/bare/* | tr "\\n" "\\0" | xargs -0 -n 1 -P 2 %q; sync\n' "$work" "$work/one.sh" \
  >"$work/bare2.sh"

bare=() bare2=() serial=() local2=() jobs2=() barecpu=() bare2cpu=()
# Each measurement starts with nothing left to write back from the one before, so that none pays
# for another's output.
settle() { rm -rf "$work/out-serial" "$work/out-local" "$work/out-jobs2" "$work"/bare/*/out/*; sync; }
# Every output there, and one of them as the bare run wrote it.
same=identical
check() {  # folder
  local count
  count=$(find "$1" -name '*.prn' | wc -l)
  [ "$count" -eq "$files" ] && cmp -s "$work/sample.prn" "$1/set 0/batch 0/s0.prn" || same=DIFFERENT
}
for ((r = 0; r < rounds; r++)); do
  settle
  read -r cpu wall _ < <(measure "$work" /bin/sh bare.sh)
  bare+=("$wall") barecpu+=("$cpu")
  cp "$work/bare/0/out/s0.prn" "$work/sample.prn"
  settle
  read -r cpu wall _ < <(measure "$work" /bin/sh bare2.sh)
  bare2+=("$wall") bare2cpu+=("$cpu")
  settle
  serial+=("$(tree_ms out-serial tree --engine serial)")
  check "$work/out-serial"
  settle
  local2+=("$(tree_ms out-local tree --engine local --jobs 2)")
  check "$work/out-local"
  settle
  jobs2+=("$(tree_ms out-jobs2 tree --engine parallel --jobs 2)")
  check "$work/out-jobs2"
done
b=$(printf '%s\n' "${bare[@]}" | median)
s=$(printf '%s\n' "${serial[@]}" | median)
l=$(printf '%s\n' "${local2[@]}" | median)
p=$(printf '%s\n' "${jobs2[@]}" | median)
b2=$(printf '%s\n' "${bare2[@]}" | median)
bc=$(printf '%s\n' "${barecpu[@]}" | median)
b2c=$(printf '%s\n' "${bare2cpu[@]}" | median)
awk -v n="$files" -v b="$b" -v b2="$b2" -v s="$s" -v l="$l" -v p="$p" -v same="$same" \
  -v r="$rounds" -v bc="$bc" -v b2c="$b2c" 'BEGIN {
  printf "%d files x 2000 points, median wall time of %d rounds\n", n, r
  printf "  bare spc2prn runs, one after another    %8.0f ms  %6.0f files/s\n", b, n * 1000 / b
  printf "  bare spc2prn runs, two at a time        %8.0f ms  %6.0f files/s  %.2fx one at a time\n", b2, n * 1000 / b2, b / b2
  printf "  spc2prn-tree --engine serial            %8.0f ms  %6.0f files/s  overhead %+.1f%% over bare runs one at a time\n", s, n * 1000 / s, (s / b - 1) * 100
  # The bare runs two at a time are the most two jobs can give here: each engine is judged by
  # how much of that rate it keeps.
  printf "  spc2prn-tree --engine local --jobs 2    %8.0f ms  %6.0f files/s  keeps %.2f of the bare two-at-a-time rate (target: at least 0.9)\n", l, n * 1000 / l, b2 / l
  printf "  spc2prn-tree --engine parallel --jobs 2 %8.0f ms  %6.0f files/s  keeps %.2f of it; the local pool is %.2fx as fast\n", p, n * 1000 / p, b2 / p, p / l
  # CPU time (user and system, every process) over wall time shows how much of a run is spent
  # waiting rather than computing.
  printf "  bare CPU time: one at a time %.0f ms (%.0f%% of wall), two at a time %.0f ms (%.0f%% of wall, of 200%%)\n", bc, bc / b * 100, b2c, b2c / b2 * 100
  printf "  outputs: %s\n", same }'
load

# Every tenth file refused (an unsupported format): a refusal must cost no start of the engine,
# so two jobs stay about as fast as the serial engine or faster.
refused=$(mktemp "$work/refused-XXXXXX.spc")
"$spcwrite" "$refused" --format new --flags 0x04 --points 2000 --sine 2000,1 >/dev/null
find "$work/tree" -name 's*0.spc' -exec cp "$refused" {} \;
mkdir -p "$work/bin"
parallel=$(command -v parallel)
printf '#!/bin/sh\n[ "$1" = --version ] || echo start >>%q\nexec %q "$@"\n' "$work/starts" \
  "$parallel" >"$work/bin/parallel"
chmod +x "$work/bin/parallel"
rserial=() rlocal=() rjobs2=()
for ((r = 0; r < rounds; r++)); do
  settle
  rserial+=("$(tree_ms out-serial tree --engine serial)")
  settle
  rlocal+=("$(tree_ms out-local tree --engine local --jobs 2)")
  settle
  : >"$work/starts"
  rjobs2+=("$(PATH="$work/bin:$PATH" tree_ms out-jobs2 tree --engine parallel --jobs 2)")
done
starts=$(wc -l <"$work/starts")
rs=$(printf '%s\n' "${rserial[@]}" | median)
rl=$(printf '%s\n' "${rlocal[@]}" | median)
rp=$(printf '%s\n' "${rjobs2[@]}" | median)
awk -v s="$rs" -v l="$rl" -v p="$rp" -v starts="$starts" 'BEGIN {
  printf "every tenth file refused:\n"
  printf "  spc2prn-tree --engine serial            %8.0f ms\n", s
  printf "  spc2prn-tree --engine local --jobs 2    %8.0f ms  %.2f times the serial engine\n", l, l / s
  printf "  spc2prn-tree --engine parallel --jobs 2 %8.0f ms  %.2f times the serial engine, %d engine start(s)\n", p, p / s, starts }'
load

rerun_part
small_part
[ -z "${WIN64_BUILD:-}" ] || wine_part "$WIN64_BUILD"

# On a cluster: 30 runs of 100 files, as job arrays no larger than its MaxArraySize; the time
# from submission to the last file is the pass's own.
if [ -n "${SLURM_CONF:-}" ] && command -v sbatch >/dev/null && [ "$files" -ge 3000 ]; then
  mkdir -p "$work/slurm-tree"
  for set in 0 1 2; do ln -s "$work/tree/set $set" "$work/slurm-tree/set $set"; done
  rm -rf "$work/out-slurm"
  read -r _ wall _ < <(measure "$work" "$tree" --engine slurm --jobs 30 slurm-tree out-slurm 2>/dev/null)
  limit=$(scontrol show config | awk '$1 == "MaxArraySize" {print $3}')
  printf 'slurm: 3000 files in 30 runs, MaxArraySize %s: %.0f ms from submission to the last file\n' \
    "$limit" "$wall"
fi
