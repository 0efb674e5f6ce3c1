#!/usr/bin/env bash
# Whole-program benchmark: spc2prn against the same program built from a baseline revision and
# against a plain C reference converter, on the same files. The runs of one round follow each
# other, their order alternating from round to round, so that each round's ratio of CPU times
# holds on a busy machine; reports the median ratio, median CPU and wall times, peak resident
# memory, and, where valgrind is installed, callgrind's instruction counts and busiest functions.
# Settings: BASELINE (a git revision; default: the last one before the .prn records' fast path),
# ROUNDS, JOBS.
set -euo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "$0")/.." && pwd)
spc2prn="$here/$build/spc2prn"
spcwrite="$here/$build/spcwrite"
reference="$here/$build/bench/reference_convert"
empty="$here/$build/bench/empty_program"
measure_program="$here/$build/bench/run_measured"
rounds=${ROUNDS:-7}
baseline_revision=${BASELINE:-9fd5ae9}
work=$(mktemp -d /tmp/spc2prn-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The baseline program, built once per revision beside the benchmark build.
baseline=""
if revision=$(git -C "$here" rev-parse --verify -q "$baseline_revision^{commit}"); then
  folder="$here/$build/baseline/$revision"
  if [ ! -x "$folder/build/spc2prn" ]; then
    echo "building the baseline $baseline_revision (${revision:0:12}) in $folder"
    rm -rf "$folder"
    mkdir -p "$folder/source"
    git -C "$here" archive "$revision" | tar -x -C "$folder/source"
    cmake -S "$folder/source" -B "$folder/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      >/dev/null
    cmake --build "$folder/build" -j "${JOBS:-2}" --target spc2prn >/dev/null
  fi
  baseline="$folder/build/spc2prn"
else
  echo "baseline revision $baseline_revision not found: no paired ratio"
fi

make_batch() {  # folder count points
  local folder=$1 count=$2 points=$3
  mkdir -p "$folder/in" "$folder/out" "$folder/ref"
  "$spcwrite" "$folder/in/s0.spc" --format new --exponent 12 --points "$points" \
    --first 400 --last 4000 --sine 2000000000,7 >/dev/null
  for ((i = 1; i < count; i++)); do cp "$folder/in/s0.spc" "$folder/in/s$i.spc"; done
  {
    printf '%s\r\n' "$count"
    for ((i = 0; i < count; i++)); do printf 'in\\s%d.spc\r\n' "$i"; done
    printf '%s\r\n' out 0. 5000.
  } >"$folder/convert.dat"
}

# Prints "cpu_ms wall_ms maxrss_kib user_ms" for one run of a command in a folder.
measure() { "$measure_program" "$@"; }

median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# Runs each named program once in the folder, in the order given; one "name cpu wall kib" line
# each. The reference converter takes the input files as arguments.
run_round() {  # folder name...
  local folder=$1 name
  shift
  local files=("$folder"/in/*.spc)
  for name in "$@"; do
    case $name in
      new) echo "new $(measure "$folder" "$spc2prn")" ;;
      baseline) echo "baseline $(measure "$folder" "$baseline")" ;;
      reference) echo "reference $(measure "$folder" "$reference" ref "${files[@]#"$folder"/}")" ;;
    esac
  done
}

compare() {  # label folder
  local label=$1 folder=$2 results="$work/results"
  : >"$results"
  for ((r = 0; r < rounds; r++)); do
    local order=(new baseline reference)
    ((r % 2 == 1)) && order=(reference baseline new)
    [ -n "$baseline" ] || order=("${order[@]/baseline/}")
    run_round "$folder" "${order[@]}" | sed "s/^/$r /" >>"$results"
  done
  field() { awk -v n="$1" -v c="$2" '$2 == n {print $c}' "$results" | median; }
  local peak
  peak=$(awk '$2 == "new" {print $5}' "$results" | sort -n | tail -n 1)
  printf '%-26s spc2prn cpu %7.1f ms wall %7.1f ms | reference C cpu %7.1f ms | peak RSS %.2f MiB\n' \
    "$label" "$(field new 3)" "$(field new 4)" "$(field reference 3)" "$(awk -v k="$peak" 'BEGIN {print k / 1024}')"
  if [ -n "$baseline" ]; then
    # Each round's own ratio, then their median: a busy moment touches both runs of a round.
    # CPU time is user and system time; the system's part (reading, writing and replacing the
    # files) is the same work for both programs.
    local ratios column what
    for column in 3 6; do
      what="cpu"
      [ "$column" = 6 ] && what="user cpu"
      # The kernel divides a run's CPU time between user and system by its clock ticks: a run
      # of a few milliseconds has no user time worth comparing.
      if [ "$column" = 6 ] && awk -v t="$(field baseline 6)" 'BEGIN {exit !(t < 50)}'; then
        printf '%-26s %-8s (too short a run to split user from system time)\n' "" "$what"
        continue
      fi
      ratios=$(awk -v c="$column" '$2 == "new" {n[$1] = $c} $2 == "baseline" {b[$1] = $c}
        END {for (r in n) if (b[r] > 0) print n[r] / b[r]}' "$results" | sort -g)
      printf '%-26s %-8s spc2prn %7.1f ms, baseline %7.1f ms | paired ratio new/baseline: median %.3f (%.3f to %.3f, %d rounds)\n' \
        "" "$what" "$(field new "$column")" "$(field baseline "$column")" "$(echo "$ratios" | median)" \
        "$(echo "$ratios" | head -n 1)" "$(echo "$ratios" | tail -n 1)" "$rounds"
    done
    # The same bytes as the baseline's, file by file.
    (cd "$folder" && "$baseline" >/dev/null && mkdir -p base && cp out/*.prn base/ &&
      "$spc2prn" >/dev/null)
    local differ=0 file
    for file in "$folder"/base/*.prn; do
      cmp -s "$file" "$folder/out/$(basename "$file")" || differ=$((differ + 1))
    done
    printf '%-26s output: %s\n' "" \
      "$([ "$differ" -eq 0 ] && echo "the same bytes as the baseline's" || echo "$differ files DIFFER")"
  fi
}

make_batch "$work/batch" 100 100000
make_batch "$work/single" 1 100000
compare "100 files x 100000 points" "$work/batch"
compare "1 file x 100000 points" "$work/single"

# An empty batch against an empty C program linked the same way: the cost of starting at all.
mkdir -p "$work/empty"
printf '0\r\n\r\nout\r\n0.\r\n1.\r\n' >"$work/empty/convert.dat"
declare -A cpus walls
for ((r = 0; r < 40; r++)); do
  for program in "$spc2prn" "$empty" ${baseline:+"$baseline"}; do
    read -r cpu wall _ < <(measure "$work/empty" "$program")
    cpus[$program]+="$cpu "
    walls[$program]+="$wall "
  done
done
for program in "$spc2prn" ${baseline:+"$baseline"} "$empty"; do
  label="empty batch (count 0)"
  [ "$program" = "$baseline" ] && label="empty batch, baseline"
  [ "$program" = "$empty" ] && label="empty C program"
  printf '%-26s cpu %.2f ms, wall %.2f ms (median of 40, from fork to exit)\n' "$label" \
    "$(printf '%s\n' ${cpus[$program]} | median)" "$(printf '%s\n' ${walls[$program]} | median)"
done

# Instruction counts: the same on every run, whatever else the machine does. Valgrind names the
# functions of a static program by address only; addr2line gives their names.
if command -v valgrind >/dev/null 2>&1; then
  profile() {  # program output-file
    (cd "$work/single" && valgrind --tool=callgrind --callgrind-out-file="$2" "$1" >/dev/null 2>&1)
    grep -oE '^c?fn=\([0-9]+\) 0x[0-9a-f]+' "$2" | awk '{print $2}' | sort -u >"$2.addresses"
    addr2line -f -C -e "$1" <"$2.addresses" | paste - - | cut -f1 | paste "$2.addresses" - \
      >"$2.names"
    awk -F'\t' 'NR == FNR { gsub(/ /, "", $2); name[$1] = $2; next }
      match($0, /^c?fn=\([0-9]+\) 0x[0-9a-f]+/) {
        split(substr($0, 1, RLENGTH), p, " "); if (p[2] in name) $0 = p[1] " " name[p[2]] }
      { print }' "$2.names" "$2" >"$2.named"
    awk '/^summary:/ {print $2}' "$2"
  }
  show() {  # callgrind file: the busiest functions, inclusive, below the conversion's entry
    callgrind_annotate --inclusive=yes "$1" 2>/dev/null |
      awk '/CONVERT_FILE/ {on = 1} on && /\?\?\?:/ && n++ < 7 {
        name = substr($0, index($0, "???:") + 4); sub(/ \[.*/, "", name); sub(/\([^()]*\)$/, "", name)
        share = match($0, /\( *[0-9.]+%\)/) ? substr($0, RSTART, RLENGTH) : ""
        printf "  %14s %-9s %s\n", $1, share, name }'
  }
  echo "instructions (callgrind) for 1 file x 100000 points:"
  new_ir=$(profile "$spc2prn" "$work/callgrind.new")
  echo "  spc2prn  $new_ir"
  show "$work/callgrind.new.named"
  if [ -n "$baseline" ]; then
    base_ir=$(profile "$baseline" "$work/callgrind.baseline")
    echo "  baseline $base_ir"
    show "$work/callgrind.baseline.named"
    awk -v n="$new_ir" -v b="$base_ir" 'BEGIN { printf "  instruction ratio new/baseline %.3f\n", n / b }'
  fi
else
  echo "valgrind not installed: no instruction counts"
fi
