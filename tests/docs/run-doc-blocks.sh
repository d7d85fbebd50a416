#!/usr/bin/env bash
# Runs the C++ and shell blocks of the README and docs/ as a user copies them. Usage:
#   tests/docs/run-doc-blocks.sh check BUILD_DIR   compiles each C++ block against the library of
#                                                  BUILD_DIR and runs it; checks the shell blocks'
#                                                  syntax and the "ci" blocks (a CTest test)
#   tests/docs/run-doc-blocks.sh run               runs every shell block, in document order, from
#                                                  the source directory (a CI stage), with the tool
#                                                  that the quick start builds on PATH, as an
#                                                  installed tool would be
# A line before a block says how else it is covered:
#   <!-- doc-test: ci -->            CI runs these commands itself: each is a line of .ci/run
#   <!-- doc-test: skip: REASON -->  not run (it takes too long); the reason is printed
# CXX, DOC_CXXFLAGS and DOC_EMULATOR choose the compiler, its further flags and what runs the
# compiled blocks.
set -euo pipefail
cd "$(dirname "$0")/../.."

mode="${1:-}"
case "$mode" in
    check) build_dir="$(cd "${2:?usage: $0 check BUILD_DIR}" && pwd)" ;;
    run) ;;
    *) echo "usage: $0 check BUILD_DIR | run" >&2; exit 2 ;;
esac

blocks="$(mktemp -d)"
trap 'rm -rf "$blocks"' EXIT

# Each block becomes NNN.sh or NNN.cpp, with NNN.where holding "FILE:LINE<TAB>MARKER".
awk -v dir="$blocks" '
    /^```/ {
        if (open) { close(file); open = 0; skipping = 0; next }
        if (skipping) { skipping = 0; next }
        lang = substr($0, 4); sub(/[ \t].*/, "", lang)
        if (lang == "sh" || lang == "cpp") {
            n++; open = 1
            file = sprintf("%s/%03d.%s", dir, n, lang)
            where = sprintf("%s/%03d.where", dir, n)
            printf "%s:%d\t%s\n", FILENAME, FNR, marker > where; close(where)
            printf "" > file
        } else {
            skipping = 1
        }
        marker = ""; next
    }
    open { print > file; next }
    skipping { next }
    /^<!-- doc-test: .* -->$/ { marker = $0; sub(/^<!-- doc-test: /, "", marker); sub(/ -->$/, "", marker); next }
    /^[ \t]*$/ { next }
    { marker = "" }
' README.md docs/*.md

# The command lines of a shell block: continuation lines joined, comments after a command dropped.
commands() {
    sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$1" | sed -E 's/[[:space:]]+#.*$//; /^[[:space:]]*(#.*)?$/d'
}

failed=0
fail() { echo "run-doc-blocks.sh: $*" >&2; failed=1; }
count=0
for block in "$blocks"/*.sh "$blocks"/*.cpp; do
    [ -e "$block" ] || continue
    IFS=$'\t' read -r where marker <"${block%.*}.where"
    count=$((count + 1))
    case "$marker" in
        skip:*) echo "=== $where: not run (${marker#skip: })"; continue ;;
        ci)
            echo "=== $where: run by CI"
            while IFS= read -r command; do
                grep -qxF -- "$command" .ci/run || fail "$where: '$command' is not a command of .ci/run"
            done < <(commands "$block")
            continue ;;
        "") ;;
        *) fail "$where: unknown doc-test marker '$marker'"; continue ;;
    esac

    if [[ "$block" == *.cpp ]]; then
        [ "$mode" = check ] || continue
        echo "=== $where: compile and run the C++ block"
        binary="${block%.cpp}"
        # shellcheck disable=SC2086  # DOC_CXXFLAGS holds several flags
        if ! "${CXX:-c++}" -std=c++17 -Wall -Wextra -Werror ${DOC_CXXFLAGS:-} -Iinclude \
                -Iplatform/include -x c++ "$block" -o "$binary" \
                -L"$build_dir/KroChannelDef" -L"$build_dir/platform" \
                -Wl,-rpath,"$build_dir/KroChannelDef:$build_dir/platform" \
                -lchanneldefinition -lbaseplatform; then
            fail "$where: the C++ block does not compile"
            continue
        fi
        # shellcheck disable=SC2086  # DOC_EMULATOR may be a command with options
        ${DOC_EMULATOR:-} "$binary" || fail "$where: the C++ block exits with $?"
    elif [ "$mode" = check ]; then
        bash -n "$block" || fail "$where: the shell block is not valid shell"
    else
        echo "=== $where: run the shell block"
        sed 's/^/  | /' "$block"
        started=$SECONDS
        PATH="$PWD/build/tools/channeldef:$PATH" bash -euo pipefail "$block" ||
            fail "$where: the shell block fails"
        echo "=== $where: took $((SECONDS - started)) s"
    fi
done
[ "$count" -gt 0 ] || fail "no block found"
exit "$failed"
