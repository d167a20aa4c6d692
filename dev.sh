#!/usr/bin/env bash
# Set-up, build, run and test on a Debian 12 machine.
#   ./dev.sh run     release build, then start the program
#   ./dev.sh test    sanitizer build, then every test
#   ./dev.sh bench   release build, then the benchmarks
#   ./dev.sh format  format every tracked C++ source with clang-format
#   ./dev.sh check-format  fail, naming the files, when a tracked source is not formatted or an
#                          include points up the floors (scripts/check-floors.py)
#   ./dev.sh tidy    clang-tidy's advice on the given sources, or on every tracked .cpp (not a gate)
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

jobs=$(nproc 2>/dev/null || echo 2)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    local wanted=() missing=()
    local pkg
    while read -r pkg; do
        case "$pkg" in ''|'#'*) continue ;; esac
        wanted+=("$pkg")
    done < "$top/dev-packages.txt"
    # One query for every package: one per package takes seconds on a busy machine.
    local -A installed=()
    while read -r pkg; do
        installed[$pkg]=1
    done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${wanted[@]}" 2>/dev/null | awk '$1 == "ii" {print $2}')
    for pkg in "${wanted[@]}"; do
        [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        as_root apt-get install -y --no-install-recommends "${missing[@]}" ||
            { as_root apt-get update && as_root apt-get install -y --no-install-recommends "${missing[@]}"; }
    fi
}

configure_and_build() {
    local dir=$1 type=$2 sanitize=$3
    shift 3
    # ccache, when installed, lets rebuilds and several work trees share what was compiled once.
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
    cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DSKERRO_SANITIZE="$sanitize" \
        -DSKERRO_PRECOMPILED_HEADERS=ON "${launcher[@]}" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

# Every tracked C++ source; generated and third-party files are not tracked. A copy of the tree
# without its history falls back to the sources outside the build folders.
tracked_sources() {
    if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$top" ls-files -z -- '*.cpp' '*.h'
    else
        (cd "$top" && find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -printf '%P\0')
    fi
}

# How many tests skipped and why, one line per reason with its count, from ctest's JUnit file. A
# skipped test's output holds gtest's "<file>:<line>: Skipped" and then the reason's first line; a
# missing fixture's reason starts "[fixture <name>]" (tests/support/MissingFixture.h).
skip_summary() {
    [ -f "$1" ] || return 0
    python3 - "$1" <<'PY' || true
import collections, re, sys
import xml.etree.ElementTree as ET

reasons = collections.Counter()
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.find("skipped") is None:
        continue
    lines = (case.findtext("system-out") or "").splitlines()
    reason = "no reason given"
    for i, line in enumerate(lines[:-1]):
        if re.search(r":\d+: Skipped$", line) and lines[i + 1].strip():
            reason = lines[i + 1].strip()
            break
    reasons[reason] += 1
total = sum(reasons.values())
print(f"Skip summary: {total} test{'' if total == 1 else 's'} skipped")
for reason, count in sorted(reasons.items(), key=lambda item: (-item[1], item[0])):
    print(f"{count:6}  {reason}")
PY
}

case "${1:-}" in
run)
    install_packages
    configure_and_build build/release RelWithDebInfo OFF
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        exec xvfb-run -a build/release/skerro-duvane
    fi
    exec build/release/skerro-duvane
    ;;
test)
    install_packages
    configure_and_build build/test Debug ON -DSKERRO_WARNINGS_AS_ERRORS=ON -DSKERRO_UNITY_BUILD=ON
    cd build/test
    rm -f ctest-results.xml
    status=0
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 600 --output-junit ctest-results.xml ||
        status=$?
    skip_summary ctest-results.xml
    exit $status
    ;;
bench)
    install_packages
    configure_and_build build/release RelWithDebInfo OFF
    status=0
    for b in build/release/bench/*_bench; do
        [ -x "$b" ] || continue
        echo "== $b"
        "$b" || status=1
    done
    exit $status
    ;;
format)
    install_packages
    tracked_sources | xargs -0 -n 50 -P "$jobs" clang-format -i
    ;;
check-format)
    install_packages
    python3 scripts/check-floors.py
    # A hundred files per clang-format, whose start costs more than checking a file; only a batch that
    # fails is checked again one file at a time, to name its files one line each, so parallel batches
    # never interleave the names they print.
    unformatted=$(tracked_sources |
        xargs -0 -n 100 -P "$jobs" sh -c '
            clang-format --dry-run --Werror "$@" >/dev/null 2>&1 && exit 0
            for file; do clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || echo "$file"; done' _ |
        sort)
    if [ -n "$unformatted" ]; then
        echo "These files are not formatted (run ./dev.sh format):" >&2
        echo "$unformatted" >&2
        exit 1
    fi
    ;;
tidy)
    install_packages
    # Advice, not a gate: the checks are in .clang-tidy; the compile commands come from the test build.
    [ -f build/test/compile_commands.json ] || configure_and_build build/test Debug ON
    shift
    if [ $# -gt 0 ]; then
        printf '%s\0' "$@"
    else
        tracked_sources | tr '\0' '\n' | grep '\.cpp$' | tr '\n' '\0'
    fi | xargs -0 -n 8 -P "$jobs" clang-tidy -p build/test --quiet || true
    ;;
*)
    echo "usage: $0 run|test|bench|format|check-format|tidy [files]" >&2
    exit 2
    ;;
esac
