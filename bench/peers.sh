#!/usr/bin/env bash
# Figures for Tavrel beside other clipboard managers and beside the floor, a bare Qt 6 tray program
# (bench/floor/FloorTray.cpp, built here). Each program runs alone in a fresh home inside its own X
# session (scripts/x-session.sh: Xvfb, openbox, trayer, a session bus), one after the other, and
# one table is printed at the end. Peers that are not installed are skipped.
#
# Usage: bench/peers.sh [--idle SECONDS] [--copies N] [--starts N] [--tavrel PATH] [--only NAMES]
#                       [--log DIR] [--install-peers]
#   --idle SECONDS    length of the idle period whose CPU time is measured (default 60)
#   --starts N        starts in a fresh home whose time to the tray icon is measured (default 5)
#   --copies N        copies of 1 KiB made after the start by the probe (bench/probe/CopyProbe.cpp),
#                     which times each until the program reads it (default 100)
#   --tavrel PATH     the Tavrel program to measure (default build/tavrel)
#   --only NAMES      measure only these, comma-separated (tavrel,floor,copyq,parcellite)
#   --log DIR         keep each program's session log and the probe's line per copy in DIR
#   --install-peers   install CopyQ and Parcellite from Debian first (they are not dependencies)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
self=$root/bench/peers.sh

# Milliseconds since the epoch.
now_ms() {
    local ns
    ns=$(date +%s%N)
    echo $((ns / 1000000))
}

# Every process of the program: it was started as the leader of its own session.
session_pids() {
    pgrep -s "$1" || true
}

# Resident and proportional memory in KiB, summed over the program's processes.
memory_kib() {
    local pid rss=0 pss=0 r p
    for pid in $(session_pids "$1"); do
        read -r r p < <(awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } END { print r + 0, p + 0 }' \
            "/proc/$pid/smaps_rollup" 2>/dev/null || echo "0 0")
        rss=$((rss + r))
        pss=$((pss + p))
    done
    echo "$rss $pss"
}

