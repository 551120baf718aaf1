#!/usr/bin/env bash
# Builds Tavrel and its tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize and runs the unit, X11 backend and robustness tests there: any finding fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-sanitize"
"$root/scripts/deps.sh"
echo "== sanitize: building in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_SANITIZE=ON -DTAVREL_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"
# Qt and the libraries below it are not instrumented: their leaks at exit are not Tavrel's.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:quarantine_size_mb=32
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== sanitize: running the unit, X11 and robustness tests"
ctest --test-dir "$build" --output-on-failure --timeout 600 -E '^(E2ETavrel|PackageInstall)$'
