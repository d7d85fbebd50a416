#!/usr/bin/env bash
# Builds the Debian packages: libchanneldefinition1 (runtime), libchanneldefinition-dev and, when
# the tool is built, channeldef. Usage:
#   packaging/build-debs.sh amd64|armhf [BUILD_DIR]
# The packages land in BUILD_DIR/packages (default BUILD_DIR: build-deb-ARCH). armhf is built with
# the armhf preset (the cross toolchain); without it the script says so and builds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

arch="${1:-}"
build_dir="${2:-build-deb-$arch}"
rm -rf "$build_dir/packages"
case "$arch" in
    amd64)
        scripts/deps.sh base packaging
        configure=(cmake -S . -B "$build_dir") ;;
    armhf)
        if [ ! -f cmake/toolchains/arm-linux-gnueabihf.cmake ] \
            || ! cmake --list-presets 2>/dev/null | grep -q '"armhf"'; then
            echo "build-debs.sh: no armhf cross build here (the armhf preset with" \
                 "cmake/toolchains/arm-linux-gnueabihf.cmake); armhf packages not built"
            exit 0
        fi
        scripts/deps.sh base packaging armhf
        configure=(cmake --preset armhf -B "$build_dir") ;;
    *) echo "usage: $0 amd64|armhf [BUILD_DIR]" >&2; exit 2 ;;
esac

# Debian's multiarch library directory; GNUInstallDirs picks it only for native builds.
multiarch="$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)"
"${configure[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" -DCHANNELDEF_BUILD_TESTS=OFF -DCHANNELDEF_WERROR=ON
cmake --build "$build_dir" -j"${CHANNELDEF_JOBS:-$(nproc)}"
cpack --config "$build_dir/CPackConfig.cmake" -B "$build_dir/packages"

# What CPack cannot express. A package with a shared library gets an ldconfig trigger in place of
# CPack's maintainer scripts, which do nothing but call ldconfig. The library packages get
# Multi-Arch: same: every file they share with another architecture's package is identical, so
# the amd64 and armhf development packages install side by side on a build machine.
finish_package() {
    local deb="$1" tree
    tree="$(mktemp -d)"
    dpkg-deb -R "$deb" "$tree"
    if [ -f "$tree/DEBIAN/shlibs" ]; then
        for script in postinst postrm; do
            [ ! -f "$tree/DEBIAN/$script" ] && continue
            if grep -Ev '^(#!/bin/sh|set -e|if \[ "\$1" = "(configure|remove)" \]; then|\s*ldconfig|fi|)$' \
                "$tree/DEBIAN/$script"; then
                echo "build-debs.sh: $deb: $script does more than call ldconfig" >&2
                exit 1
            fi
            rm "$tree/DEBIAN/$script"
        done
        install -m 644 packaging/debian/triggers "$tree/DEBIAN/triggers"
    fi
    case "$(dpkg-deb --field "$deb" Package)" in
        lib*) sed -i '/^Architecture:/a Multi-Arch: same' "$tree/DEBIAN/control" ;;
    esac
    # The runtime package never depends on the platform library: the device brings its own.
    # dpkg-shlibdeps names the stand-in's package only when it is installed on the build machine,
    # so it is dropped here, and the packages are the same whatever the machine has installed.
    case "$(dpkg-deb --field "$deb" Package)" in
        libchanneldefinition[0-9]*)
            sed -i -E '/^Depends:/{s/(, )?libbaseplatform[0-9]+( \([^)]*\))?//g; s/^Depends: , /Depends: /}' \
                "$tree/DEBIAN/control" ;;
    esac
    dpkg-deb --root-owner-group --build "$tree" "$deb" >/dev/null
    rm -rf "$tree"
}
for deb in "$build_dir"/packages/*.deb; do finish_package "$deb"; done

for deb in "$build_dir"/packages/*.deb; do
    echo "$deb:"
    dpkg-deb --field "$deb" Package Architecture Multi-Arch Version Depends Recommends |
        sed 's/^/  /'
    actual_arch="$(dpkg-deb --field "$deb" Architecture)"
    if [ "$actual_arch" != "$arch" ]; then
        echo "build-debs.sh: $deb is for $actual_arch, not $arch" >&2
        exit 1
    fi
done
