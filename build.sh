#!/usr/bin/env bash
# Quick start. Usage:
#   ./build.sh demo   install what is missing, build, show a channel of the example definitions
#   ./build.sh test   install what is missing, build, run the whole test suite
set -euo pipefail
cd "$(dirname "$0")"

command="${1:-}"
case "$command" in
    demo|test) ;;
    *) echo "usage: $0 demo|test" >&2; exit 2 ;;
esac

scripts/deps.sh base
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHANNELDEF_WERROR=ON
cmake --build build -j"$(nproc)"

if [ "$command" = demo ]; then
    build/tools/channeldef/channeldef -p examples/definitions channel urn:example:channel.pump
else
    ctest --test-dir build --output-on-failure -j"$(nproc)"
fi
