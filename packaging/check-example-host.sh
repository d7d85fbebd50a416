#!/usr/bin/env bash
# Builds examples/host as its own project against an installed library, once found with
# find_package and once with pkg-config, runs both on examples/definitions and compares what they
# print and log with REFERENCE_HOST, the example host of the library's own build. Usage:
#   packaging/check-example-host.sh [--prefix DIR | --sysroot DIR]
#                                   [--toolchain FILE --emulator COMMAND] REFERENCE_HOST
#   --prefix DIR        the library is installed in DIR (which may have been moved since)
#   --sysroot DIR       packages are unpacked in DIR: their files are in DIR/usr, and name /usr
#   --toolchain FILE    cross build with this CMake toolchain file
#   --emulator COMMAND  runs the cross-built hosts (and REFERENCE_HOST)
# Without --prefix or --sysroot the library is looked for where the system looks.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: $0 [--prefix DIR | --sysroot DIR] [--toolchain FILE --emulator COMMAND]" \
         "REFERENCE_HOST" >&2
    exit 2
}
prefix="" sysroot="" toolchain="" emulator=()
while [ $# -gt 1 ]; do
    case "$1" in
        --prefix) prefix="$(cd "$2" && pwd)"; shift 2 ;;
        --sysroot) sysroot="$(cd "$2" && pwd)"; shift 2 ;;
        --toolchain) toolchain="$(realpath "$2")"; shift 2 ;;
        --emulator) read -r -a emulator <<<"$2"; shift 2 ;;
        *) usage ;;
    esac
done
[ $# -eq 1 ] || usage
reference="$1"
urn=urn:example:channel.pump

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake_args=(-DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
make_env=(CXXFLAGS="-O2 -Wall -Wextra -Werror")
run_env=()
tree="${prefix:-$sysroot}"
if [ -n "$tree" ]; then
    library="$(find "$tree" -name libchanneldefinition.so.1 | head -n 1)"
    config="$(find "$tree" -name channeldefinitionConfig.cmake | head -n 1)"
    pc_file="$(find "$tree" -name channeldefinition.pc | head -n 1)"
    if [ -z "$library" ] || [ -z "$config" ] || [ -z "$pc_file" ]; then
        echo "check-example-host.sh: no installed library in $tree" >&2
        exit 1
    fi
    lib_dir="$(dirname "$library")"
    run_env=(LD_LIBRARY_PATH="$lib_dir")
fi
if [ -n "$prefix" ]; then
    cmake_args+=(-DCMAKE_PREFIX_PATH="$prefix")
    make_env+=(PKG_CONFIG_PATH="$(dirname "$pc_file")")
elif [ -n "$sysroot" ]; then
    # A cross toolchain may confine package searches to its own root; a _DIR is taken as it is.
    cmake_args+=(-Dchanneldefinition_DIR="$(dirname "$config")")
    make_env+=(PKG_CONFIG_LIBDIR="$(dirname "$pc_file")" PKG_CONFIG_SYSROOT_DIR="$sysroot")
fi
[ -z "$toolchain" ] || cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")

echo "--- find_package build"
cmake -S examples/host -B "$work/find_package" "${cmake_args[@]}" >/dev/null
cmake --build "$work/find_package"
# The pkg-config build uses the compiler that CMake took (from the toolchain file, if any).
compiler="$(sed -n 's/^ *"command": "\([^ ]*\) .*/\1/p' "$work/find_package/compile_commands.json" |
            head -n 1)"
make_env+=(CXX="$compiler")

echo "--- pkg-config build"
mkdir -p "$work/pkg-config"
env "${make_env[@]}" make -C examples/host BUILD_DIR="$work/pkg-config"

# The reference runs with the libraries of its own build, the hosts with the installed ones.
"${emulator[@]}" "$reference" examples/definitions "$urn" >"$work/expected.txt" 2>"$work/expected.log"
for variant in find_package pkg-config; do
    host="$work/$variant/example_host"
    if [ "${#emulator[@]}" -eq 0 ]; then
        resolved="$(env "${run_env[@]}" ldd "$host" |
                    awk '$1 == "libchanneldefinition.so.1" { print $3 }')"
        echo "--- $variant host uses $resolved"
        if [ -n "$tree" ] && [ "$(dirname "$resolved")" != "$lib_dir" ]; then
            echo "check-example-host.sh: the $variant host does not use $lib_dir" >&2
            exit 1
        fi
    fi
    env "${run_env[@]}" "${emulator[@]}" "$host" examples/definitions "$urn" \
        >"$work/$variant.txt" 2>"$work/$variant.log"
    for output in txt log; do
        if ! diff -u "$work/expected.$output" "$work/$variant.$output"; then
            echo "check-example-host.sh: the $variant host differs from $reference" >&2
            exit 1
        fi
    done
done
head -n 1 "$work/expected.txt"
echo "--- both hosts print the same $(wc -l <"$work/expected.txt") lines and log the same" \
     "$(wc -l <"$work/expected.log") entries as the reference"
