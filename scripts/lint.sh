#!/usr/bin/env bash
# Checks every C++ source file against .clang-format, then Tavrel's own sources against the
# clang-tidy checks of .clang-tidy, using the compile commands of a configured build folder.
# Each check prints every finding, with its file and line, and fails when there is one.
# Usage: scripts/lint.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cd "$root"

echo "== lint: clang-format"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
echo "== lint: clang-format: ${#sources[@]} files as formatted"

echo "== lint: clang-tidy"
mapfile -t own < <(git ls-files 'src/*.cpp')
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "^$root/src/.*\.cpp\$" >"$build/clang-tidy.log" 2>&1 || {
    sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E 'warning:|error:' | sort -u >&2
    echo "== lint: clang-tidy FAILED (whole log: $build/clang-tidy.log)" >&2
    exit 1
}
echo "== lint: clang-tidy: ${#own[@]} files without a finding"
