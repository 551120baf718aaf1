#!/usr/bin/env bash
# Runs a command beside a private headless sway: its own runtime folder and a minimal configuration,
# no input devices. Sway refuses to run as root, so as root it runs as the user tavrel-test (made
# when missing). The command gets WAYLAND_DISPLAY (an absolute path) and SWAYSOCK; sway is stopped
# by its PID afterwards, also on error or interrupt. Usage: sway-session.sh [--xwayland] COMMAND...
set -euo pipefail

xwayland=disable
if [[ ${1-} == --xwayland ]]; then
    xwayland=force
    shift
fi
if [[ $# -eq 0 ]]; then
    echo "usage: $0 [--xwayland] COMMAND [ARGUMENTS...]" >&2
    exit 2
fi

work=$(mktemp -d)
sway_pid=
cleanup() {
    if [[ -n $sway_pid ]]; then
        kill "$sway_pid" 2>/dev/null || true
        wait "$sway_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

run_as=()
if ((EUID == 0)); then
    id tavrel-test >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin tavrel-test
    run_as=(setpriv --reuid=tavrel-test --regid=tavrel-test --init-groups --reset-env)
    chmod 755 "$work"
fi
runtime=$work/runtime
mkdir -m 700 "$runtime"
# Sway tells its X display only to the programs it starts; XWayland lets in its own user only,
# so the command's user is let in first.
cat >"$work/config" <<CONFIG
xwayland $xwayland
exec sh -c 'if [ -n "\$DISPLAY" ]; then xhost +si:localuser:$(id -un) >/dev/null; fi; printf %s "\$DISPLAY" >"\$XDG_RUNTIME_DIR/display"'
CONFIG
((EUID == 0)) && chown tavrel-test: "$runtime" "$work/config"

"${run_as[@]}" env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$runtime" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway --config "$work/config" >"$work/sway.log" 2>&1 &
sway_pid=$!

tries=200
while ! compgen -G "$runtime/sway-ipc.*.sock" >/dev/null || ! compgen -G "$runtime/wayland-*.lock" >/dev/null ||
    [[ ! -e $runtime/display ]]; do
    if ((tries-- <= 0)) || ! kill -0 "$sway_pid" 2>/dev/null; then
        echo "sway-session: sway did not start" >&2
        cat "$work/sway.log" >&2
        exit 1
    fi
    sleep 0.1
done
socket=$(compgen -G "$runtime/wayland-*.lock" | head -n1)
export WAYLAND_DISPLAY=${socket%.lock}
export SWAYSOCK
SWAYSOCK=$(compgen -G "$runtime/sway-ipc.*.sock" | head -n1)
unset DISPLAY
if [[ $xwayland == force ]]; then
    DISPLAY=$(cat "$runtime/display")
    export DISPLAY
fi

# The command's own runtime folder: sway's belongs to another user.
mkdir -m 700 "$work/client-runtime"
export XDG_RUNTIME_DIR=$work/client-runtime

status=0
"$@" || status=$?
exit "$status"
