#!/usr/bin/env bash
# Pictures of the desktop program's windows as a Linux desktop shows them:
# each window on an X server of its own (Xvfb on a free display) framed by
# a small window manager (openbox), saved by window_shots with its frame.
# Usage: scripts/window-shots.sh [BUILD_DIR] [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
output_dir=${2:-docs/windows}
work=$(mktemp -d)
server=""
manager=""
cleanup() {
    [ -n "$manager" ] && kill "$manager" 2>/dev/null || true
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
server=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
display=":$(head -n1 "$work/display")"
DISPLAY=$display openbox --sm-disable >/dev/null 2>&1 &
manager=$!
for _ in $(seq 100); do
    DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
DISPLAY=$display QT_QPA_PLATFORM=xcb "$build_dir/bin/window_shots" "$output_dir"
