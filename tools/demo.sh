#!/usr/bin/env bash
# The demo: writes a small batch of spectra like those instruments give with spcwrite, converts
# it with spc2prn and a series of spectra with spc2prn-traces, and shows what a user sees: the
# console, the files made, the head of one .prn file, spcinfo's view of two files, and a picture
# of the converted spectra and of the series as a map, drawn with gnuplot.
# SPC2PRN, SPC2PRN_TRACES and SPCINFO may name installed programs, GNUPLOT the plotter; DEMO_DIR
# where it runs.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build="$here/$build" ;; esac
spc2prn=${SPC2PRN:-$build/spc2prn}
spc2prn_traces=${SPC2PRN_TRACES:-$build/spc2prn-traces}
spcinfo=${SPCINFO:-$build/spcinfo}
spcwrite="$build/spcwrite"
run=${DEMO_DIR:-$here/demo-run}

rm -rf "$run"
mkdir -p "$run/spectra" "$run/results"
cd "$run"

# An infrared spectrum in transmittance (%): 3601 points from 4000 down to 400 1/cm, absorption
# bands of an ester dipping from a baseline that slopes with the scattering, a log after the data.
"$spcwrite" "spectra/ir sample.spc" --format new --exponent 8 --points 3601 \
  --first 4000 --last 400 --xunits 1 --baseline 84,94 --noise 0.12,11 \
  --band 3420,-18,330,gauss --band 3030,-6,30 --band 2955,-28,22 --band 2925,-42,24 \
  --band 2855,-26,20 --band 1732,-64,26 --band 1600,-14,12 --band 1495,-11,10 \
  --band 1455,-26,18 --band 1375,-17,14 --band 1240,-52,34 --band 1160,-40,30 \
  --band 1060,-30,30 --band 840,-12,16 --band 745,-34,14 --band 700,-40,12 \
  --trailing 64 >/dev/null
# The same kind of spectrum from an older instrument, in the old format with 32-bit values
# (stored with their 16-bit halves swapped): a polystyrene film, 1024 points from 4000 to 450.
"$spcwrite" spectra/old_run.spc --format old --exponent 8 --points 1024 \
  --first 4000 --last 450 --xunits 1 --baseline 90,93 --noise 0.1,23 \
  --band 3082,-14,16 --band 3060,-24,16 --band 3026,-30,18 --band 2924,-40,26 \
  --band 2850,-22,20 --band 1943,-5,14 --band 1871,-5,14 --band 1801,-4,14 \
  --band 1601,-22,10 --band 1583,-10,10 --band 1493,-48,10 --band 1452,-46,12 \
  --band 1069,-12,12 --band 1028,-24,10 --band 906,-16,10 --band 757,-62,12 \
  --band 698,-76,12 >/dev/null
# A Raman spectrum of the same film in 16-bit counts, 3201 points of Raman shift from 200 to
# 3400 1/cm: sharp lines on a falling fluorescence background. The window cuts it at 400.
"$spcwrite" spectra/raman.spc --format new --y16 --exponent 32 --points 3201 \
  --first 200 --last 3400 --xunits 13 --baseline 2600,1100 --noise 35,5 \
  --band 620,2600,6 --band 795,1500,8 --band 1001,23000,4 --band 1031,5600,5 \
  --band 1155,2600,7 --band 1183,1800,7 --band 1450,2500,12 --band 1583,2900,8 \
  --band 1602,7200,8 --band 2852,3000,14 --band 2904,6400,18 --band 3054,13000,12 >/dev/null
# A series: 31 infrared spectra in absorbance taken every 2 minutes while a reaction runs, from
# 2000 down to 800 1/cm. The reactant's bands fade, the product's grow, the solvent's stay.
# spc2prn refuses a file of several traces; spc2prn-traces writes one .prn per trace.
"$spcwrite" spectra/reaction.spc --format new --exponent 2 --points 601 \
  --first 2000 --last 800 --xunits 1 --traces 31 --z 0,2 --zunits 5 \
  --baseline 0.05,0.02 --noise 0.004,3 \
  --band 1715,0.95:0.08,22 --band 1650,0.03:0.72,28 --band 1545,0.02:0.46,30 \
  --band 1450,0.25,20 --band 1375,0.18,14 --band 1240,0.70:0.10,40,gauss \
  --band 1180,0.05:0.36,34 --band 1050,0.40,46 --band 880,0.15,16 >/dev/null

