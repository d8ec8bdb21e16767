#!/usr/bin/env bash
# Configures and builds Vexlin. Usage: scripts/build.sh [BUILD_DIR] [cmake options...]
# A Release build (optimised, NDEBUG) unless VEXLIN_BUILD_TYPE or a
# -DCMAKE_BUILD_TYPE option among the cmake options asks for another.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
shift || true
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${VEXLIN_BUILD_TYPE:-Release}" "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
