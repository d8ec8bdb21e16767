#!/usr/bin/env bash
# What a frame-accurate cut adds to a run: kelpo -b -c with five cuts whose
# entries carry field numbers (start at field 14 of its GOP, frame 7; end
# after field 13, keeping from frame 7 on: 7 + 8 frames, one GOP's worth,
# decoded and re-encoded per cut)
# against kelpo -b -c with the same five cuts on their GOP boundaries, on the
# generated ten-minute Series2 recording of bench/throughput.sh. Five
# alternated pairs; the added time per cut is the median of the pairs'
# differences divided by five. Beside it, in the same run, what the encoder
# takes alone on decoded frames of the recording (medians of five runs): on
# 8 frames, the larger side of a cut (the two sides' encoders run side by
# side, so this is the floor per cut), and on 15 (the two one after the
# other).
# Usage: bench/frame_accurate.sh [BUILD_DIR]    (default: build; a full build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. bench/recording.sh
. bench/paired.sh
bench_recording frame_accurate "$build" kelpo tybuild FRAMEDEC.so
command -v mpeg2enc >/dev/null || { echo "frame_accurate: mpeg2enc is missing" >&2; exit 1; }
echo "Recording: $recording ($(($(stat -c %s "$recording") / 1000000)) MB)"

out=$cache/frame_accurate
rm -rf "$out"
mkdir -p "$out"
"$bin/kelpo" -k "$recording" "$out/probe" "$out/probe.m2a" >/dev/null
python3 bench/key_cuts.py "$out/probe.key" $(for i in $(seq 0 4); do echo "$((30 + 110 * i)):$((50 + 110 * i))"; done) >"$out/gop.cut"
sed 's/$/ 14 13/' "$out/gop.cut" >"$out/frame.cut"

gop_cuts() { "$bin/kelpo" -b -c "$out/gop.cut" "$recording" "$out/run" "$out/run.m2a"; }
frame_cuts() { "$bin/kelpo" -b -c "$out/frame.cut" "$recording" "$out/run" "$out/run.m2a"; }
gs= fs= ds=
for _ in $(seq 5); do
    f=$(once frame_cuts)
    g=$(once gop_cuts)
    gs="$gs $g"
    fs="$fs $f"
    ds="$ds $(echo "$f $g" | awk '{ print $1 - $2 }')"
done
g_time=$(echo "$gs" | median)
f_time=$(echo "$fs" | median)
d_time=$(echo "$ds" | median)
# The encoder alone on one side's and on one GOP's worth of the pictures.
ffmpeg -nostdin -v error -y -i "$build/clips/ntsc.m2v" -frames:v 15 -pix_fmt yuv420p "$out/gop.y4m"
ffmpeg -nostdin -v error -y -i "$build/clips/ntsc.m2v" -frames:v 8 -pix_fmt yuv420p "$out/side.y4m"
encode() { mpeg2enc -q1 -f8 -g210 -G210 -o "$out/run.m2v" "$out/$1.y4m" 2>/dev/null; }
e_side=$(for _ in $(seq 5); do once encode side; done | median)
e_gop=$(for _ in $(seq 5); do once encode gop; done | median)
awk -v g="$g_time" -v f="$f_time" -v d="$d_time" -v es="$e_side" -v eg="$e_gop" 'BEGIN {
    printf "kelpo -b -c, 5 cuts on GOP boundaries:  %.3f s\n", g
    printf "kelpo -b -c, the same 5 cuts to the frame: %.3f s\n", f
    printf "added per frame-accurate cut:           %.3f s (goal: at most 1.5 s)\n", d / 5
    printf "mpeg2enc alone on 8 frames:             %.3f s (the floor per cut: the sides run side by side)\n", es
    printf "mpeg2enc alone on 15 frames:            %.3f s (both sides one after the other)\n", eg
}'
rm -rf "$out"
