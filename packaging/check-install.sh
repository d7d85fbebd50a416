#!/usr/bin/env bash
# Installs a built tree into a temporary prefix, moves the prefix elsewhere (nothing installed may
# depend on where it was installed), checks that no installed text file names the source, build
# or install directory, and builds and runs the example host against the moved tree. Usage:
#   packaging/check-install.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="$(cd "${1:-build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/installed"
mv "$work/installed" "$work/moved"
echo "--- installed files"
(cd "$work/moved" && find . ! -type d | sort)

if grep -rIl -e "$PWD" -e "$build_dir" -e "$work/installed" "$work/moved"; then
    echo "check-install.sh: these installed files name the directories they came from" >&2
    exit 1
fi

packaging/check-example-host.sh --prefix "$work/moved" "$build_dir/examples/host/example_host"
