#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs them side by side, each for the
# number of seconds given as the first argument (default 60). Fails on any crash, sanitizer report
# or hang.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-fuzz"
targets=(FuzzHistoryCodec FuzzKeyboardShortcut FuzzTextFolding FuzzUnicodeText)

echo "== fuzz: configuring $build with clang++-14"
CXX=clang++-14 cmake -S "$root" -B "$build" -DTAVREL_FUZZ=ON -DTAVREL_TESTS=OFF -DTAVREL_BENCH=OFF \
    -DTAVREL_X11=OFF >/dev/null
echo "== fuzz: building ${targets[*]} (and the model library they need)"
cmake --build "$build" -j2 --target "${targets[@]}"

# Runs one target for the given time, with its output in its log.
fuzz() {
    local target=$1
    # New inputs go to a scratch corpus; the committed seeds stay as they are.
    local corpus="$build/corpus/$target" artifacts="$build/artifacts/$target" log="$build/$target.log"
    mkdir -p "$corpus" "$artifacts"
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=5 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1
}

# The targets run side by side, each for the whole time; their reports follow in order. The
# progress lines are of no use once a run is over: a pass shows the final statistics, a failure
# the report that ends the log.
echo "== fuzz: running ${targets[*]} side by side for $seconds s (seeds: fuzz/corpus/TARGET, crashes go to $build/artifacts/TARGET)"
pids=()
for target in "${targets[@]}"; do
    fuzz "$target" &
    pids+=($!)
done
status=0
for index in "${!targets[@]}"; do
    target=${targets[index]}
    log="$build/$target.log"
    if wait "${pids[index]}"; then
        grep -E '^(Done |stat::)' "$log"
        echo "== fuzz: $target passed"
    else
        tail -n 60 "$log"
        echo "== fuzz: $target FAILED (whole log: $log)"
        status=1
    fi
done
exit "$status"
