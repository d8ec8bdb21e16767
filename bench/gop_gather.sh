#!/usr/bin/env bash
# Cutdesk gathering one GOP of a 720x480 recording: gop_gather_bench on the key
# files kelpo -k writes of the generated ten-minute Series2 recording, of a
# DTivo recording of the same clip, and of the VOB kelpo -b writes of the
# Series2 one (all in the page cache), 200 key records spread over each.
# Usage: bench/gop_gather.sh [BUILD_DIR]    (default: build; a full build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. bench/recording.sh
bench_recording gop_gather "$build" kelpo tybuild gop_gather_bench
out=$cache/gop_gather
rm -rf "$out"
mkdir -p "$out"

dtivo=$cache/dtivo-2min.ty
if [ ! -s "$dtivo" ]; then
    "$tests/tybuild" --layout dtivo --video "$build/clips/ntsc.m2v" --audio "$build/clips/tone48.mp2" \
        --repeat 6 --out "$dtivo.tmp" >/dev/null
    mv -f "$dtivo.tmp" "$dtivo"
fi
vob=$cache/series2-10min.vob
if [ ! -s "$vob" ]; then
    "$bin/kelpo" -b "$recording" "$out/source" "$out/source.m2a" >/dev/null
    mv -f "$out/source.vob" "$vob"
fi
for source in "$recording" "$dtivo" "$vob"; do
    cat "$source" >/dev/null
    name=$(basename "$source")
    "$bin/kelpo" -k "$source" "$out/$name" "$out/unused" >/dev/null
    "$benches/gop_gather_bench" "$out/$name.key" 200
    echo
done
rm -rf "$out"
