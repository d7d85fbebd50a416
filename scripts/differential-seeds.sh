#!/usr/bin/env bash
# Runs N seeds of the differential test (random definition sets, reloaded in rounds and compared
# with the test oracle and with freshly loaded objects) in JOBS processes side by side, each on
# its own stretch of seeds, and reports the total and the time taken. A failing seed is printed
# with the settings that run it alone.
#
#   scripts/differential-seeds.sh [N [JOBS [FIRST]]]   (defaults: 30000 seeds, nproc jobs, from 1)
#
# BUILD names the build folder (default: build). The test binary must be built.
set -euo pipefail
cd "$(dirname "$0")/.."
seeds="${1:-30000}"
jobs="${2:-$(nproc)}"
first="${3:-1}"
binary="${BUILD:-build}/tests/differential/channeldef_differential_tests"
[[ -x "$binary" ]] || { echo "differential-seeds: build $binary first" >&2; exit 2; }
(( seeds > 0 && jobs > 0 )) || { echo "differential-seeds: N and JOBS must be positive" >&2; exit 2; }
(( jobs <= seeds )) || jobs="$seeds"

logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
start="$(date +%s%N)"
pids=()
for ((job = 0; job < jobs; ++job)); do
    # Stretches as equal as the division allows.
    from=$((first + job * seeds / jobs))
    count=$(((job + 1) * seeds / jobs - job * seeds / jobs))
    CHANNELDEF_DIFFERENTIAL_FIRST_SEED="$from" CHANNELDEF_DIFFERENTIAL_SEEDS="$count" \
        "$binary" --gtest_filter=Differential.RandomDefinitionSets >"$logs/$job.log" 2>&1 &
    pids+=("$!")
done
failed=0
for job in "${!pids[@]}"; do
    if ! wait "${pids[$job]}"; then
        failed=$((failed + 1))
        grep -v '^\[\|^Running main\|^Note:' "$logs/$job.log" || true
    fi
done
tenths=$((($(date +%s%N) - start) / 100000000))
printf 'differential-seeds: %d seeds from %d in %d processes, %d.%d s, %d processes failed\n' \
    "$seeds" "$first" "$jobs" $((tenths / 10)) $((tenths % 10)) "$failed"
(( failed == 0 ))
