#!/usr/bin/env bash
# Installs what is needed, builds Vexlin into build/ and converts the bundled
# sample recording (samples/sample.ty) into an MPEG-2 video and an MPEG audio
# elementary stream with kelpo.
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

echo
echo "The sample recording was converted into:"
for file in "$output_dir"/sample*; do
    echo "  $file ($(stat -c %s "$file") bytes)"
done
if command -v ffprobe >/dev/null; then
    echo
    for file in "$output_dir"/sample*; do
        printf '%s: ' "$(basename "$file")"
        ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels \
            -of compact=p=0:nk=0 "$file" | head -1
    done
fi
