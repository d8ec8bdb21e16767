#!/usr/bin/env bash
# Matroska and MP4 output of the generated ten-minute Series2 recording:
# kelpo --mkv and kelpo --mp4 against kelpo -m (the program stream of the
# same run) and against FFmpeg's own TyStream reader copying the recording
# into Matroska (`ffmpeg -f ty -i REC -c copy OUT.mkv`, what a user would run
# instead; without -fflags +genpts it stops at the first packet without a
# time stamp, "Can't write packet with unknown timestamp"). Each figure is the median of 11 alternated runs, each ratio the
# median of the 11 paired ratios; peak memory from /usr/bin/time -v. The
# outputs go to the page cache beside the recording.
# Usage: bench/media_files.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. bench/recording.sh
. bench/paired.sh
bench_recording media_files "$build" kelpo tybuild
for tool in ffmpeg /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "media_files: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
out=$cache/media
mkdir -p "$out"
echo "Recording: $recording ($(($(stat -c %s "$recording") / 1000000)) MB)"

kelpo_m() { "$bin/kelpo" -m "$recording" "$out/run" x; }
kelpo_mkv() { "$bin/kelpo" --mkv "$recording" "$out/run" x; }
kelpo_mp4() { "$bin/kelpo" --mp4 "$recording" "$out/run" x; }
ffmpeg_mkv() { ffmpeg -nostdin -v error -y -fflags +genpts -f ty -i "$recording" -c copy "$out/run.mkv"; }
peak_mib() { # command... -> peak resident MiB of one run
    rm -f "$out"/run*
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }'
}

report() { # label command peer peer-label
    local results
    results=$(pair "$2" "$3" | tr '\n' ' ')
    set -- "$1" "$4" $results
    printf "%-12s %.3f s   %-26s %.3f s   ratio %.2f\n" "$1" "$3" "$2" "$4" "$5"
}
report "kelpo --mkv" kelpo_mkv kelpo_m "kelpo -m"
report "kelpo --mp4" kelpo_mp4 kelpo_m "kelpo -m"
report "kelpo --mkv" kelpo_mkv ffmpeg_mkv "ffmpeg -f ty -c copy .mkv"
report "kelpo --mp4" kelpo_mp4 ffmpeg_mkv "ffmpeg -f ty -c copy .mkv"
printf "peak memory: kelpo --mkv %s MiB, kelpo --mp4 %s MiB, kelpo -m %s MiB, ffmpeg %s MiB\n" \
    "$(peak_mib "$bin/kelpo" --mkv "$recording" "$out/run" x)" "$(peak_mib "$bin/kelpo" --mp4 "$recording" "$out/run" x)" \
    "$(peak_mib "$bin/kelpo" -m "$recording" "$out/run" x)" \
    "$(peak_mib ffmpeg -nostdin -v error -y -fflags +genpts -f ty -i "$recording" -c copy "$out/run.mkv")"
rm -f "$out"/run*
