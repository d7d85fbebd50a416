#!/usr/bin/env bash
# Cross-builds the benchmarks for 32-bit ARM (armhf, Release, in build-bench-armhf/) and runs the
# rows of reloads and of Init against general XML parsers under qemu-arm, on the medium set by
# default. The sets are kept in build-bench-armhf/sets for later runs. Usage:
#   scripts/bench-armhf.sh [small|medium|large] [Google Benchmark options...]
# Later options override earlier ones, e.g. --benchmark_filter=. for every row. Emulated, the
# medium set takes some minutes: CI does not run this.
set -euo pipefail
cd "$(dirname "$0")/.."

set_name="${1:-medium}"
[ "$#" -gt 0 ] && shift

scripts/deps.sh base armhf bench-armhf
cmake -S . -B build-bench-armhf --toolchain cmake/toolchains/arm-linux-gnueabihf.cmake \
    -DCMAKE_BUILD_TYPE=Release -DCHANNELDEF_WERROR=ON -DCHANNELDEF_BUILD_BENCHMARKS=ON \
    -DCHANNELDEF_BUILD_TESTS=OFF -DCHANNELDEF_BUILD_TOOLS=OFF
cmake --build build-bench-armhf --target channeldef_bench channeldef_heap -j"${JOBS:-2}"
mkdir -p build-bench-armhf/sets
# The benchmark's child processes start through qemu-arm too, also where no binfmt handler is
# registered for ARM programs.
qemu="$(command -v qemu-arm)"
CHANNELDEF_BENCH_EMULATOR="$qemu" "$qemu" build-bench-armhf/bench/channeldef_bench --set="$set_name" \
    --sets-dir=build-bench-armhf/sets --benchmark_filter='^(Reload|Parsers)/' "$@"
