#!/usr/bin/env bash
# The whole DVD build of a three-title DVD with its menu (vexlin-dvd: menu
# drawn, rasterpipe, mpeg2enc, subpack, three title sets and the menu by
# dvdauthor) against the dvdauthor runs alone (the build's make.sh: the
# same four dvdauthor commands), on three VOBs that kelpo -b makes from the
# generated ten-minute Series2 recording, chapters every 5 minutes. Five
# alternated pairs; medians and the median of the ratios.
# Usage: bench/dvd_build.sh [BUILD_DIR]    (default: build; a full build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. bench/recording.sh
. bench/paired.sh
bench_recording dvd_build "$build" kelpo tybuild vexlin-dvd rasterpipe subpack dvdauthor
command -v mpeg2enc >/dev/null || { echo "dvd_build: mpeg2enc is missing" >&2; exit 1; }

out=$cache/dvd_build
rm -rf "$out"
mkdir -p "$out/dvd"
for name in a b c; do
    "$bin/kelpo" -b "$recording" "$out/$name" "$out/$name.m2a" >/dev/null
done
whole() { "$bin/vexlin-dvd" -y -o "$out/dvd" -T "Bench" -c 1 -n 5 "$out/a.vob" "$out/b.vob" "$out/c.vob" 2>/dev/null; }
authoring() { "$out/dvd/make.sh" 2>/dev/null; }
whole >/dev/null
cat "$out"/*.vob >/dev/null
PAIRS=${PAIRS:-5} pair whole authoring | paste -sd" " | awk '{
    printf "whole build %.2f s, dvdauthor runs alone %.2f s, ratio %.3f (limit 1.5)\n", $1, $2, $3 }'
rm -rf "$out"
