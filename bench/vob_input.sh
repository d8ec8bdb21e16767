#!/usr/bin/env bash
# What reading a program stream costs: kelpo -b on a VOB of the generated
# ten-minute Series2 recording (made once with kelpo -b from the recording)
# against kelpo -b on the recording itself: the median times of 11
# alternated runs of each, and the median of the 11 paired ratios. Output
# goes to the page cache beside the recording.
# Usage: bench/vob_input.sh [BUILD_DIR]    (default: build; a full build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. bench/recording.sh
bench_recording vob_input "$build" kelpo tybuild
echo "Recording: $recording ($(($(stat -c %s "$recording") / 1000000)) MB)"

out=$cache/vob_input
rm -rf "$out"
mkdir -p "$out"
vob=$cache/series2-10min.vob
if [ ! -s "$vob" ]; then
    "$bin/kelpo" -b "$recording" "$out/source" "$out/source.m2a" >/dev/null
    mv -f "$out/source.vob" "$vob"
fi
cat "$vob" >/dev/null
echo "VOB: $vob ($(($(stat -c %s "$vob") / 1000000)) MB)"

. bench/paired.sh
kelpo_vob() { "$bin/kelpo" -b "$vob" "$out/run" "$out/run.m2a"; }
kelpo_ty() { "$bin/kelpo" -b "$recording" "$out/run" "$out/run.m2a"; }
kelpo_vob_n() { "$bin/kelpo" -n "$vob" "$out/run" "$out/run.m2a"; }
kelpo_ty_n() { "$bin/kelpo" -n "$recording" "$out/run" "$out/run.m2a"; }
read -r vob_time ty_time ratio < <(pair kelpo_vob kelpo_ty | paste -sd' ')
read -r vob_n ty_n ratio_n < <(pair kelpo_vob_n kelpo_ty_n | paste -sd' ')
awk -v v="$vob_time" -v t="$ty_time" -v r="$ratio" -v vn="$vob_n" -v tn="$ty_n" -v rn="$ratio_n" 'BEGIN {
    printf "kelpo -b, TyStream:  %.3f s\n", t
    printf "kelpo -b, VOB:       %.3f s\n", v
    printf "ratio VOB / TyStream: %.2f (goal: at most 1.20)\n", r
    printf "kelpo -n, TyStream:  %.3f s\n", tn
    printf "kelpo -n, VOB:       %.3f s\n", vn
    printf "ratio VOB / TyStream, parse only: %.2f\n", rn
}'
rm -rf "$out"
