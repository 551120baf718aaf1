#!/usr/bin/env bash
# Pastes from Tavrel's popup into mousepad many times with the accessibility bus on, restarting
# mousepad every few pastes, in a private X session; prints how each text arrived and whether
# Tavrel survived. Usage: scripts/paste-soak.sh BUILD_FOLDER [--pastes N] [--restart-every K]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: $0 BUILD_FOLDER [--pastes N] [--restart-every K]}
shift
cmake --build "$build" --target tavrel PasteSoak >/dev/null
exec "$root/scripts/x-session.sh" "$build/bench/PasteSoak" --tavrel "$build/tavrel" "$@"
