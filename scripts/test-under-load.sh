#!/usr/bin/env bash
# Runs CI (.ci/run) on a fresh clone of HEAD several times in a row (three unless told) while two
# busy loops keep two cores loaded, as a packager's or a contributor's machine often is; prints the
# summary of each run and fails when any run failed. Usage: scripts/test-under-load.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-3}
work=$(mktemp -d)
busy=()
cleanup() {
    local pid
    for pid in "${busy[@]+"${busy[@]}"}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in 1 2; do
    (while :; do :; done) &
    busy+=($!)
done

failed=0
for ((run = 1; run <= runs; run++)); do
    clone="$work/clone-$run"
    log="$root/build/test-under-load-$run.log"
    mkdir -p "$root/build"
    git clone --quiet "$root" "$clone"
    started=$SECONDS
    status=0
    (cd "$clone" && CI=true bash .ci/run </dev/null >"$log" 2>&1) || status=$?
    echo "== run $run of $runs: exit $status after $((SECONDS - started)) s (log: $log)"
    sed -n '/^##### summary/,$p' "$log"
    ((status == 0)) || failed=1
    rm -rf "$clone"
done
exit "$failed"