# CPU time in nanoseconds and the number of times a thread was put on a CPU, over every thread.
scheduling() {
    local pid
    for pid in $(session_pids "$1"); do
        cat /proc/"$pid"/task/*/schedstat 2>/dev/null || true
    done | awk '{ cpu += $1; runs += $3 } END { printf "%d %d\n", cpu, runs }'
}

# Trayer's panel holds one child of its own; each embedded icon adds one.
tray_children() {
    local panel
    panel=$(xdotool search --classname '^panel$' 2>/dev/null | head -n1)
    [[ -n $panel ]] || {
        echo 0
        return
    }
    xwininfo -id "$panel" -children 2>/dev/null | grep -cE '^\s+0x' || true
}

visible_windows() {
    { xdotool search --onlyvisible --class "$1" 2>/dev/null || true; } | wc -l
}

# Is the text with this marker in the program's history yet?
recorded() {
    local kind=$1 marker=$2
    case $kind in
    tavrel) grep -qaF -- "$marker" "$XDG_DATA_HOME/Tavrel/history.json" 2>/dev/null ;;
    parcellite) grep -qaF -- "$marker" "$HOME/.local/share/parcellite/history" 2>/dev/null ;;
    copyq) timeout 2 copyq read 0 2>/dev/null | grep -qaF -- "$marker" ;;
    *) return 1 ;;
    esac
}

# Median and spread (lowest to highest) of the numbers on standard input, as one word.
summary() {
    sort -n | awk 'NF { v[++n] = $1 }
        END { if (n == 0) { print "-"; exit }
              m = n % 2 ? v[(n + 1) / 2] : int((v[n / 2] + v[n / 2 + 1]) / 2)
              printf "%d_(%d-%d)\n", m, v[1], v[n] }'
}

fresh_home() {
    rm -rf "$work/home" "$work/runtime"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
}

# Starts the program in a fresh home; ready_ms is the time until its tray icon is embedded.
start_program() {
    fresh_home
    local start deadline
    start=$(now_ms)
    setsid "$@" >"$work/program.log" 2>&1 &
    pid=$!
    ready_ms=""
    deadline=$((start + 20000))
    while (($(now_ms) < deadline)); do
        if (($(tray_children) > baseline)); then
            ready_ms=$(($(now_ms) - start))
            return
        fi
        sleep 0.01
    done
}

# Quits the program and waits until its icon has left the tray, so the next start counts its own.
stop_program() {
    kill -- -"$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    pid=""
    local deadline=$(($(now_ms) + 5000))
    while (($(tray_children) > baseline && $(now_ms) < deadline)); do
        sleep 0.05
    done
}

# Runs inside the X session: measures one program and writes KEY=VALUE lines to the result file.
measure() {
    local name=$1 idle=$2 copies=$3 starts=$4 result=$5 probe=$6
    shift 6
    # Globals: the exit trap needs them after this function has returned.
    work=$(mktemp -d)
    pid=""
    probe_pid=""
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
    export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime

    local class="" record="" shortcut=""
    case $name in
    tavrel) class=tavrel record=tavrel shortcut=super+shift+v ;;
    copyq) class=copyq record=copyq ;;
    parcellite) class=parcellite record=parcellite shortcut=ctrl+alt+h ;;
    esac

    cleanup_measure() {
        [[ -n $probe_pid ]] && kill "$probe_pid" 2>/dev/null
        [[ -n $pid ]] && kill -- -"$pid" 2>/dev/null
        wait 2>/dev/null
        tail -n 20 "$work/program.log" >&2
        rm -rf "$work"
    }
    trap cleanup_measure EXIT

    sleep 1
    baseline=$(tray_children)
    # The last start stays for the rest of the figures.
    local readies=() run
    for ((run = 1; run <= starts; run++)); do
        start_program "$@"
        [[ -n $ready_ms ]] && readies+=("$ready_ms")
        ((run == starts)) || stop_program
    done
    {
        echo "ready=$(printf '%s\n' "${readies[@]}" | summary)"
        ((${#readies[@]} == starts)) || echo "ready_missed=$((starts - ${#readies[@]}))"
        sleep 2
        read -r rss pss < <(memory_kib "$pid")
        echo "rss_start=$rss pss_start=$pss"
    } >>"$result"

    # The probe owns each copy and serves it until the next; it holds the last one until it is
    # killed, as a program the copy came from would. The floor reads nothing: its copies need no wait.
    local timeout=5000 summary
    [[ -n $record ]] || timeout=100
    "$probe" --hold --timeout "$timeout" "$copies" 1024 >"$work/probe.out" &
    probe_pid=$!
    until grep -q '^summary ' "$work/probe.out"; do
        kill -0 "$probe_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$work/probe.out" >&2
    summary=$(grep '^summary ' "$work/probe.out" || true)
    {
        sleep 2
        read -r rss pss < <(memory_kib "$pid")
        echo "rss_copies=$rss pss_copies=$pss"
        if [[ -n $record && -n $summary ]]; then
            echo "$summary" | grep -oE '(median_ms|p90_ms|misses|clears)=[^ ]+' | sed 's/^/record_/' | tr '\n' ' '
            recorded "$record" "peers-copy-$copies-" && echo "record_last=yes" || echo "record_last=no"
        fi
    } >>"$result"

    local cpu0 runs0 cpu1 runs1
    sleep 2
    read -r cpu0 runs0 < <(scheduling "$pid")
    sleep "$idle"
    read -r cpu1 runs1 < <(scheduling "$pid")
    awk -v c=$((cpu1 - cpu0)) -v r=$((runs1 - runs0)) -v s="$idle" \
        'BEGIN { printf "idle_cpu=%.1f idle_runs=%d\n", c / 1e6 * 60 / s, r * 60 / s }' >>"$result"

    # Five presses of the default shortcut, each until a new window of the program shows.
    local popup=- popups=() press before
    if [[ -n $shortcut ]] && kill -0 "$pid" 2>/dev/null; then
        before=$(visible_windows "$class")
        for press in 1 2 3 4 5; do
            t0=$(now_ms)
            xdotool key --clearmodifiers "$shortcut"
            while (($(now_ms) - t0 < 5000)); do
                if (($(visible_windows "$class") > before)); then
                    popups+=($(($(now_ms) - t0)))
                    break
                fi
                sleep 0.01
            done
            xdotool key Escape
            sleep 0.5
        done
        popup=$(printf '%s\n' "${popups[@]}" | summary)
        ((${#popups[@]} == 5)) || popup="$popup ($((5 - ${#popups[@]})) missed)"
    fi
    echo "popup=${popup// /_}" >>"$result"
    kill -0 "$pid" 2>/dev/null && echo "alive=yes" >>"$result" || echo "alive=no" >>"$result"
}

if [[ ${1:-} == --measure ]]; then
    shift
    measure "$@"
    exit 0
fi

idle=60
copies=100
starts=5
tavrel=$root/build/tavrel
install_peers=no
log=""
only=tavrel,floor,copyq,parcellite
while [[ $# -gt 0 ]]; do
    case $1 in
    --idle) idle=$2 && shift 2 ;;
    --copies) copies=$2 && shift 2 ;;
    --starts) starts=$2 && shift 2 ;;
    --tavrel) tavrel=$2 && shift 2 ;;
    --only) only=$2 && shift 2 ;;
    --log) log=$2 && shift 2 ;;
    --install-peers) install_peers=yes && shift ;;
    -h | --help) sed -n '2,18p' "$self" | sed 's/^# \{0,1\}//' && exit 0 ;;
    *) echo "peers.sh: unknown argument '$1'" >&2 && exit 2 ;;
    esac
done

if [[ $install_peers == yes ]]; then
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq copyq parcellite </dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -fPIC "$root/bench/floor/FloorTray.cpp" -o "$work/floor-tray" \
    $(pkg-config --cflags --libs Qt6Widgets)
g++ -std=c++20 -O2 "$root/bench/probe/CopyProbe.cpp" -o "$work/copy-probe" $(pkg-config --cflags --libs xcb)

programs=()
if [[ -x $tavrel ]]; then
    programs+=("tavrel $tavrel")
else
    echo "skipped: tavrel ($tavrel is not built)" >&2
fi
programs+=("floor $work/floor-tray")
for peer in copyq parcellite; do
    if command -v "$peer" >/dev/null; then
        programs+=("$peer $(command -v "$peer")")
    else
        echo "skipped: $peer (not installed; --install-peers installs it)" >&2
    fi
done

wanted() {
    [[ ,$only, == *,$1,* ]]
}

selected=()
for entry in "${programs[@]}"; do
    wanted "${entry%% *}" && selected+=("$entry")
done
programs=("${selected[@]}")

for entry in "${programs[@]}"; do
    read -r name program <<<"$entry"
    echo "measuring $name ($idle s idle, $copies copies)..." >&2
    : >"$work/$name.result"
    # The programs must reach the session's X server, whatever platform the caller's Qt uses.
    env -u QT_QPA_PLATFORM "$root/scripts/x-session.sh" "$self" --measure "$name" "$idle" "$copies" \
        "$starts" "$work/$name.result" "$work/copy-probe" "$program" >"$work/$name.log" 2>&1 ||
        echo "$name: session failed" >&2
    [[ -z $log ]] || { mkdir -p "$log" && cp "$work/$name.log" "$log/$name.log"; }
done

value() {
    local v
    v=$(grep -oE "(^| )$2=[^ ]+" "$work/$1.result" 2>/dev/null | head -n1 | cut -d= -f2)
    v=${v//_/ }
    echo "${v:--}"
}
mib() {
    [[ $1 == - ]] && echo - || awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'
}

printf '\n%-11s %15s %9s %9s %10s %10s %10s %10s %14s %15s\n' program "ready ms" "RSS MiB" "PSS MiB" \
    "RSS 100cp" "PSS 100cp" "CPU ms/60s" "runs/60s" "copy→read ms" "popup ms"
for entry in "${programs[@]}"; do
    read -r name _ <<<"$entry"
    record=$(value "$name" record_median_ms)
    [[ $record == - ]] || record="$record / $(value "$name" record_p90_ms)"
    misses=$(value "$name" record_misses)
    [[ $misses != - && $misses != 0 ]] && record="$record (${misses} missed)"
    clears=$(value "$name" record_clears)
    [[ $clears != - && $clears != 0 ]] && record="$record (took $clears)"
    [[ $(value "$name" record_last) == no ]] && record="$record (not recorded)"
    ready=$(value "$name" ready)
    missed=$(value "$name" ready_missed)
    [[ $missed == - ]] || ready="$ready ($missed missed)"
    printf '%-11s %15s %9s %9s %10s %10s %10s %10s %14s %15s\n' "$name" "$ready" \
        "$(mib "$(value "$name" rss_start)")" "$(mib "$(value "$name" pss_start)")" \
        "$(mib "$(value "$name" rss_copies)")" "$(mib "$(value "$name" pss_copies)")" \
        "$(value "$name" idle_cpu)" "$(value "$name" idle_runs)" "$record" "$(value "$name" popup)"
    [[ $(value "$name" alive) == yes ]] || echo "  ($name was not running at the end; log: see below)"
done
echo
echo "ready: start in a fresh home to tray icon embedded, median (lowest-highest) of the starts; memory summed over the program's processes (smaps_rollup),"
echo "2 s after ready and 2 s after the last copy; CPU and runs (times put on a CPU, all threads,"
echo "schedstat) over the idle period, scaled to 60 s; copy→read: the probe takes the clipboard with a"
echo "fresh text after a random 0-999 ms pause, from the server's confirmation to the program's first"
echo "request for the text, median / p90 (missed: not read within 5 s; took: times the program took the"
echo "clipboard over from the probe; not recorded: the last copy is not in the history: Tavrel,"
echo "Parcellite: history file; CopyQ: copyq read 0);"
echo "popup: xdotool key of the default shortcut until a new visible window of the program, median (lowest-highest) of 5."
for entry in "${programs[@]}"; do
    read -r name _ <<<"$entry"
    [[ $(value "$name" alive) == yes ]] && continue
    echo "--- $name log"
    tail -n 20 "$work/$name.log"
done
