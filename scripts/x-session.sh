#!/usr/bin/env bash
# Runs a command inside a private X session: Xvfb on a free display, openbox, a tray and a session
# bus of its own. The tray is trayer (XEmbed only) unless --tray xfce4-panel asks for Xfce's panel,
# a StatusNotifierItem host. Everything started here is stopped again by its PID, also on error or
# interrupt. Usage: scripts/x-session.sh [--tray trayer|xfce4-panel] COMMAND [ARGUMENTS...]
set -euo pipefail

tray=trayer
if [[ ${1-} == --tray ]]; then
    tray=${2-}
    shift 2 || true
fi
if [[ $# -eq 0 || ( $tray != trayer && $tray != xfce4-panel ) ]]; then
    echo "usage: $0 [--tray trayer|xfce4-panel] COMMAND [ARGUMENTS...]" >&2
    exit 2
fi

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits up to $2 seconds for file $1 to be non-empty.
wait_for_file() {
    local tries=$(($2 * 10))
    while [[ ! -s $1 ]] && ((tries-- > 0)); do
        sleep 0.1
    done
    [[ -s $1 ]]
}

# Xvfb picks a free display itself and writes its number to the file descriptor (other X
# servers may run on this machine).
exec {displayfd}>"$work/display"
Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec {displayfd}>&-
if ! wait_for_file "$work/display" 20; then
    echo "x-session: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

# A stale session bus address from outside would let GUI clients reach the wrong bus.
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS

openbox --sm-disable --startup "touch $work/openbox-ready" >"$work/openbox.log" 2>&1 &
pids+=($!)
tries=200
while [[ ! -e $work/openbox-ready ]] && ((tries-- > 0)); do
    sleep 0.1
done
if [[ ! -e $work/openbox-ready ]]; then
    echo "x-session: openbox did not start" >&2
    cat "$work/openbox.log" >&2
    exit 1
fi

if [[ $tray == trayer ]]; then
    trayer --edge bottom --align right --widthtype pixel --width 200 --height 32 >"$work/trayer.log" 2>&1 &
    pids+=($!)
    status=0
    dbus-run-session -- "$@" || status=$?
    exit "$status"
fi

# The panel must share the command's session bus, so the bus is started here; the panel and the
# settings daemon it starts on that bus read a configuration of the session's own.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
cp "$(dirname "$0")/xfce4-panel.xml" "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/"
exec {busfd}>"$work/bus"
dbus-daemon --session --nofork --nopidfile --print-address="$busfd" >"$work/dbus.log" 2>&1 &
pids+=($!)
exec {busfd}>&-
if ! wait_for_file "$work/bus" 20; then
    echo "x-session: the session bus did not start" >&2
    exit 1
fi
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS

xfce4-panel --disable-wm-check >"$work/xfce4-panel.log" 2>&1 &
pids+=($!)
# The panel's notification area registers the StatusNotifierItem watcher once it is up.
tries=200
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher 2>/dev/null |
        grep -q 'boolean true'; do
    if ((tries-- <= 0)); then
        echo "x-session: xfce4-panel did not offer a StatusNotifierItem watcher" >&2
        cat "$work/xfce4-panel.log" >&2
        exit 1
    fi
    sleep 0.1
done

status=0
"$@" || status=$?
exit "$status"
