#!/usr/bin/env bash
# Installs the Debian packages that the build needs, if any is missing.
# Usage: scripts/deps.sh [GROUP...]   groups: base (always), armhf, bench-armhf, fuzz, packaging,
#                                     plot, ci
set -euo pipefail

packages=(cmake make g++ pkg-config libboost-dev libboost-filesystem-dev libxxhash-dev
          libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev libcli11-dev nlohmann-json3-dev
          libxml2-utils graphviz zsh fish python3-jsonschema neovim)
armhf=false
for group in "$@"; do
    case "$group" in
        base) ;;
        armhf) armhf=true
               packages+=(g++-arm-linux-gnueabihf qemu-user libboost-dev:armhf
                          libboost-filesystem-dev:armhf libgtest-dev:armhf libgmock-dev:armhf) ;;
        bench-armhf) armhf=true
                     packages+=(libbenchmark-dev:armhf libpugixml-dev:armhf) ;;
        fuzz) packages+=(clang libclang-rt-dev) ;;
        packaging) packages+=(dpkg-dev file lintian) ;;
        plot) packages+=(jq gnuplot-nox) ;;
        ci) packages+=(ccache) ;;
        *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
    esac
done

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

if $armhf && ! dpkg --print-foreign-architectures | grep -qx armhf; then
    sudo_if_needed dpkg --add-architecture armhf
    sudo_if_needed apt-get update -q
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
        || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
    sudo_if_needed apt-get update -q
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi
