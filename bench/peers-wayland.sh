#!/usr/bin/env bash
# Tavrel's figures in a Wayland session, as bench/peers.sh takes them on X11: a headless sway with
# XWayland (scripts/sway-session.sh), a fresh home, copies offered through the compositor's
# clipboard-manager protocol by bench/probe/WaylandCopyProbe.cpp, memory, idle CPU and the popup.
#
# Usage: bench/peers-wayland.sh [--idle SECONDS] [--copies N] [--build DIR]
#   --idle SECONDS  length of the idle period whose CPU time is measured (default 60)
#   --copies N      copies of 1 KiB, each timed until Tavrel reads it (default 100)
#   --build DIR     the build folder with tavrel and bench/wayland-copy-probe (default build)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
self=$root/bench/peers-wayland.sh

now_ms() {
    local ns
    ns=$(date +%s%N)
    echo $((ns / 1000000))
}

memory_kib() {
    awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } END { print r + 0, p + 0 }' "/proc/$1/smaps_rollup" 2>/dev/null ||
        echo "0 0"
}

scheduling() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ cpu += $1; runs += $3 } END { printf "%d %d\n", cpu, runs }'
}

# Median, spread (lowest to highest) of the numbers on standard input.
summary() {
    sort -n | awk 'NF { v[++n] = $1 }
        END { if (n == 0) { print "-"; exit }
              m = n % 2 ? v[(n + 1) / 2] : int((v[n / 2] + v[n / 2 + 1]) / 2)
              printf "%d (%d-%d)\n", m, v[1], v[n] }'
}

popup_windows() {
    swaymsg -t get_tree | grep -c '"class": "Tavrel"' || true
}

# Runs inside the sway session.
measure() {
    local idle=$1 copies=$2 tavrel=$3 probe=$4
    # Globals: the exit trap needs them after this function has returned.
    work=$(mktemp -d)
    export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
    "$tavrel" >"$work/tavrel.log" 2>&1 &
    pid=$!
    trap 'kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
    sleep 2
    read -r rss pss < <(memory_kib "$pid")
    echo "rss_start=$rss pss_start=$pss"

    "$probe" --timeout 5000 "$copies" 1024 >"$work/probe.out"
    grep '^summary ' "$work/probe.out" | grep -oE '(median_ms|p90_ms|misses)=[^ ]+' | sed 's/^/record_/'
    sleep 2
    grep -qaF -- "peers-copy-$copies-" "$XDG_DATA_HOME/Tavrel/history.json" && echo "record_last=yes" ||
        echo "record_last=no"
    read -r rss pss < <(memory_kib "$pid")
    echo "rss_copies=$rss pss_copies=$pss"

    local cpu0 runs0 cpu1 runs1
    read -r cpu0 runs0 < <(scheduling "$pid")
    sleep "$idle"
    read -r cpu1 runs1 < <(scheduling "$pid")
    awk -v c=$((cpu1 - cpu0)) -v r=$((runs1 - runs0)) -v s="$idle" \
        'BEGIN { printf "idle_cpu=%.1f\nidle_runs=%d\n", c / 1e6 * 60 / s, r * 60 / s }'

    # Five times tavrel --show, as a desktop's binding runs it, until the popup is in sway's tree.
    local press t0 times=()
    for press in 1 2 3 4 5; do
        t0=$(now_ms)
        "$tavrel" --show
        while (($(now_ms) - t0 < 5000)); do
            if (($(popup_windows) > 0)); then
                times+=($(($(now_ms) - t0)))
                break
            fi
            sleep 0.01
        done
        swaymsg '[class="Tavrel"] kill' >/dev/null 2>&1 || true
        while (($(popup_windows) > 0)); do sleep 0.05; done
        sleep 0.5
    done
    echo "popup=$(printf '%s\n' "${times[@]}" | summary | tr ' ' '_')"
    kill -0 "$pid" 2>/dev/null && echo "alive=yes" || echo "alive=no"
}

if [[ ${1:-} == --measure ]]; then
    shift
    measure "$@"
    exit 0
fi

idle=60
copies=100
build=$root/build
while [[ $# -gt 0 ]]; do
    case $1 in
    --idle) idle=$2 && shift 2 ;;
    --copies) copies=$2 && shift 2 ;;
    --build) build=$(cd "$2" && pwd) && shift 2 ;;
    -h | --help) sed -n '2,10p' "$self" | sed 's/^# \{0,1\}//' && exit 0 ;;
    *) echo "peers-wayland.sh: unknown argument '$1'" >&2 && exit 2 ;;
    esac
done

result=$(mktemp)
trap 'rm -f "$result"' EXIT
echo "measuring tavrel under sway ($idle s idle, $copies copies)..." >&2
env -u QT_QPA_PLATFORM "$root/scripts/sway-session.sh" "$self" --measure "$idle" "$copies" "$build/tavrel" \
    "$build/bench/wayland-copy-probe" >"$result"

value() {
    local v
    v=$(grep -oE "^$1=[^ ]+" "$result" | head -n1 | cut -d= -f2)
    echo "${v:--}" | tr '_' ' '
}
mib() {
    [[ $1 == - ]] && echo - || awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'
}
read -r rss_start pss_start < <(grep -oE 'rss_start=[0-9]+ pss_start=[0-9]+' "$result" | sed 's/[a-z_]*=//g')
read -r rss_copies pss_copies < <(grep -oE 'rss_copies=[0-9]+ pss_copies=[0-9]+' "$result" | sed 's/[a-z_]*=//g')
record="$(value record_median_ms) / $(value record_p90_ms)"
[[ $(value record_misses) != 0 ]] && record="$record ($(value record_misses) missed)"
[[ $(value record_last) == yes ]] || record="$record (not recorded)"
printf '\n%-8s %8s %8s %10s %10s %10s %9s %16s %16s\n' program "RSS MiB" "PSS MiB" "RSS 100cp" "PSS 100cp" \
    "CPU ms/60s" "runs/60s" "copy→read ms" "popup ms"
printf '%-8s %8s %8s %10s %10s %10s %9s %16s %16s\n' tavrel "$(mib "${rss_start:--}")" "$(mib "${pss_start:--}")" \
    "$(mib "${rss_copies:--}")" "$(mib "${pss_copies:--}")" "$(value idle_cpu)" "$(value idle_runs)" "$record" \
    "$(value popup)"
[[ $(value alive) == yes ]] || echo "  (tavrel was not running at the end)"
echo
echo "Headless sway 1.7 (pixman) with XWayland; memory 2 s after the start and 2 s after the last copy"
echo "(smaps_rollup); CPU and runs over the idle period, scaled to 60 s; copy→read: median / p90 from the"
echo "probe's offer to Tavrel's first request for the text (copies 0-999 ms apart: Tavrel looks at a burst"
echo "of copies at most every 0.5 s); popup: tavrel --show until the popup is in sway's tree, median"
echo "(lowest-highest) of 5."
