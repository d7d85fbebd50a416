#!/usr/bin/env bash
# CI stage: the libFuzzer target under AddressSanitizer and UndefinedBehaviorSanitizer for a
# bounded time (seconds, default 60), starting from the seed corpus and the regression inputs.
# Usage: scripts/ci-fuzz.sh [SECONDS]
# A failing input is written to build-fuzz/artifacts/; once fixed, keep it in fuzz/regressions/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

scripts/deps.sh base fuzz
cmake --preset fuzz -DCHANNELDEF_WERROR=ON
cmake --build --preset fuzz

# The fuzzer adds what it finds to the working corpus; the seeds in the tree stay as they are.
work=build-fuzz/corpus
mkdir -p "$work" build-fuzz/artifacts
cp fuzz/corpus/* fuzz/regressions/* "$work"/
status=0
build-fuzz/fuzz/fuzz_definitions "$work" \
    -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -dict=fuzz/definitions.dict -artifact_prefix=build-fuzz/artifacts/ \
    -print_final_stats=1 >build-fuzz/fuzz.log 2>&1 || status=$?
grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::)' build-fuzz/fuzz.log || true
if [ "$status" -ne 0 ]; then
    tail -n 80 build-fuzz/fuzz.log
    echo "fuzzing failed (status $status); the input is in build-fuzz/artifacts/" >&2
fi
exit "$status"
