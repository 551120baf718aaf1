#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then the fuzz targets for a
# bounded time, then the unit, X11 and robustness tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh"
ctest --test-dir "$root/build" --output-on-failure --timeout 300
"$root/scripts/fuzz.sh" "${TAVREL_FUZZ_SECONDS:-20}"
"$root/scripts/sanitize.sh"
