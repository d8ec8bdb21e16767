#!/usr/bin/env bash
# Pictures of the desktop program's windows as a Linux desktop shows them:
# each window on an X server of its own (Xvfb on a free display) framed by
# a small window manager (openbox), saved by window_shots with its frame.
# Usage: scripts/window-shots.sh [BUILD_DIR] [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
output_dir=${2:-docs/windows}
source scripts/xserver.sh
xserver_start --manager
QT_QPA_PLATFORM=xcb "$build_dir/tests/window_shots" "$output_dir"
# Cutdesk with a key frame of the bundled sample recording on screen.
keys_dir=$(mktemp -d)
mkdir "$keys_dir/tivo"
"$build_dir/bin/kelpo" -k samples/sample.ty "$keys_dir/tivo/Sample-Demo" unused >/dev/null
QT_QPA_PLATFORM=xcb "$build_dir/tests/cutdesk_shots" "$keys_dir/tivo/Sample-Demo.key" "$output_dir"
rm -rf "$keys_dir"
