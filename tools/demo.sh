#!/usr/bin/env bash
# The demo: writes a small batch of SPC files with spcwrite, converts it with spc2prn and shows
# what a user sees: the console output, the files made, the head of one .prn file, spcinfo's
# view of a file, and a picture of the converted spectra drawn with gnuplot.
# SPC2PRN and SPCINFO may name installed programs, GNUPLOT the plotter; DEMO_DIR where it runs.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build="$here/$build" ;; esac
spc2prn=${SPC2PRN:-$build/spc2prn}
spcinfo=${SPCINFO:-$build/spcinfo}
spcwrite="$build/spcwrite"
run=${DEMO_DIR:-$here/demo-run}

rm -rf "$run"
mkdir -p "$run/spectra" "$run/results"
cd "$run"

# A new-format infrared trace, 3601 points from 4000 down to 400 (a descending axis).
"$spcwrite" "spectra/ir sample.spc" --format new --exponent 24 --points 3601 \
  --first 4000 --last 400 --xunits 1 --sine 30000,3 --trailing 64 >/dev/null
# An old-format trace with 32-bit values (stored with their 16-bit halves swapped).
"$spcwrite" spectra/old_run.spc --format old --exponent 20 --points 1024 \
  --first 350 --last 2400 --ramp -500000,1000 >/dev/null
# A 16-bit trace that lies only partly inside the window.
"$spcwrite" spectra/raman.spc --format new --y16 --exponent 24 --points 500 \
  --first 1800 --last 3300 --sine 20000,2 >/dev/null

printf '%s\r\n' 3 'spectra\ir sample.spc' 'spectra\old_run.spc' 'spectra\raman.spc' \
  'results' '500.' '2000.' >convert.dat

echo "== convert.dat"
cat convert.dat | tr -d '\r'
echo
echo "== running spc2prn in $run"
set +e
"$spc2prn"
code=$?
set -e
echo
echo "== exit code: $code"
echo "== files made:"
for f in results/*.prn; do
  printf '   %-24s %6d lines\n' "$f" "$(wc -l <"$f")"
done
echo "== head of results/irsample.prn (each line ends with CR LF):"
head -n 5 results/irsample.prn | tr -d '\r'
echo "   ..."
echo
echo "== spcinfo on the input files"
"$spcinfo" spectra/raman.spc
echo

# The picture: x reversed as spectroscopists read it, one labelled line per file. gnuplot reads
# the .prn lines as they are (CR LF ends, two columns).
picture="$run/spectra.png"
plot=""
for f in results/*.prn; do
  name=$(basename "$f" .prn)
  plot+="${plot:+, }'$f' using 1:2 with lines title '$name'"
done
gnuplot=${GNUPLOT:-gnuplot}
if ! command -v "$gnuplot" >/dev/null 2>&1; then
  echo "== no picture: gnuplot is not installed; the conversion above stands"
elif "$gnuplot" -e "set terminal pngcairo size 1000,600 noenhanced font 'sans,11';
    set output '$picture';
    set title 'Converted spectra (x window 500 to 2000)';
    set xlabel 'x'; set ylabel 'y';
    set xrange [*:*] reverse; set grid; set key outside right top;
    plot $plot" 2>"$run/gnuplot.log"; then
  echo "== picture of the converted spectra: $picture"
else
  echo "== no picture: gnuplot could not run (see $run/gnuplot.log); the conversion above stands"
fi
