#!/usr/bin/env bash
# Installs what is needed, builds Vexlin into build/ and converts the bundled
# sample recording (samples/sample.ty) into an MPEG-2 video and an MPEG audio
# elementary stream, and into a DVD VOB (with its chapter file), with kelpo.
# Usage: scripts/demo.sh [OUTPUT_DIR]   (default: demo-output)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build

# Every run gets a directory of its own, so that nothing earlier is touched.
output_root=${1:-demo-output}
output_dir="$output_root/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$output_dir"

build/bin/kelpo samples/sample.ty "$output_dir/sample" "$output_dir/sample.m2a"
build/bin/kelpo -b samples/sample.ty "$output_dir/sample" "$output_dir/sample.m2a"

echo
echo "The sample recording was converted into:"
for file in "$output_dir"/sample*; do
    echo "  $file ($(stat -c %s "$file") bytes)"
done
if command -v ffprobe >/dev/null; then
    echo
    for file in "$output_dir"/sample.m2v "$output_dir"/sample.m2a "$output_dir"/sample.vob; do
        printf '%s: ' "$(basename "$file")"
        ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels \
            -of compact=p=0:nk=0 "$file" | grep -v '^codec_name=dvd_nav_packet' | paste -sd ' ' -
    done
fi

# The VOB is ready for DVD authoring; 576-line pictures are PAL, others NTSC.
format=NTSC
if command -v ffprobe >/dev/null && [ "$(ffprobe -v error -select_streams v -show_entries stream=height \
        -of csv=p=0 "$output_dir/sample.vob")" = 576 ]; then
    format=PAL
fi
echo
echo "To author a DVD file set (VIDEO_TS) from the VOB with dvdauthor:"
printf '  VIDEO_FORMAT=%s dvdauthor -o %q -t %q\n' "$format" "$output_dir/dvd" "$output_dir/sample.vob"
printf '  VIDEO_FORMAT=%s dvdauthor -o %q -T\n' "$format" "$output_dir/dvd"
