#!/usr/bin/env bash
# Runs every benchmark briefly, so that none can rot unnoticed: each Google Benchmark program for
# a few iterations inside one X session, then bench/peers.sh and bench/peers-wayland.sh with a
# short idle period and a few copies. Their figures mean nothing here; a failure to run does.
# Usage: scripts/bench-smoke.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)

echo "== bench smoke: Google Benchmark programs"
# Benchmarks with a fixed count of iterations run each once.
export TAVREL_BENCH_SMOKE=1
# The hung-application case pastes into the tests' own window program.
TAVREL_BENCH_TARGET=$build/tests/e2e/tavrel-target "$root/scripts/x-session.sh" bash -c '
    set -euo pipefail
    for program in "$1"/bench/Bench*; do
        [[ -f $program && -x $program ]] || continue
        echo "-- $(basename "$program")"
        "$program" --benchmark_min_time=0.01 | tee "$2"
        # A benchmark that could not run says so in its row, and the program still succeeds.
        if grep -q "ERROR OCCURRED" "$2"; then
            echo "== bench smoke: $(basename "$program") FAILED" >&2
            exit 1
        fi
    done' bench-smoke "$build" "$(mktemp)"

# A figure of "-" is a measurement that never came: the script ran, but measured nothing.
check_row() {
    local table=$1 program=$2
    local row
    row=$(grep -E "^$program " <<<"$table" || true)
    if [[ -z $row || $row == *" - "* || $table == *"($program was not running"* ]]; then
        echo "== bench smoke: bench/peers: no complete row for $program" >&2
        return 1
    fi
}

echo "== bench smoke: bench/peers.sh"
table=$("$root/bench/peers.sh" --idle 2 --copies 5 --starts 2 --only tavrel,floor --tavrel "$build/tavrel")
echo "$table"
check_row "$table" tavrel

echo "== bench smoke: bench/peers-wayland.sh"
table=$("$root/bench/peers-wayland.sh" --idle 2 --copies 5 --build "$build")
echo "$table"
check_row "$table" tavrel
echo "== bench smoke: passed"
