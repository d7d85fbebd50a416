#!/usr/bin/env bash
# CI stage: cross build for 32-bit ARM (armhf), the C library functions that the library and the
# tool import (the 64-bit file and time interfaces), and the whole test suite under qemu-arm.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh base armhf
cmake --preset armhf -DCHANNELDEF_WERROR=ON
cmake --build --preset armhf
scripts/check-imports.sh build-armhf
ctest --preset armhf