printf '%s\r\n' 3 'spectra\ir sample.spc' 'spectra\old_run.spc' 'spectra\raman.spc' \
  'results' '400.' '4000.' >convert.dat

echo "== convert.dat"
tr -d '\r' <convert.dat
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
echo "== spc2prn-traces on the series (spc2prn refuses a file of several traces)"
mkdir -p results/series
"$spc2prn_traces" --output results/series spectra/reaction.spc
echo "   $(ls results/series/*.prn | wc -l) traces in results/series; traces.csv begins:"
head -n 4 results/series/traces.csv | sed 's/^/   /'
echo
echo "== spcinfo on the input files"
"$spcinfo" spectra/raman.spc spectra/reaction.spc
echo

# The series as one table for the map: x, z and y, a blank line after each trace. The z of each
# trace and the path of its .prn come from traces.csv
# (source,trace,z,w,points,first_x,last_x,output,message).
tail -n +2 results/series/traces.csv | while IFS=, read -r _ _ z _ _ _ _ output _; do
  tr -d '\r' <"$output" | awk -v z="$z" '{ print $1, z, $2 }'
  echo
done >results/series/map.dat

# The picture: infrared from right to left as spectroscopists read it, Raman from left to right,
# the series as a map (x across, time down, colour for absorbance) and a few of its spectra as
# lines. gnuplot reads the .prn lines as they are (CR LF ends, two columns).
picture="$run/spectra.png"
gnuplot=${GNUPLOT:-gnuplot}
if ! command -v "$gnuplot" >/dev/null 2>&1; then
  echo "== no picture: gnuplot is not installed; the conversion above stands"
elif "$gnuplot" -e "set terminal pngcairo size 1400,900 noenhanced font 'sans,11';
    set output '$picture';
    set multiplot layout 2,2 title 'The demo converted (window 400 to 4000)' font 'sans,14';
    set grid; set key bottom left box opaque; set mxtics 5;
    set title 'Infrared, transmittance';
    set xlabel 'wavenumber (1/cm)'; set ylabel 'transmittance (%)';
    set xrange [4000:400]; set yrange [0:100];
    plot 'results/irsample.prn' using 1:2 with lines lw 1.2 lc rgb '#1f5fbf' title 'ir sample.spc',
         'results/old_run.prn' using 1:2 with lines lw 1.2 lc rgb '#c23b22' title 'old_run.spc (old format)';
    set title 'Raman';
    set xlabel 'Raman shift (1/cm)'; set ylabel 'counts';
    set xrange [200:3400]; set yrange [*:*]; set key top right;
    plot 'results/raman.prn' using 1:2 with lines lw 1 lc rgb '#2e8b3a' title 'raman.spc';
    set title 'reaction.spc: 31 spectra over an hour (spc2prn-traces)';
    set xlabel 'wavenumber (1/cm)'; set ylabel 'time (minutes)';
    set xrange [2000:800]; set yrange [60:0]; set cblabel 'absorbance';
    set palette defined (0 '#440154', 0.25 '#3b528b', 0.5 '#21918c', 0.75 '#5ec962', 1 '#fde725');
    set view map; unset grid; unset key;
    splot 'results/series/map.dat' using 1:2:3 with pm3d;
    set title 'reaction.spc: the spectra at 0, 10, 30 and 60 minutes';
    set ylabel 'absorbance'; set yrange [*:*]; set grid; set key top left box opaque;
    plot 'results/series/reaction.001.prn' using 1:2 with lines lw 1.2 lc rgb '#1f5fbf' title '0 min',
         'results/series/reaction.006.prn' using 1:2 with lines lw 1.2 lc rgb '#2e8b3a' title '10 min',
         'results/series/reaction.016.prn' using 1:2 with lines lw 1.2 lc rgb '#d08a00' title '30 min',
         'results/series/reaction.031.prn' using 1:2 with lines lw 1.2 lc rgb '#c23b22' title '60 min';
    unset multiplot" 2>"$run/gnuplot.log"; then
  echo "== picture of the converted spectra and the series: $picture"
else
  echo "== no picture: gnuplot could not run (see $run/gnuplot.log); the conversion above stands"
fi
