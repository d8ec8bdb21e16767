#!/usr/bin/env bash
# This build against another one (an earlier commit's), on the generated
# ten-minute Series2 recording of bench/throughput.sh: kelpo -b, kelpo -k and
# the downloads (vexlin-net get --live kelpo, and raw into a .ty file, from
# this build's recsim on loopback), each the median time of 11 alternated runs of the two builds and
# the median of the 11 paired ratios (this / other). Output goes to the page
# cache beside the recording.
# Usage: bench/against_build.sh OTHER_BUILD_DIR [BUILD_DIR]    (default: build; both full builds)
#        FIGURES="raw live" bench/against_build.sh ...          (some of: b k live raw)
set -euo pipefail
cd "$(dirname "$0")/.."
other=${1:?"usage: bench/against_build.sh OTHER_BUILD_DIR [BUILD_DIR]"}
build=${2:-build}
. bench/recording.sh
bench_recording against_build "$build" kelpo tybuild recsim vexlin-net
for program in kelpo vexlin-net; do
    [ -x "$other/bin/$program" ] || { echo "against_build: $other/bin/$program is missing" >&2; exit 1; }
done
echo "Recording: $recording ($(($(stat -c %s "$recording") / 1000000)) MB)"

out=$cache/against_build
served=$cache/against_build-served
rm -rf "$out" "$served"
mkdir -p "$out" "$served"
ln "$recording" "$served/Big-Run.ty" 2>/dev/null || cp "$recording" "$served/Big-Run.ty"
log=$cache/against_build-recsim.log
serve_recordings "$served" "$log"
trap 'kill $recsim_pid 2>/dev/null; rm -rf "$served" "$out" "$log"' EXIT

. bench/paired.sh
this_b() { "$bin/kelpo" -b "$recording" "$out/run" "$out/run.m2a"; }
other_b() { "$other/bin/kelpo" -b "$recording" "$out/run" "$out/run.m2a"; }
this_k() { "$bin/kelpo" -k "$recording" "$out/run" "$out/run.m2a"; }
other_k() { "$other/bin/kelpo" -k "$recording" "$out/run" "$out/run.m2a"; }
# The downloads name their files after the recording: all go before a run.
this_live() { rm -f "$out"/*; "$bin/vexlin-net" "$host" get 1 -o "$out" --live kelpo 2>/dev/null; }
other_live() { rm -f "$out"/*; "$other/bin/vexlin-net" "$host" get 1 -o "$out" --live kelpo 2>/dev/null; }
this_raw() { rm -f "$out"/*; "$bin/vexlin-net" "$host" get 1 -o "$out" 2>/dev/null; }
other_raw() { rm -f "$out"/*; "$other/bin/vexlin-net" "$host" get 1 -o "$out" 2>/dev/null; }

echo "figure | this build | other build | ratio this / other (median of 11 paired)"
for figure in ${FIGURES:-b k live raw}; do
    read -r this_time other_time ratio < <(pair "this_$figure" "other_$figure" | paste -sd' ')
    case $figure in
    b) name="kelpo -b" ;;
    k) name="kelpo -k" ;;
    live) name="vexlin-net get --live kelpo" ;;
    raw) name="vexlin-net get (raw)" ;;
    esac
    printf '%s | %.3f s | %.3f s | %.3f\n' "$name" "$this_time" "$other_time" "$ratio"
done
