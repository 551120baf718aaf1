#!/usr/bin/env bash
# Installs what is missing, builds everything, then runs each stage and says at the end which
# failed: the format and clang-tidy checks, the end-to-end and package tests on the plain build, a
# short run of every benchmark, the fuzz targets for a bounded time, and every other test under
# AddressSanitizer and UndefinedBehaviorSanitizer. Each stage's output starts with a "##### stage"
# line.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh"

passed=()
failed=()
stage() {
    local name=$1 started=$SECONDS
    shift
    echo "##### $name"
    if "$@"; then
        passed+=("$name ($((SECONDS - started)) s)")
    else
        failed+=("$name ($((SECONDS - started)) s)")
        echo "##### $name FAILED"
    fi
}

stage lint "$root/scripts/lint.sh" "$root/build"
stage "end-to-end tests" ctest --test-dir "$root/build" --output-on-failure --timeout 300 -L '^(e2e|package)$'
stage "bench smoke" "$root/scripts/bench-smoke.sh" "$root/build"
# Four targets side by side on two cores: about 20 s of a core each.
stage fuzz "$root/scripts/fuzz.sh" "${TAVREL_FUZZ_SECONDS:-40}"
stage "sanitized tests" "$root/scripts/sanitize.sh"

echo "##### summary"
for name in "${passed[@]}"; do echo "passed: $name"; done
for name in "${failed[@]+"${failed[@]}"}"; do echo "FAILED: $name"; done
[[ ${#failed[@]} -eq 0 ]]
