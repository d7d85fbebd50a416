#!/usr/bin/env bash
# CI stage: the whole test suite built with ThreadSanitizer (Clang). The two-objects test runs
# two service objects on two threads at once; any data race fails the test that caused it.
# Clang links the runtime into programs only, so the preset lets shared libraries leave its
# hooks to them (-z undefs).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

# Clang and its sanitizer runtimes come with the fuzz group.
scripts/deps.sh base fuzz
cmake --preset tsan -DCHANNELDEF_WERROR=ON
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
