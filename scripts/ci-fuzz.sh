#!/usr/bin/env bash
# CI stage: the three libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer, side
# by side for a bounded time (seconds, default 60), from the seed corpus and the regression inputs.
#   fuzz_definitions   the fuzzing step: loading, reloads, merges, failing allocations
#   fuzz_differential  the library against the test oracle on the same kind of inputs
#   fuzz_reader        the reader's scanner against the bundled parser's node tree
#   fuzz_json_input    the tool's bounded JSON reading against the JSON library's parse
#   fuzz_lsp_server    the language server on fuzzed messages
# Usage: scripts/ci-fuzz.sh [SECONDS]
# A failing input is written to build-fuzz/artifacts/TARGET-; once fixed, keep it in
# fuzz/regressions/ (fuzz_definitions), tests/differential/inputs/ (fuzz_differential) or
# fuzz/reader-corpus/ (fuzz_reader), fuzz/json-corpus/ (fuzz_json_input) or fuzz/lsp-corpus/
# (fuzz_lsp_server).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

scripts/deps.sh base fuzz
cmake --preset fuzz -DCHANNELDEF_WERROR=ON
cmake --build --preset fuzz

# Each fuzzer adds what it finds to its own working corpus; the seeds in the tree stay as they are.
# The differential target starts from its own few inputs: the tests already replay the whole
# corpus through it, and at its pace a replay of the corpus would fill the time.
# TARGET TIMEOUT SEEDS...: an input that runs longer than TIMEOUT seconds fails the run.
run_fuzzer() {
    local target="$1"
    local timeout="$2"
    shift 2
    local work="build-fuzz/corpus-$target"
    mkdir -p "$work" build-fuzz/artifacts
    for seeds in "$@"; do cp "$seeds"/* "$work"/; done
    "build-fuzz/fuzz/$target" "$work" \
        -max_total_time="$seconds" -max_len=8192 -timeout="$timeout" -rss_limit_mb=2048 \
        -dict=fuzz/definitions.dict -artifact_prefix="build-fuzz/artifacts/$target-" \
        -print_final_stats=1 >"build-fuzz/$target.log" 2>&1
}

targets=(fuzz_definitions fuzz_differential fuzz_reader fuzz_json_input fuzz_lsp_server)
run_fuzzer fuzz_definitions 10 fuzz/corpus fuzz/regressions &
pids=($!)
# A differential input reloads up to four times, each reload compared with a fresh object: with
# the sanitizers, one whose records hold tens of thousands of data points takes some 25 s.
run_fuzzer fuzz_differential 90 tests/differential/inputs fuzz/regressions &
pids+=($!)
run_fuzzer fuzz_reader 10 fuzz/reader-corpus &
pids+=($!)
run_fuzzer fuzz_json_input 10 fuzz/json-corpus &
pids+=($!)
run_fuzzer fuzz_lsp_server 30 fuzz/lsp-corpus &
pids+=($!)
status=0
for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    target_status=0
    wait "${pids[$i]}" || target_status=$?
    echo "--- $target"
    grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::)' "build-fuzz/$target.log" || true
    if [ "$target_status" -ne 0 ]; then
        tail -n 80 "build-fuzz/$target.log"
        echo "$target failed (status $target_status); the input is in build-fuzz/artifacts/" >&2
        status=$target_status
    fi
done
exit "$status"
