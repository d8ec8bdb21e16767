#!/usr/bin/env bash
# Cutdesk's slider scrubbed over 1000 key frames of the generated ten-minute
# Series2 recording's key file (kelpo -k), on the offscreen Qt windows:
# key frames painted a second, beside the goal of 100.
# Usage: bench/scrub.sh [BUILD_DIR] [FRAMES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/recording.sh
bench_recording scrub.sh "${1:-build}" kelpo tybuild scrub_bench
keys=$cache/series2-10min
if [ ! -s "$keys.key" ]; then
    "$bin/kelpo" -k "$recording" "$keys.tmp" unused >/dev/null
    mv -f "$keys.tmp.key" "$keys.key"
fi
QT_QPA_PLATFORM=offscreen "$benches/scrub_bench" "$keys.key" "${2:-1000}" "${3:-5}"
