#!/usr/bin/env bash
# Installs a built tree into a temporary prefix, moves the prefix elsewhere (nothing installed may
# depend on where it was installed), checks that no installed text file names the source, build
# or install directory, runs the installed tool and example host with a clean environment (they
# find the installed libraries through their RUNPATH), and builds and runs the example host
# against the moved tree. Usage:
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

# A clean environment: no LD_LIBRARY_PATH, nothing but a PATH for the loader's helpers.
clean_run() { env -i PATH=/usr/bin:/bin "$@"; }
reference="$build_dir/examples/host/example_host"
urn=urn:example:channel.pump
if [ -x "$work/moved/bin/channeldef" ]; then
    echo "--- installed channeldef --version: $(clean_run "$work/moved/bin/channeldef" --version)"
fi
installed_host="$(find "$work/moved" -name example_host -type f)"
"$reference" examples/definitions "$urn" >"$work/expected.txt" 2>"$work/expected.log"
clean_run "$installed_host" examples/definitions "$urn" >"$work/installed.txt" 2>"$work/installed.log"
diff -u "$work/expected.txt" "$work/installed.txt"
diff -u "$work/expected.log" "$work/installed.log"
echo "--- installed example host ${installed_host#"$work/moved/"} prints and logs as the reference"

packaging/check-example-host.sh --prefix "$work/moved" "$build_dir/examples/host/example_host"
