#!/usr/bin/env bash
# Builds Tavrel's Debian package from a configured and built tree, checks its control fields and
# files, unpacks it into a throw-away root and validates the desktop files. As root under CI it
# also installs the package for real, starts /usr/bin/tavrel for two seconds and removes it again.
# Usage: tests/package/test-package.sh [BUILD_DIR]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
app_id=org.tavrel.Tavrel
work=$(mktemp -d)
installed=no
cleanup() {
    if [[ $installed == yes ]]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tavrel >/dev/null </dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

passes=0
failures=0
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
        passes=$((passes + 1))
    else
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    exit 1
}
debs=("$work"/cpack/tavrel_*.deb)
deb=${debs[0]}
check "one package built" test -f "$deb"
echo "package: $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
depends=$(field Depends)
echo "Depends: $depends"
check "package name" test "$(field Package)" = tavrel
check "section utils" test "$(field Section)" = utils
check "maintainer set" grep -q '<.*@.*>' <<<"$(field Maintainer)"
check "recommends xdotool" grep -qw xdotool <<<"$(field Recommends)"
check "recommends qt6-wayland" grep -qw qt6-wayland <<<"$(field Recommends)"
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6svg6 libwayland-client0 libxkbcommon0 libc6; do
    check "depends on $lib" grep -qw "$lib" <<<"$depends"
done

files=(
    usr/bin/tavrel
    "usr/share/applications/$app_id.desktop"
    "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    "usr/share/metainfo/$app_id.metainfo.xml"
)
listing=$(dpkg-deb -c "$deb")
for file in "${files[@]}"; do
    check "listed: /$file" grep -q " \./$file\$" <<<"$listing"
done

dpkg -x "$deb" "$work/root"
for file in "${files[@]}"; do
    check "unpacked: /$file" test -s "$work/root/$file"
done
check "program is executable" test -x "$work/root/usr/bin/tavrel"
desktop=$work/root/usr/share/applications/$app_id.desktop
check "desktop file is valid" desktop-file-validate "$desktop"
check "desktop file names the icon" grep -qx "Icon=$app_id" "$desktop"
check "desktop file starts the program" grep -qx "Exec=tavrel" "$desktop"
check "desktop file is a utility" grep -qx "Categories=Utility;" "$desktop"
check "icon is SVG" grep -q '<svg ' "$work/root/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
check "metainfo is valid" appstreamcli validate --no-net --no-color \
    "$work/root/usr/share/metainfo/$app_id.metainfo.xml"
# One version everywhere: the package's, the metainfo's newest release and the program's own.
version=$(field Version)
check "metainfo releases version $version" \
    grep -q "<release version=\"$version\"" "$work/root/usr/share/metainfo/$app_id.metainfo.xml"
check "program says version $version" test "$("$work/root/usr/bin/tavrel" --version)" = "Tavrel $version"

# Stays up for two seconds in a fresh home; a crash or an early exit fails.
stays_up() {
    local home=$work/home
    mkdir -p "$home"
    mkdir -m 0700 "$work/runtime"
    local -a session=(env QT_QPA_PLATFORM=offscreen)
    if [[ -x $root/scripts/x-session.sh ]] && command -v Xvfb >/dev/null; then
        session=("$root/scripts/x-session.sh")
    fi
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$work/runtime \
        "${session[@]}" bash -c '
            /usr/bin/tavrel &
            pid=$!
            sleep 2
            kill -0 "$pid" 2>/dev/null || exit 1
            kill "$pid"
            wait "$pid" 2>/dev/null || true'
}

apt_install() {
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" </dev/null >"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; return 1; }
}

if [[ $(id -u) -eq 0 && ${CI:-} == true ]]; then
    if dpkg-query -W -f='${Status}' tavrel 2>/dev/null | grep -q 'install ok installed'; then
        echo "tavrel is installed already: leaving it alone" >&2
        exit 1
    fi
    installed=yes
    check "apt-get installs the package" apt_install
    check "installed program stays up" stays_up
elif [[ ${CI:-} == true ]]; then
    echo "FAILED: real installation needs root, and CI runs every case" >&2
    failures=$((failures + 1))
else
    echo "skipped: real installation (needs root and CI=true)"
fi

echo "$passes passed, $failures failed"
exit $((failures == 0 ? 0 : 1))
