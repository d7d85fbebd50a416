#!/usr/bin/env bash
# Plots loading time and held heap against the size of the definition set, for Init (the
# store) and for read_xml with every tree kept (the property trees), from the JSON output of a
# benchmark run with --scales. Usage:
#   scripts/plot-bench.sh RESULTS.json OUTPUT.png
# e.g. after scripts/bench.sh large --scales=1,2,4 --benchmark_out=build-bench/large.json
set -euo pipefail

if [ "$#" -ne 2 ]; then
    echo "usage: $0 RESULTS.json OUTPUT.png" >&2
    exit 2
fi
results="$(realpath "$1")"
output="$(realpath -m "$2")"
cd "$(dirname "$0")/.."
scripts/deps.sh plot
data="$(mktemp)"
trap 'rm -f "$data"' EXIT

# One row per multiple: set MB, Init ms, read_xml ms, Init heap MiB, read_xml heap MiB. Medians
# when the run had repetitions, else the single runs.
jq -r '
  [.benchmarks[] | select(.run_name | startswith("Scale/"))] as $runs
  | ($runs | map(select(.aggregate_name == "median"))) as $medians
  | (if ($medians | length) > 0 then $medians else $runs end)
  | map({kind: (.run_name | split("/")[1]), scale: (.run_name | split("/")[2]),
         ms: .real_time, mb: .set_MB, heap: .heap_MiB})
  | group_by(.scale)[]
  | (map(select(.kind == "Init"))[0]) as $init
  | (map(select(.kind == "ReadXml"))[0]) as $tree
  | "\($init.mb) \($init.ms) \($tree.ms) \($init.heap) \($tree.heap)"
' "$results" | sort -n > "$data"

if [ ! -s "$data" ]; then
    echo "$0: no Scale/ benchmarks in $results (run the benchmarks with --scales)" >&2
    exit 1
fi

gnuplot <<GNUPLOT
set terminal pngcairo size 1200,480 font ",11" noenhanced
set output "$output"
set multiplot layout 1,2 title "Loading a definition set: the store (Init) and property trees (read_xml, trees kept)"
set key top left
set grid
set xlabel "definition files (MB)"
set xrange [0:*]
set yrange [0:*]
set ylabel "loading time (ms)"
set title "time"
plot "$data" using 1:2 with linespoints lw 2 pt 7 title "Init (store)", \
     "$data" using 1:3 with linespoints lw 2 pt 5 title "read_xml (ptree)"
set ylabel "heap held after loading (MiB)"
set title "memory"
plot "$data" using 1:4 with linespoints lw 2 pt 7 title "Init (store)", \
     "$data" using 1:5 with linespoints lw 2 pt 5 title "read_xml (ptree)"
unset multiplot
GNUPLOT
echo "wrote $output"
