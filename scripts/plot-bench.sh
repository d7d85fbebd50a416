#!/usr/bin/env bash
# Plots loading time and held heap against the size of the definition set, for Init (the
# store) and for read_xml with every tree kept (the property trees), with the time of Refresh of
# an unchanged set and of two general XML parsers alone (pugixml and Boost's bundled parser, in
# place, their documents kept), from the JSON output of a benchmark run with --scales; and the paired ratios of the
# Reload/ and Parsers/ rows (Refresh / Init, Init / parser). Usage:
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
ratios="$(mktemp)"
trap 'rm -f "$data" "$ratios"' EXIT

# The medians of the rows whose names start with $prefix when the run had repetitions, else the
# single runs.
rows='def rows($prefix):
  [.benchmarks[] | select(.run_name | startswith($prefix))] as $runs
  | ($runs | map(select(.aggregate_name == "median"))) as $medians
  | (if ($medians | length) > 0 then $medians else $runs end);'

# One row per multiple: set MB, Init ms, read_xml ms, Init heap MiB, read_xml heap MiB, Refresh
# ms, pugixml ms, Boost's parser ms, pugixml heap MiB, Boost's parser heap MiB ("null" where the
# run had no such row).
jq -r "$rows"'
  rows("Scale/")
  | map({kind: (.run_name | split("/")[1]), scale: (.run_name | split("/")[2]),
         ms: .real_time, mb: .set_MB, heap: .heap_MiB})
  | group_by(.scale)[]
  | (map(select(.kind == "Init"))[0]) as $init
  | (map(select(.kind == "ReadXml"))[0]) as $tree
  | (map(select(.kind == "Refresh"))[0]) as $refresh
  | (map(select(.kind == "Pugixml"))[0]) as $pugixml
  | (map(select(.kind == "BoostParser"))[0]) as $bundled
  | "\($init.mb) \($init.ms) \($tree.ms) \($init.heap) \($tree.heap) \($refresh.ms)"
    + " \($pugixml.ms) \($bundled.ms) \($pugixml.heap) \($bundled.heap)"
' "$results" | sort -n > "$data"

# One line per paired row: its name after the group and its ratio.
jq -r "$rows"'
  (rows("Reload/") + rows("Parsers/"))[]
  | (.run_name | split("/")) as $name
  | (if $name[0] == "Reload" then (."Refresh/Init" // ."reading/Init")
     else (to_entries | map(select(.key | startswith("Init/")))[0].value) end) as $ratio
  | "\($name[0])/\($name[1]) \($ratio)"
' "$results" > "$ratios"

if [ ! -s "$data" ]; then
    echo "$0: no Scale/ benchmarks in $results (run the benchmarks with --scales)" >&2
    exit 1
fi

# The third panel, when the run had the paired rows.
ratio_panel='set label "no Reload/ or Parsers/ rows in this run" at graph 0.5,0.5 center
set title "ratios within one run"
unset xtics
unset ytics
plot [0:1] [0:1] NaN notitle'
if [ -s "$ratios" ]; then
    ratio_panel="set title \"ratios within one run, in pairs: Refresh / Init, Init / parser\"
set xlabel \"\"
set ylabel \"ratio\"
set xrange [-0.5:*]
set style fill solid 0.5
set boxwidth 0.6
set xtics rotate by -30
plot \"$ratios\" using 0:2:xticlabels(1) with boxes notitle, 1 with lines dt 2 notitle"
fi

gnuplot <<GNUPLOT
set terminal pngcairo size 1800,480 font ",11" noenhanced
set output "$output"
set multiplot layout 1,3 title "Loading a definition set: the store (Init) and property trees (read_xml, trees kept)"
set datafile missing "null"
set key top left
set grid
set xlabel "definition files (MB)"
set xrange [0:*]
set yrange [0:*]
set ylabel "loading time (ms)"
set title "time"
plot "$data" using 1:2 with linespoints lw 2 pt 7 title "Init (store)", \
     "$data" using 1:3 with linespoints lw 2 pt 5 title "read_xml (ptree)", \
     "$data" using 1:6 with linespoints lw 2 pt 9 title "Refresh, nothing changed", \
     "$data" using 1:7 with linespoints lw 1 dt 2 pt 1 title "pugixml, in place (bytes in memory)", \
     "$data" using 1:8 with linespoints lw 1 dt 2 pt 2 title "Boost's bundled parser, in place"
set ylabel "heap held after loading (MiB)"
set title "memory"
plot "$data" using 1:4 with linespoints lw 2 pt 7 title "Init (store)", \
     "$data" using 1:5 with linespoints lw 2 pt 5 title "read_xml (ptree)", \
     "$data" using 1:9 with linespoints lw 1 dt 2 pt 1 title "pugixml's documents (bytes not counted)", \
     "$data" using 1:10 with linespoints lw 1 dt 2 pt 2 title "Boost's bundled parser's documents"
$ratio_panel
unset multiplot
GNUPLOT
echo "wrote $output"
