#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and runs them on generated definition sets,
# which live in a temporary directory for the run. Usage:
#   scripts/bench.sh [small|medium|large] [Google Benchmark options...]
#   scripts/bench.sh tool [small|medium|large] [Google Benchmark options...]
# Default: the large set, 5 repetitions, medians and the other aggregates only. Later options
# override earlier ones, e.g. scripts/bench.sh small --benchmark_repetitions=1.
# `tool` builds the channeldef tool too and runs its rows instead, once, against the example host
# (examples/host) as a whole process: each row is the median of its own pairs of runs. The small
# set keeps them short enough for CI.
set -euo pipefail
cd "$(dirname "$0")/.."

tools=OFF
targets=(channeldef_bench channeldef_generate)
mode=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
if [ "${1:-}" = tool ]; then
    shift
    tools=ON
    targets+=(channeldef example_host)
    mode=(--tool=build-bench/tools/channeldef/channeldef)
fi
set_name="${1:-large}"
[ "$#" -gt 0 ] && shift

scripts/deps.sh base
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCHANNELDEF_WERROR=ON \
    -DCHANNELDEF_BUILD_BENCHMARKS=ON -DCHANNELDEF_BUILD_TESTS=OFF -DCHANNELDEF_BUILD_TOOLS="$tools"
cmake --build build-bench --target "${targets[@]}" -j"${JOBS:-2}"
build-bench/bench/channeldef_bench --set="$set_name" "${mode[@]}" "$@"
