#!/usr/bin/env bash
# Checks every C++ source file against .clang-format, the includes against the layers, then
# Tavrel's sources and tests against the clang-tidy checks of .clang-tidy, using the compile
# commands of a configured build folder.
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

echo "== lint: layers"
# A header-only include crosses a layer without failing to link, so the rules are checked here:
# model/ and i18n/ know Qt Core, ICU and the standard library only, ui/ knows nothing of app/, only
# platform/ speaks to the desktop's own libraries, and only main.cpp picks the backend.
qtcore=$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)/QtCore
desktop='#include\s*<(xcb/|X11/|wayland-|atspi|glib|gio/|dbus/)'
crossings=$(
    git grep -nE '#include\s*"' -- 'src/model/*' 'src/i18n/*' | grep -vE '#include\s*"(model|i18n)/' | grep -v '^src/model/.*"i18n/'
    git grep -nE '#include\s*"i18n/' -- 'src/model/*'
    git grep -nE '#include\s*"app/' -- 'src/ui/*'
    git grep -nE '#include\s*"backend/' -- 'src/*' ':!src/main.cpp' ':!src/backend/*'
    git grep -nE "$desktop" -- 'src/model/*' 'src/i18n/*' 'src/ui/*' 'src/app/*' 'src/main.cpp'
    # AT-SPI is spoken over QtDBus: libatspi and GLib hook themselves into a main loop of their own.
    git grep -nE '#include\s*<(atspi|glib|gio/)' -- 'src/*'
    git grep -nohE '#include\s*<Q[A-Za-z]+>' -- 'src/model/*' 'src/i18n/*' | sed -E 's/.*<(.*)>/\1/' | sort -u |
        while read -r header; do
            [[ -e $qtcore/$header ]] || git grep -nE "#include\s*<$header>" -- 'src/model/*' 'src/i18n/*'
        done
)
if [[ -n $crossings ]]; then
    echo "$crossings" >&2
    echo "== lint: layers FAILED: an include above crosses a layer" >&2
    exit 1
fi
echo "== lint: layers kept"

echo "== lint: clang-tidy"
# Only what changed since a run that passed is checked again (see scripts/tidy.py).
if ! "$root/scripts/tidy.py" "$build" "$(nproc)"; then
    echo "== lint: clang-tidy FAILED" >&2
    exit 1
fi
echo "== lint: clang-tidy: no finding"
