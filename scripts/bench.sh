#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and runs them on generated definition sets,
# which live in a temporary directory for the run. Usage:
#   scripts/bench.sh [small|medium|large] [Google Benchmark options...]
# Default: the large set, 5 repetitions, medians and the other aggregates only. Later options
# override earlier ones, e.g. scripts/bench.sh small --benchmark_repetitions=1.
set -euo pipefail
cd "$(dirname "$0")/.."

set_name="${1:-large}"
[ "$#" -gt 0 ] && shift

scripts/deps.sh base
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCHANNELDEF_WERROR=ON \
    -DCHANNELDEF_BUILD_BENCHMARKS=ON -DCHANNELDEF_BUILD_TESTS=OFF -DCHANNELDEF_BUILD_TOOLS=OFF
cmake --build build-bench --target channeldef_bench channeldef_generate -j"${JOBS:-2}"
build-bench/bench/channeldef_bench --set="$set_name" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true "$@"
