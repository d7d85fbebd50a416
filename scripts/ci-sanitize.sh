#!/usr/bin/env bash
# CI stage: the whole test suite built with AddressSanitizer (leak checking on) and
# UndefinedBehaviorSanitizer; any report fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh base
cmake --preset sanitize -DCHANNELDEF_WERROR=ON
cmake --build --preset sanitize
ctest --preset sanitize
