#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for the number of seconds
# given as the first argument (default 60). Fails on any crash, sanitizer report or hang.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-fuzz"
targets=(FuzzHistoryCodec FuzzKeyboardShortcut FuzzTextFolding)

echo "== fuzz: configuring $build with clang++-14"
CXX=clang++-14 cmake -S "$root" -B "$build" -DTAVREL_FUZZ=ON -DTAVREL_TESTS=OFF -DTAVREL_BENCH=OFF \
    -DTAVREL_X11=OFF >/dev/null
echo "== fuzz: building ${targets[*]} (and the model library they need)"
cmake --build "$build" -j2 --target "${targets[@]}"

for target in "${targets[@]}"; do
    # New inputs go to a scratch corpus; the committed seeds stay as they are.
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    log="$build/$target.log"
    echo "== fuzz: running $target for $seconds s (seeds: fuzz/corpus/$target, crashes go to $artifacts, log: $log)"
    # The progress lines are of no use once the run is over: a pass shows the final statistics, a
    # failure the report that ends the log.
    if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=5 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
        grep -E '^(Done |stat::)' "$log"
        echo "== fuzz: $target passed"
    else
        tail -n 60 "$log"
        echo "== fuzz: $target FAILED (whole log: $log)"
        exit 1
    fi
done
