#!/usr/bin/env bash
# spc2prn-traces against spc2prn: one file of 100 traces x 100000 points against a batch of 100
# files x 100000 points of the same values and window. The two runs of a round follow each other,
# their order alternating, and each round's ratio of CPU time per point is taken; reports the
# median ratio with both programs' median CPU per point. Settings: ROUNDS, and BASELINE: an
# earlier build of spc2prn-traces, run in the same rounds on the same file, its paired ratio
# reported too (the cost of a change to the trace reader itself).
set -euo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "$0")/.." && pwd)
spc2prn="$here/$build/spc2prn"
traces="$here/$build/spc2prn-traces"
spcwrite="$here/$build/spcwrite"
measure="$here/$build/bench/run_measured"
rounds=${ROUNDS:-7}
baseline=${BASELINE:-}
work=$(mktemp -d /tmp/spc2prn-traces-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

values=(--format new --exponent 12 --points 100000 --first 400 --last 4000 --sine 2000000000,7)
mkdir -p "$work/batch/in" "$work/batch/out" "$work/traces/out" "$work/baseline/out"
"$spcwrite" "$work/batch/in/s0.spc" "${values[@]}" >/dev/null
for ((i = 1; i < 100; i++)); do cp "$work/batch/in/s0.spc" "$work/batch/in/s$i.spc"; done
{
  printf '100\r\n'
  for ((i = 0; i < 100; i++)); do printf 'in\\s%d.spc\r\n' "$i"; done
  printf '%s\r\n' out 0. 5000.
} >"$work/batch/convert.dat"
"$spcwrite" "$work/traces/all.spc" "${values[@]}" --traces 100 >/dev/null
cp "$work/traces/all.spc" "$work/baseline/all.spc"

# The points each program writes: the lines of its outputs.
(cd "$work/batch" && "$spc2prn" >/dev/null)
(cd "$work/traces" && "$traces" --window 0 5000 --output out all.spc)
batch_points=$(cat "$work"/batch/out/*.prn | wc -l)
trace_points=$(cat "$work"/traces/out/*.prn | wc -l)

results="$work/results"
: >"$results"
for ((r = 0; r < rounds; r++)); do
  order=(batch traces)
  ((r % 2 == 1)) && order=(traces batch)
  if [ -n "$baseline" ]; then
    order=(batch traces baseline)
    ((r % 2 == 1)) && order=(baseline traces batch)
  fi
  for name in "${order[@]}"; do
    case $name in
      batch) echo "$r batch $("$measure" "$work/batch" "$spc2prn")" ;;
      traces) echo "$r traces $("$measure" "$work/traces" "$traces" --window 0 5000 --output out all.spc)" ;;
      baseline) echo "$r baseline $("$measure" "$work/baseline" "$baseline" --window 0 5000 --output out all.spc)" ;;
    esac
  done >>"$results"
done
median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
per_point() {  # name points: median CPU nanoseconds per point
  awk -v n="$1" -v p="$2" '$2 == n {print $3 * 1e6 / p}' "$results" | median
}
ratios=$(awk -v bp="$batch_points" -v tp="$trace_points" '$2 == "batch" {b[$1] = $3 / bp}
  $2 == "traces" {t[$1] = $3 / tp} END {for (r in t) if (b[r] > 0) print t[r] / b[r]}' "$results" | sort -g)
printf 'spc2prn, 100 files x 100000 points:   %6.1f ns CPU a point (%d points)\n' \
  "$(per_point batch "$batch_points")" "$batch_points"
printf 'spc2prn-traces, 1 file x 100 traces:  %6.1f ns CPU a point (%d points)\n' \
  "$(per_point traces "$trace_points")" "$trace_points"
printf 'paired ratio traces/spc2prn per point: median %.3f (%.3f to %.3f, %d rounds)\n' \
  "$(echo "$ratios" | median)" "$(echo "$ratios" | head -n 1)" "$(echo "$ratios" | tail -n 1)" "$rounds"
if [ -n "$baseline" ]; then
  against=$(awk '$2 == "baseline" {b[$1] = $3} $2 == "traces" {t[$1] = $3}
    END {for (r in t) if (b[r] > 0) print t[r] / b[r]}' "$results" | sort -g)
  printf 'baseline spc2prn-traces:              %6.1f ns CPU a point\n' \
    "$(per_point baseline "$trace_points")"
  printf 'paired ratio traces/baseline:          median %.3f (%.3f to %.3f, %d rounds)\n' \
    "$(echo "$against" | median)" "$(echo "$against" | head -n 1)" "$(echo "$against" | tail -n 1)" "$rounds"
fi
