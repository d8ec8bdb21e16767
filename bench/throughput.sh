#!/usr/bin/env bash
# Whole-file throughput of the TyStream demultiplexer: parses a generated
# ten-minute Series2 recording (about 400 MB) from the page cache with
# noOutput set, and compares it with cat of the same file.
# Usage: bench/throughput.sh [BUILD_DIR]     (default: build; it must hold
# bin/parse_bench, bin/tybuild and the clips, i.e. a full build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bin=$build/bin
for program in parse_bench tybuild; do
    if [ ! -x "$bin/$program" ]; then
        echo "throughput: $bin/$program is missing; build first (scripts/build.sh $build)" >&2
        exit 1
    fi
done

cache=$build/bench-cache
recording=$cache/series2-10min.ty
mkdir -p "$cache"
if [ ! -s "$recording" ]; then
    echo "Making $recording ..."
    "$bin/tybuild" --layout series2 --video "$build/clips/ntsc.m2v" --audio "$build/clips/tone48.mp2" \
        --repeat 30 --out "$recording.tmp" >/dev/null
    mv -f "$recording.tmp" "$recording"
fi
bytes=$(stat -c %s "$recording")
echo "Recording: $recording ($((bytes / 1000000)) MB)"

# Warm the page cache, then time each reader a few times and keep the best.
cat "$recording" >/dev/null
cat "$recording" >/dev/null
best() { # command... -> best wall seconds of 5 runs
    local best_time=
    for _ in 1 2 3 4 5; do
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        best_time=$(echo "$start $end ${best_time:-999999}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
    done
    echo "$best_time"
}
cat_time=$(best cat "$recording")
parse_time=$(best "$bin/parse_bench" "$recording")
nodes_time=$(best "$bin/parse_bench" "$recording" 1 nodes)
awk -v b="$bytes" -v c="$cat_time" -v p="$parse_time" -v n="$nodes_time" 'BEGIN {
    printf "cat:                 %8.0f MB/s (%.3f s)\n", b / c / 1e6, c
    printf "parse, noOutput:     %8.0f MB/s (%.3f s)\n", b / p / 1e6, p
    printf "parse, making nodes: %8.0f MB/s (%.3f s)\n", b / n / 1e6, n
    printf "ratio parse (noOutput) / cat: %.2f\n", c / p
}'
