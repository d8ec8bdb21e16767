#!/usr/bin/env bash
# What audio transcoding costs: kelpo -t 5 (Layer II 48 kHz 192 kbit/s through
# the Recoder plug-in), beside -t 2 (resampled to 44.1 kHz), -t 7 (AC-3
# 384 kbit/s) and the same run without transcoding, on the generated
# ten-minute Series2 recording of bench/throughput.sh, pinned to one
# processor. Each figure is the median wall time of 5 runs; the speed is the
# audio written (its frame count as ffprobe decodes it) over that time.
# Output goes to the page cache beside the recording.
# Usage: bench/transcode.sh [BUILD_DIR]    (default: build; a full build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. bench/recording.sh
bench_recording transcode "$build" kelpo tybuild Recoder.so
echo "Recording: $recording ($(($(stat -c %s "$recording") / 1000000)) MB)"
cpu=$(($(nproc) - 1))
echo "Pinned to processor $cpu"

out=$cache/transcode
rm -rf "$out"
mkdir -p "$out"
. bench/paired.sh
kelpo_pinned() { taskset -c "$cpu" "$bin/kelpo" "$@" "$recording" "$out/run" "$out/run.m2a"; }
audio_seconds() { # samples per frame -> seconds of audio in the last run's output
    ffprobe -v error -count_frames -show_entries stream=nb_read_frames,sample_rate -of csv=p=0 "$out/run.m2a" |
        awk -F, -v n="$1" '{ print $2 * n / $1 }'
}
row() { # label samples-per-frame options...
    local label=$1 samples=$2 time seconds
    shift 2
    time=$(for _ in 1 2 3 4 5; do once kelpo_pinned "$@"; done | median)
    seconds=$(audio_seconds "$samples")
    awk -v l="$label" -v t="$time" -v s="$seconds" 'BEGIN {
        printf "%-28s %7.3f s  %7.1f s of audio  %6.0f x real time\n", l, t, s, s / t }'
}
row "kelpo (no transcoding)" 1152
row "kelpo -t 5 (goal >= 40 x)" 1152 -t 5
row "kelpo -t 2 (44.1 kHz)" 1152 -t 2
row "kelpo -t 7 (AC-3)" 1536 -t 7
rm -rf "$out"
