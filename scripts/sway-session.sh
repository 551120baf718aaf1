#!/usr/bin/env bash
# Runs a command inside a private, headless sway session (Wayland, with XWayland unless
# --no-xwayland) with a session bus of its own; the command finds WAYLAND_DISPLAY, DISPLAY (with
# XWayland), SWAYSOCK and DBUS_SESSION_BUS_ADDRESS set. sway refuses to run as root, so under root
# (CI) sway, the bus and the command run as the unprivileged user tavrel-e2e, made here when
# missing; anyone else runs them as themselves. Each session has a fresh HOME and a private
# XDG_RUNTIME_DIR. Everything started here is stopped again by its PID, also on error or
# interrupt; the exit status is the command's.
# Usage: scripts/sway-session.sh [--no-xwayland] COMMAND [ARGUMENTS...]
set -euo pipefail

session_user=tavrel-e2e
resolution=1280x800
xwayland=force
if [[ ${1-} == --no-xwayland ]]; then
    xwayland=disable
    shift
fi
if [[ $# -eq 0 ]]; then
    echo "usage: $0 [--no-xwayland] COMMAND [ARGUMENTS...]" >&2
    exit 2
fi

needed=(sway swaymsg dbus-daemon setpriv)
[[ $xwayland == force ]] && needed+=(Xwayland xprop)
for tool in "${needed[@]}"; do
    if ! command -v "$tool" >/dev/null; then
        echo "sway-session: $tool is not installed (scripts/deps.sh installs what scripts/packages.txt lists)" >&2
        exit 1
    fi
done

if ((EUID == 0)); then
    # Another session may make the user at the same moment: what counts is that it exists.
    if ! id -u "$session_user" >/dev/null 2>&1; then
        made=$(useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
            "$session_user" 2>&1) || true
        if ! id -u "$session_user" >/dev/null 2>&1; then
            echo "sway-session: could not make the user $session_user: $made" >&2
            exit 1
        fi
    fi
    uid=$(id -u "$session_user")
    gid=$(id -g "$session_user")
else
    uid=$EUID
    gid=$(id -g)
    session_user=$(id -un)
fi

work=$(mktemp -d /tmp/tavrel-sway.XXXXXX)
pids=()
command_pid=
cleanup() {
    local pid
    if [[ -n $command_pid ]]; then
        kill "$command_pid" 2>/dev/null || true
        wait "$command_pid" 2>/dev/null || true
    fi
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    unmount_inside "$work"
    rm -rf "$work"
}

# The desktop's document portal, started by the session bus where it is installed, mounts a FUSE
# file system in the runtime folder; it may outlive the bus for a moment.
unmount_inside() {
    local _source mountpoint _rest
    while read -r _source mountpoint _rest; do
        [[ $mountpoint == "$1"/* ]] || continue
        fusermount3 -u -z "$mountpoint" 2>/dev/null || fusermount -u -z "$mountpoint" 2>/dev/null ||
            umount -l "$mountpoint" 2>/dev/null || true
    done </proc/self/mounts
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The session's folders belong to its user; the work folder itself only lets them pass.
chmod 0711 "$work"
mkdir -m 0700 "$work/home" "$work/runtime"
mkdir -m 0755 "$work/copies"
chown "$uid:$gid" "$work/home" "$work/runtime"

session_env=(
    "HOME=$work/home" "USER=$session_user" "LOGNAME=$session_user" "SHELL=/bin/sh"
    "PATH=$PATH" "XDG_RUNTIME_DIR=$work/runtime" "LANG=${LANG:-C.UTF-8}"
)
# What the caller sets for the command's behaviour goes through; its paths and sessions do not.
while IFS='=' read -r name _; do
    case $name in
    LANGUAGE | LC_* | TZ | TERM | CI | QT_* | QTEST_* | ASAN_OPTIONS | UBSAN_OPTIONS | LSAN_OPTIONS)
        session_env+=("$name=${!name}")
        ;;
    esac
done < <(env -0 | tr '\0\n' '\n\0' | grep -a '^[A-Za-z_][A-Za-z0-9_]*=' || true)

# Runs a program as the session's user with the session's environment (and any NAME=VALUE given
# first); it is ended when this script ends, however it ends. Started in the background (in a
# subshell), the program takes the subshell's place, so that $! is its own PID.
as_user() {
    local identity=()
    ((EUID == 0)) && identity=(--reuid="$uid" --regid="$gid" --clear-groups)
    if [[ $BASHPID != "$$" ]]; then
        exec setpriv "${identity[@]}" --pdeathsig TERM -- env -i "${session_env[@]}" "$@"
    fi
    setpriv "${identity[@]}" --pdeathsig TERM -- env -i "${session_env[@]}" "$@"
}

# Waits up to $2 seconds for file $1 to be non-empty.
wait_for_file() {
    local tries=$(($2 * 10))
    while [[ ! -s $1 ]] && ((tries-- > 0)); do
        sleep 0.1
    done
    [[ -s $1 ]]
}

# A path the command is given must be open to the session's user (a clone under /root is not):
# such a file is copied where the user can read and run it; a folder cannot be.
arguments=()
for argument in "$@"; do
    if [[ $argument == /* && -e $argument ]] && ! as_user test -r "$argument" -a \( -f "$argument" -o -x "$argument" \); then
        if [[ ! -f $argument ]]; then
            echo "sway-session: the user $session_user cannot reach $argument" >&2
            exit 1
        fi
        copy=$work/copies/${#arguments[@]}
        mkdir -m 0755 "$copy"
        cp -p "$argument" "$copy/"
        chmod a+rX "$copy/$(basename "$argument")"
        argument=$copy/$(basename "$argument")
    fi
    arguments+=("$argument")
done

# A working folder closed to the user (under /root) would leave the bus, sway, the programs sway
# starts and the command nowhere to stand. Its full path is what counts: the folder itself may be
# open while /root is not.
as_user test -x "$PWD" -a -r "$PWD" || cd "$work/home"

exec {busfd}>"$work/bus"
as_user dbus-daemon --session --nofork --nopidfile --print-address="$busfd" </dev/null >"$work/dbus.log" 2>&1 &
pids+=("$!")
exec {busfd}>&-
if ! wait_for_file "$work/bus" 20; then
    echo "sway-session: the session bus did not start" >&2
    cat "$work/dbus.log" >&2
    exit 1
fi
session_env+=("DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")")

# sway tells its own clients where it listens: a client it starts writes its environment down.
cat >"$work/announce.sh" <<'EOF'
#!/bin/sh
env >"$HOME/session.env.part" && mv "$HOME/session.env.part" "$HOME/session.env"
EOF
chmod 0755 "$work/announce.sh"
cat >"$work/sway.config" <<EOF
output * resolution $resolution
xwayland $xwayland
exec $work/announce.sh
EOF
chmod 0644 "$work/sway.config"

as_user WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway --config "$work/sway.config" </dev/null >"$work/sway.log" 2>&1 &
sway_pid=$!
pids+=("$sway_pid")
tries=200
while [[ ! -s $work/home/session.env ]] && kill -0 "$sway_pid" 2>/dev/null && ((tries-- > 0)); do
    sleep 0.1
done
if [[ ! -s $work/home/session.env ]]; then
    echo "sway-session: sway did not start" >&2
    tail -n 30 "$work/sway.log" >&2
    exit 1
fi

announced() {
    grep -a "^$1=" "$work/home/session.env" | head -n1 | cut -d= -f2- || true
}
for name in WAYLAND_DISPLAY SWAYSOCK; do
    value=$(announced "$name")
    if [[ -z $value ]]; then
        echo "sway-session: sway did not announce $name" >&2
        exit 1
    fi
    session_env+=("$name=$value")
done
if [[ $xwayland == force ]]; then
    display=$(announced DISPLAY)
    if [[ -z $display ]]; then
        echo "sway-session: sway started no XWayland" >&2
        tail -n 30 "$work/sway.log" >&2
        exit 1
    fi
    session_env+=("DISPLAY=$display")
    tries=100
    until as_user timeout 5 xprop -root -display "$display" >/dev/null 2>&1; do
        if ((tries-- <= 0)); then
            echo "sway-session: XWayland on $display does not answer" >&2
            tail -n 30 "$work/sway.log" >&2
            exit 1
        fi
        sleep 0.2
    done
fi

status=0
as_user "${arguments[@]}" &
command_pid=$!
wait "$command_pid" || status=$?
command_pid=
if ((status != 0)) && [[ -s $work/sway.log ]]; then
    echo "sway-session: the end of sway's log:" >&2
    tail -n 20 "$work/sway.log" >&2
fi
exit "$status"
