#!/usr/bin/env bash
# One key press reaching a window's controller, beside a bare Qt widget in
# the same run: offscreen (a posted native key event), then on an X server
# of its own (Xvfb on a free display, the KeyPress sent through the server).
# Three alternated runs of each. Usage: bench/key_latency.sh [BUILD_DIR] [PRESSES]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
presses=${2:-500}
work=$(mktemp -d)
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
server=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
display=":$(head -n1 "$work/display")"
for run in 1 2 3; do
    echo "run $run"
    QT_QPA_PLATFORM=offscreen "$build_dir/bin/key_latency" "$presses" 2>/dev/null
    DISPLAY=$display QT_QPA_PLATFORM=xcb "$build_dir/bin/key_latency" "$presses" 2>/dev/null
done
