#!/usr/bin/env bash
# spc2prn-tree on a tree of 10,000 files of 2,000 points in nested folders: two parallel jobs and
# the serial engine against the same 100 runs of bare spc2prn, measured alternately; reports files
# per second, the tool's own overhead and the speed-up of two jobs. Then the same tree with every
# tenth file refused, with the engine's starts counted; the rerun of an unchanged tree of 8,000
# files with every tenth refused against the rerun of the same tree with none refused; and, with a
# cluster (SLURM_CONF), 30 runs as job arrays. FILES, RERUN_FILES and ROUNDS shrink it; PARTS=rerun
# measures the reruns alone. The machine's load is printed with the figures.
set -euo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "$0")/.." && pwd)
spc2prn="$here/$build/spc2prn"
tree="$here/$build/spc2prn-tree"
spcwrite="$here/$build/spcwrite"
measure() { "$here/$build/bench/run_measured" "$@"; }
files=${FILES:-10000}
rerunFiles=${RERUN_FILES:-8000}
rounds=${ROUNDS:-3}
parts=${PARTS:-all}
work=$(mktemp -d /tmp/spc2prn-tree-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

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
  echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
}
if [ "$parts" = rerun ]; then
  rerun_part
  exit 0
fi

# 10 x 10 folders of 100 files each; every leaf folder gets its own spectrum.
leaves=$(((files + 99) / 100))
for ((leaf = 0; leaf < leaves; leaf++)); do
  folder="$work/tree/set $((leaf / 10))/batch $((leaf % 10))"
  mkdir -p "$folder"
  "$spcwrite" "$folder/base.spc" --format new --exponent 12 --points 2000 \
    --first 400 --last 4000 --sine 2000000000,$((leaf % 7 + 1)) >/dev/null
  names=()
  for ((i = 0; i < 100 && leaf * 100 + i < files; i++)); do names+=("$folder/s$i.spc"); done
  tee "${names[@]}" <"$folder/base.spc" >/dev/null
  rm "$folder/base.spc"
  # The bare runs: the same 100 files in one control file, outputs in a folder of their own.
  bare="$work/bare/$leaf"
  mkdir -p "$bare/out"
  {
    printf '%s\r\n' "${#names[@]}"
    for ((i = 0; i < ${#names[@]}; i++)); do
      printf '..\\..\\tree\\set %d\\batch %d\\s%d.spc\r\n' $((leaf / 10)) $((leaf % 10)) "$i"
    done
    printf '%s\r\n' out -3.4028E38 3.4028E38
  } >"$bare/convert.dat"
done
# The tool brings its outputs to stable storage before its report vouches for them, so the bare
# runs end with a sync too: both are measured until the files are on the disk.
printf 'for run in %q/bare/*; do (cd "$run" && %q </dev/null >/dev/null); done; sync\n' \
  "$work" "$spc2prn" >"$work/bare.sh"
# The same runs two at a time, without the tool: what this machine gives two jobs right now.
printf '#!/bin/sh\ncd "$1" && exec %q </dev/null >/dev/null\n' "$spc2prn" >"$work/one.sh"
chmod +x "$work/one.sh"
printf 'ls -d %q/bare/* | tr "\\n" "\\0" | xargs -0 -n 1 -P 2 %q; sync\n' "$work" "$work/one.sh" \
  >"$work/bare2.sh"

bare=() bare2=() serial=() jobs2=() barecpu=() bare2cpu=()
# Each measurement starts with nothing left to write back from the one before, so that none pays
# for another's output.
settle() { rm -rf "$work/out-serial" "$work/out-jobs2" "$work"/bare/*/out/*; sync; }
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
  serial+=("$(measure "$work" "$tree" --engine serial tree out-serial 2>/dev/null | awk '{print $2}')")
  check "$work/out-serial"
  settle
  jobs2+=("$(measure "$work" "$tree" --engine parallel --jobs 2 tree out-jobs2 2>/dev/null |
    awk '{print $2}')")
  check "$work/out-jobs2"
done
b=$(printf '%s\n' "${bare[@]}" | median)
s=$(printf '%s\n' "${serial[@]}" | median)
p=$(printf '%s\n' "${jobs2[@]}" | median)
b2=$(printf '%s\n' "${bare2[@]}" | median)
bc=$(printf '%s\n' "${barecpu[@]}" | median)
b2c=$(printf '%s\n' "${bare2cpu[@]}" | median)
awk -v n="$files" -v b="$b" -v b2="$b2" -v s="$s" -v p="$p" -v same="$same" -v r="$rounds" \
  -v bc="$bc" -v b2c="$b2c" 'BEGIN {
  printf "%d files x 2000 points, median wall time of %d rounds\n", n, r
  printf "  bare spc2prn runs, one after another  %8.0f ms  %6.0f files/s\n", b, n * 1000 / b
  printf "  bare spc2prn runs, two at a time      %8.0f ms  %6.0f files/s  %.2fx one at a time\n", b2, n * 1000 / b2, b / b2
  printf "  spc2prn-tree --engine serial          %8.0f ms  %6.0f files/s  overhead %+.1f%%\n", s, n * 1000 / s, (s / b - 1) * 100
  printf "  spc2prn-tree --jobs 2 (GNU parallel)  %8.0f ms  %6.0f files/s  %.2fx the serial engine\n", p, n * 1000 / p, s / p
  # The bare runs two at a time are the most two jobs can give here: the tool is judged by how
  # much of that it keeps. CPU time (user and system, every process) over wall time shows how
  # much of a run is spent waiting rather than computing.
  printf "  ceiling for two jobs on this machine: %.2fx (bare runs); the tool keeps %.0f%% of it\n", b / b2, (s / p) / (b / b2) * 100
  printf "  bare CPU time: one at a time %.0f ms (%.0f%% of wall), two at a time %.0f ms (%.0f%% of wall, of 200%%)\n", bc, bc / b * 100, b2c, b2c / b2 * 100
  printf "  outputs: %s\n", same }'

echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"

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
rserial=() rjobs2=()
for ((r = 0; r < rounds; r++)); do
  settle
  rserial+=("$(measure "$work" "$tree" --engine serial tree out-serial 2>/dev/null | awk '{print $2}')")
  settle
  : >"$work/starts"
  rjobs2+=("$(PATH="$work/bin:$PATH" measure "$work" "$tree" --engine parallel --jobs 2 tree \
    out-jobs2 2>/dev/null | awk '{print $2}')")
done
starts=$(wc -l <"$work/starts")
rs=$(printf '%s\n' "${rserial[@]}" | median)
rp=$(printf '%s\n' "${rjobs2[@]}" | median)
awk -v s="$rs" -v p="$rp" -v starts="$starts" 'BEGIN {
  printf "every tenth file refused:\n"
  printf "  spc2prn-tree --engine serial          %8.0f ms\n", s
  printf "  spc2prn-tree --jobs 2 (GNU parallel)  %8.0f ms  %.2f times the serial engine, %d engine start(s)\n", p, p / s, starts }'

rerun_part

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
