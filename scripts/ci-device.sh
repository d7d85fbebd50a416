#!/usr/bin/env bash
# CI stage: the library on a simulated device. A device brings its own platform library and Boost;
# this stage builds a device platform library that differs from the stand-in (soname
# libbaseplatform.so, its own record layout, entries written to the file that
# DEVICE_PLATFORM_LOG names), puts it into a fake sysroot beside the armhf Boost, and
# cross-builds the library against that sysroot with CHANNELDEF_PLATFORM=system, once with
# Boost's shared libraries and once with Boost linked in. For each build it checks the NEEDED
# entries and the exported symbols (and, with Boost's shared libraries, the imported 64-bit file
# and time interfaces), installs it into a device image and runs the example host
# under qemu-arm with only the sysroot's and the image's libraries on the library path.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh base armhf
work="$PWD/build-device"
sysroot="$work/sysroot"
# The builds stay from one run to the next, so that a second run (the README's commands run this
# script too) rebuilds nothing. The sysroot is made afresh beside the kept one and replaces it
# only if it differs: unchanged files keep their times, and the builds stay up to date.
staged="$work/sysroot.new"
libdir="$staged/usr/lib/arm-linux-gnueabihf"
rm -rf "$staged" "$work"/image-* "$work"/*.log "$work"/*.out "$work"/*.err
mkdir -p "$libdir/cmake" "$staged/usr/include"

echo "--- fake sysroot: the device platform library and the armhf Boost"
cp -r tests/device/include/baseplatform "$staged/usr/include/"
arm-linux-gnueabihf-g++ -std=c++17 -O2 -Wall -Wextra -Werror -fPIC -shared \
    -Itests/device/include -Wl,-soname,libbaseplatform.so -o "$libdir/libbaseplatform.so" \
    tests/device/DevicePlatform.cpp
ln -s /usr/include/boost "$staged/usr/include/boost"
ln -s /usr/include/xxhash.h "$staged/usr/include/xxhash.h"  # a build-time header only
cp -a /usr/lib/arm-linux-gnueabihf/libboost_filesystem.* /usr/lib/arm-linux-gnueabihf/libboost_system.* \
    "$libdir/"
cp -a /usr/lib/arm-linux-gnueabihf/cmake/Boost-* /usr/lib/arm-linux-gnueabihf/cmake/BoostDetectToolset-* \
    /usr/lib/arm-linux-gnueabihf/cmake/boost_headers-* /usr/lib/arm-linux-gnueabihf/cmake/boost_filesystem-* \
    /usr/lib/arm-linux-gnueabihf/cmake/boost_system-* "$libdir/cmake/"
if diff -r --no-dereference "$staged" "$sysroot" >/dev/null 2>&1; then
    rm -rf "$staged"
else
    rm -rf "$sysroot"
    mv "$staged" "$sysroot"
fi
libdir="$sysroot/usr/lib/arm-linux-gnueabihf"

needed() { arm-linux-gnueabihf-readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
fail() { echo "ci-device.sh: $*" >&2; exit 1; }

for variant in shared-boost static-boost; do
    build="$work/$variant"
    image="$work/image-$variant"
    static=OFF
    [ "$variant" = static-boost ] && static=ON
    echo "--- $variant: cross build against the sysroot"
    # A kept tree has its toolchain already (CMake would say the file went unused).
    toolchain=(--toolchain cmake/toolchains/arm-linux-gnueabihf.cmake)
    [ ! -f "$build/CMakeCache.txt" ] || toolchain=()
    cmake -S . -B "$build" "${toolchain[@]}" \
        -DCMAKE_SYSROOT="$sysroot" -DCHANNELDEF_PLATFORM=system -DCHANNELDEF_STATIC_BOOST=$static \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DCHANNELDEF_WERROR=ON \
        >/dev/null
    cmake --build "$build" -j"${CHANNELDEF_JOBS:-$(nproc)}" --target channeldefinition example_host
    library="$(find "$build/KroChannelDef" -name 'libchanneldefinition.so.*.*')"

    echo "--- $variant: NEEDED entries of $(basename "$library")"
    needed "$library" | sed 's/^/  /'
    platform_needed="$(needed "$library" | grep baseplatform || true)"
    [ "$platform_needed" = libbaseplatform.so ] ||
        fail "$variant needs '$platform_needed' instead of the device's libbaseplatform.so"
    if [ "$static" = ON ]; then
        ! needed "$library" | grep -q boost || fail "$variant still needs a Boost library"
    else
        needed "$library" | grep -q '^libboost_filesystem\.so' ||
            fail "$variant does not need the device's Boost.Filesystem"
    fi
    cmake -DNM=arm-linux-gnueabihf-nm -DLIBRARY="$library" -DCXXFILT=c++filt \
        -DEXPECTED=tests/library/abi/exported-symbols.txt \
        -P tests/library/abi/CheckExportedSymbols.cmake
    # With Boost linked in, the library also imports what Boost's own code calls; the
    # shared-boost build of the same sources shows the library's own imports.
    [ "$static" = ON ] || scripts/check-imports.sh "$build"

    echo "--- $variant: example host on the device image"
    DESTDIR="$image" cmake --install "$build" >/dev/null
    ! find "$image" -name 'libbaseplatform*' | grep . || fail "$variant installs a platform library"
    host="$image/usr/libexec/channeldefinition/example_host"
    image_lib="$(dirname "$(find "$image" -name libchanneldefinition.so.1)")"
    path="$image_lib:$libdir"
    log="$work/$variant.log"
    env -i PATH="$PATH" DEVICE_PLATFORM_LOG="$log" \
        LD_LIBRARY_PATH="$path" \
        qemu-arm "$host" examples/definitions urn:example:channel.pump \
        >"$work/$variant.out" 2>"$work/$variant.err"
    # The loader's own account of where each library comes from (set for the guest only).
    loaded="$(env -i LD_LIBRARY_PATH="$path" qemu-arm -E LD_TRACE_LOADED_OBJECTS=1 "$host")"
    grep -E 'channeldefinition|baseplatform|boost' <<<"$loaded" | sed 's/^\s*/  /'
    grep -q "libbaseplatform.so => $libdir/libbaseplatform.so " <<<"$loaded" ||
        fail "$variant does not load the device's platform library"
    diff -u tests/device/expected-output.txt "$work/$variant.out" ||
        fail "$variant prints another channel than the stand-in build"
    [ ! -s "$work/$variant.err" ] || { cat "$work/$variant.err"; fail "$variant wrote to stderr"; }
    # The entries arrive through the device library, in its format and with the host's levels.
    grep -v '^simulated#5eed level=' "$log" && fail "$variant log has entries of another format"
    sed -E 's/^simulated#5eed (level=[0-9]) at=([A-Za-z]+):[0-9]+ /\1 at=\2 /' "$log" | LC_ALL=C sort |
        diff -u tests/device/expected-log.txt - || fail "$variant logs other entries"
    echo "--- $variant: $(wc -l <"$log") log entries through the device library, output as expected"
done
