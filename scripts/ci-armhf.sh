#!/usr/bin/env bash
# CI stage: cross build for 32-bit ARM (armhf) and the whole test suite under qemu-arm.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh base armhf
cmake --preset armhf -DCHANNELDEF_WERROR=ON
cmake --build --preset armhf
ctest --preset armhf
