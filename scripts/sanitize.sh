#!/usr/bin/env bash
# Builds Tavrel and its tests with AddressSanitizer and UndefinedBehaviorSanitizer at -O1 in
# build-sanitize and runs every test there but the end-to-end and package ones, which need the
# plain build: any finding fails. Tests that share nothing run two at a time.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-sanitize"
"$root/scripts/deps.sh"
echo "== sanitize: building in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DTAVREL_SANITIZE=ON \
    -DTAVREL_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"
# Qt and the libraries below it are not instrumented: their leaks at exit are not Tavrel's.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:quarantine_size_mb=32
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== sanitize: running the unit, widget, X11, Wayland and robustness tests"
ctest --test-dir "$build" --output-on-failure --timeout 600 --parallel 2 -LE '^(e2e|package)$'
