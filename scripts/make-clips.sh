#!/usr/bin/env bash
# Makes the short source clips the recording builder turns into test
# recordings, from ffmpeg's synthetic sources. Usage: scripts/make-clips.sh OUTDIR
# Idempotent: a clip that exists is left alone; each clip is written to a
# temporary name first, so an interrupted run leaves no half clip behind.
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
out=$1
mkdir -p "$out"
if ! command -v ffmpeg >/dev/null; then
    echo "make-clips: ffmpeg is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
fi

make_clip() {
    local name=$1
    shift
    if [ -s "$out/$name" ]; then
        return
    fi
    local temp="$out/.$name.$$.tmp"
    ffmpeg -nostdin -v error -y "$@" "$temp"
    mv -f "$temp" "$out/$name"
}

# Interlaced standard-definition video, GOPs of 15 with two B-pictures,
# 4.5 Mbit/s average. ffmpeg's mpeg2video writes a sequence header before
# every GOP; the first GOP is closed, the later ones open.
sd_video() {
    local name=$1 size=$2 rate=$3
    make_clip "$name" -f lavfi -i "testsrc2=size=$size:rate=$rate:duration=20" \
        -c:v mpeg2video -pix_fmt yuv420p -b:v 4500k -maxrate 6750k -bufsize 1835k \
        -g 15 -bf 2 -flags +ilme+ildct -top 1 -aspect 4:3 -f mpeg2video
}
sd_video ntsc.m2v 720x480 30000/1001
sd_video pal.m2v 720x576 25

make_clip hd.m2v -f lavfi -i "testsrc2=size=1280x720:rate=30000/1001:duration=6" \
    -c:v mpeg2video -pix_fmt yuv420p -b:v 8000k -maxrate 12000k -bufsize 9781k \
    -g 15 -bf 2 -aspect 16:9 -f mpeg2video

make_clip tone48.mp2 -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=20" \
    -ac 2 -c:a mp2 -b:a 192k -f mp2
make_clip tone32.mp2 -f lavfi -i "sine=frequency=1000:sample_rate=32000:duration=20" \
    -ac 2 -c:a mp2 -b:a 192k -f mp2
make_clip tone48.ac3 -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=20" \
    -af aformat=channel_layouts=5.1 -c:a ac3 -b:a 384k -f ac3
