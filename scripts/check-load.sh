#!/usr/bin/env bash
# What channeldef check costs on a file of many diagnostics: N channels with a URN and no other
# key (five diagnostics each), checked in each report format under /usr/bin/time -v, which
# prints the peak memory and the wall time of each run. Usage:
#   scripts/check-load.sh CHANNELDEF [N]
# Default N: 262144 channels, an 11 MB file of 1.3 million diagnostics.
set -euo pipefail
tool="$(realpath "$1")"
channels="${2:-262144}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/defs"
{
    echo '<definitions><channels>'
    seq -f '<channel><urn>urn:load:c%.0f</urn></channel>' 1 "$channels"
    echo '</channels></definitions>'
} > "$dir/defs/load.xml"
echo "$(stat -c %s "$dir/defs/load.xml") bytes, $channels channels"
cd "$dir"
for format in text json sarif; do
    /usr/bin/time -v "$tool" -p defs check --format="$format" > out 2> time || true
    printf '%-6s %s bytes out, %s, %s\n' "$format" "$(stat -c %s out)" \
        "$(grep -o 'Maximum resident set size.*' time)" \
        "$(grep -o 'Elapsed (wall clock).*' time)"
done
