#!/usr/bin/env bash
# Builds the Debian packages of one architecture and checks them with the example host. Usage:
#   packaging/check-debs.sh amd64|armhf [BUILD_DIR]     (default BUILD_DIR: build-deb-ARCH)
# amd64: installs the packages with dpkg, builds and runs the example host against the installed
# files (found where the system looks), and removes the packages again unless they were installed
# before. armhf: unpacks the packages, cross-builds the example host against the unpacked files
# and runs it under qemu-arm. Skipped when there is no armhf cross build.
set -euo pipefail
cd "$(dirname "$0")/.."

arch="${1:-}"
build_dir="${2:-build-deb-$arch}"
case "$arch" in
    amd64|armhf) ;;
    *) echo "usage: $0 amd64|armhf [BUILD_DIR]" >&2; exit 2 ;;
esac

packaging/build-debs.sh "$arch" "$build_dir"
shopt -s nullglob
debs=("$build_dir"/packages/*.deb)
[ "${#debs[@]}" -gt 0 ] || exit 0  # build-debs.sh said why there are none
reference="$build_dir/examples/host/example_host"

# Debian's own checker: no error or warning but the allowed ones.
echo "--- lintian"
export LC_ALL=C  # one collation for sort and comm
# lintian's exit status only says that it found something; what counts is decided here.
findings="$({ lintian --tag-display-limit 0 "${debs[@]}" 2>/dev/null || true; } |
            sed -n 's/^[EW]: \([^ ]*: [^ ]*\).*/\1/p' | sort -u)"
# A list of comments only leaves grep nothing to match, which is no failure.
allowed="$({ grep -v '^#' packaging/lintian-allowed.txt || true; } | sort -u)"
unexpected="$(comm -23 <(echo "$findings") <(echo "$allowed") | sed '/^$/d')"
[ -z "$findings" ] || echo "$findings" | sed 's/^/  /'
if [ -n "$unexpected" ]; then
    lintian --tag-display-limit 0 --info "${debs[@]}" >&2 || true
    echo "check-debs.sh: lintian findings beyond packaging/lintian-allowed.txt:" $unexpected >&2
    exit 1
fi
for gone in $(comm -13 <(echo "$findings") <(echo "$allowed") | tr ' ' '~'); do
    echo "check-debs.sh: no longer found, drop it from packaging/lintian-allowed.txt: ${gone//\~/ }"
done

# Packages install into the system's library directories, where no RUNPATH is needed.
contents="$(mktemp -d)"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$contents"; done
while IFS= read -r -d '' file; do
    if readelf -d "$file" 2>/dev/null | grep -E '\((RUNPATH|RPATH)\)'; then
        echo "check-debs.sh: ${file#"$contents"} has a RUNPATH" >&2
        exit 1
    fi
done < <(find "$contents" -type f \( -name '*.so*' -o -path '*/bin/*' \) -print0)
echo "--- no file of the packages has a RUNPATH"
# The shells' completions go where Debian's bash, zsh and fish look for those of packages.
for completion in usr/share/bash-completion/completions/channeldef \
    usr/share/zsh/vendor-completions/_channeldef \
    usr/share/fish/vendor_completions.d/channeldef.fish; do
    if [ ! -f "$contents/$completion" ]; then
        echo "check-debs.sh: the packages lack /$completion" >&2
        exit 1
    fi
done
echo "--- completions for bash, zsh and fish where Debian's shells look"
# The manual page's FILES name what the packages install.
while IFS= read -r named; do
    if [ ! -e "$contents$named" ]; then
        echo "check-debs.sh: the manual page names $named, which the packages do not install" >&2
        exit 1
    fi
done < <(sed -n '/^\.SH FILES/,/^\.SH /{s/^\.I //p}' share/man/man1/channeldef.1 | sed 's/\\-/-/g')
rm -rf "$contents"
echo "--- the manual page's FILES are those of the packages"

names=()
for deb in "${debs[@]}"; do names+=("$(dpkg-deb --field "$deb" Package)"); done
# The runtime package depends on no platform library, whatever the build machine had installed.
for deb in "${debs[@]}"; do
    case "$(dpkg-deb --field "$deb" Package)" in libchanneldefinition[0-9]*) ;; *) continue ;; esac
    if dpkg-deb --field "$deb" Depends | grep -q 'libbaseplatform'; then
        echo "check-debs.sh: $deb depends on a platform library" >&2
        exit 1
    fi
    echo "--- the runtime package depends on no platform library"
done
# bash loads the tool's completion only through the bash-completion package.
for deb in "${debs[@]}"; do
    [ "$(dpkg-deb --field "$deb" Package)" = channeldef ] || continue
    if ! dpkg-deb --field "$deb" Suggests Recommends | grep -q 'bash-completion'; then
        echo "check-debs.sh: channeldef neither recommends nor suggests bash-completion" >&2
        exit 1
    fi
    echo "--- channeldef suggests bash-completion"
done

if [ "$arch" = armhf ]; then
    root="$(mktemp -d)"
    trap 'rm -rf "$root"' EXIT
    for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
    echo "--- unpacked files"
    (cd "$root" && find . ! -type d | sort)
    packaging/check-example-host.sh --sysroot "$root" \
        --toolchain cmake/toolchains/arm-linux-gnueabihf.cmake --emulator qemu-arm "$reference"
    exit 0
fi

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
installed_before=()
for name in "${names[@]}"; do
    if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
        installed_before+=("$name")
    fi
done
remove_packages() {
    [ "${#installed_before[@]}" -gt 0 ] || sudo_if_needed dpkg --purge "${names[@]}" >/dev/null
}
trap remove_packages EXIT

sudo_if_needed dpkg -i "${debs[@]}"
echo "--- installed files"
dpkg -L "${names[@]}" | sort -u | while read -r path; do
    [ -z "$path" ] || [ -d "$path" ] || echo "$path"
done
packaging/check-example-host.sh "$reference"
if command -v channeldef >/dev/null; then
    echo "--- $(command -v channeldef) --version: $(channeldef --version)"
fi
