#!/usr/bin/env bash
# Installs what is missing, builds Tavrel and starts it. Without any display (a server, a
# container) it starts Tavrel inside a private X session and says how to reach it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh"
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    exec "$root/build/tavrel" "$@"
fi
echo "No display found: starting Tavrel in a private X session (Xvfb, openbox, trayer)."
exec "$root/scripts/x-session.sh" bash -c '
    echo "Reach it with DISPLAY=$DISPLAY, for example:"
    echo "  DISPLAY=$DISPLAY xdotool key super+shift+v            # open the popup"
    echo "  DISPLAY=$DISPLAY import -window root tavrel.png       # take a screenshot"
    echo "Press Control-C here to stop Tavrel and the session."
    exec "$0" "$@"' "$root/build/tavrel" "$@"
