#!/usr/bin/env bash
# Remakes samples/sample.ty, the small Series2 recording (Layer II audio) of
# the README's demo, with the recording builder of a build tree.
# Usage: scripts/make-sample.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
if [ ! -x "$build_dir/tests/tybuild" ] || [ ! -s "$build_dir/clips/ntsc.m2v" ]; then
    scripts/build.sh "$build_dir"
fi
mkdir -p samples
"$build_dir/tests/tybuild" --layout series2 --seconds 10 \
    --video "$build_dir/clips/ntsc.m2v" --audio "$build_dir/clips/tone48.mp2" \
    --out samples/sample.ty --summary
