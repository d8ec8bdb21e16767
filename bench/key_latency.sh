#!/usr/bin/env bash
# One key press reaching a window's controller, beside a bare Qt widget in
# the same run: offscreen (a posted native key event), then on an X server
# of its own (Xvfb on a free display, the KeyPress sent through the server).
# Three alternated runs of each. Usage: bench/key_latency.sh [BUILD_DIR] [PRESSES]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
presses=${2:-300}
source scripts/xserver.sh
xserver_start
for run in 1 2 3; do
    echo "run $run"
    QT_QPA_PLATFORM=offscreen "$build_dir/bench/key_latency" "$presses" 2>/dev/null
    QT_QPA_PLATFORM=xcb "$build_dir/bench/key_latency" "$presses" 2>/dev/null
done
