#!/usr/bin/env bash
# Runs Neovim headless with the configuration of docs/editors.md against channeldef lsp on the
# fixture set beside this script, and checks what its client got. Usage:
#   run-neovim.sh CHANNELDEF SOURCE_DIR
# Neovim is a test dependency (scripts/deps.sh): without it the test fails, it does not skip.
set -euo pipefail
tool="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
source_dir="$(cd "$2" && pwd)"
here="$source_dir/tests/tool/lsp"

if ! command -v nvim >/dev/null; then
    echo "run-neovim.sh: nvim is not installed; scripts/deps.sh installs it (package neovim)" >&2
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The neovim block of the editor setup, exactly as a user copies it.
awk '/^```lua$/ { open = 1; next } open && /^```$/ { exit } open { print }' \
    "$source_dir/docs/editors.md" >"$work/config.lua"
[ -s "$work/config.lua" ] || { echo "run-neovim.sh: no lua block in docs/editors.md" >&2; exit 1; }
cp -r "$here/defs" "$work/defs"

# channeldef on PATH, as the configuration runs it; the fixture directory is the workspace.
status=0
(cd "$work/defs" && PATH="$(dirname "$tool"):$PATH" HOME="$work" XDG_CONFIG_HOME="$work" \
    XDG_DATA_HOME="$work" XDG_STATE_HOME="$work" \
    CHANNELDEF_LSP_CONFIG="$work/config.lua" CHANNELDEF_LSP_FILE="$work/defs/channels.xml" \
    CHANNELDEF_LSP_OUT="$work/out.txt" \
    timeout 60 nvim --headless -u NONE -i NONE -n -c "luafile $here/neovim-client.lua") \
    </dev/null || status=$?
cat "$work/out.txt" 2>/dev/null || true
[ "$status" -eq 0 ] || { echo "run-neovim.sh: nvim failed with status $status" >&2; exit 1; }

expect() {
    grep -qF -- "$1" "$work/out.txt" || { echo "run-neovim.sh: missing: $1" >&2; exit 1; }
}
expect "diagnostic 17:9 unresolved-reference data point 'torque' of channel urn:fixture:channel.pump names data point type urn:fixture:dpt.torque, which is not defined"
expect 'hover **channel** `urn:fixture:channel.fan`'
expect 'hover | 0 | speed | `urn:fixture:dpt.speed` | `urn:fixture:valuetype.uint16` (uint16) |'
expect "definition values.xml:11:12"
echo "run-neovim.sh: neovim's client got the diagnostics, hover and definition"
