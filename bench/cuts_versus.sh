#!/usr/bin/env bash
# The cutting runs of this build against another build's kelpo (a build of an
# earlier commit), paired: kelpo -b -c with the ten cuts of bench/keys_cuts.sh,
# kelpo -k, and kelpo -b -c with the five frame-accurate cuts of
# bench/frame_accurate.sh, on the generated ten-minute Series2 recording: the
# median times of 11 alternated runs of each side and the median of the 11
# paired ratios (this build / the other).
# Usage: bench/cuts_versus.sh OTHER_BIN_DIR [BUILD_DIR]    (OTHER_BIN_DIR holds
# that build's kelpo and FRAMEDEC.so; default BUILD_DIR: build, a full build)
set -euo pipefail
cd "$(dirname "$0")/.."
other=${1:?usage: bench/cuts_versus.sh OTHER_BIN_DIR [BUILD_DIR]}
build=${2:-build}
. bench/recording.sh
. bench/paired.sh
bench_recording cuts_versus "$build" kelpo tybuild FRAMEDEC.so
[ -x "$other/kelpo" ] || { echo "cuts_versus: $other/kelpo is missing" >&2; exit 1; }
command -v mpeg2enc >/dev/null || { echo "cuts_versus: mpeg2enc is missing" >&2; exit 1; }
echo "Recording: $recording ($(($(stat -c %s "$recording") / 1000000)) MB)"

out=$cache/cuts_versus
rm -rf "$out"
mkdir -p "$out"
"$bin/kelpo" -k "$recording" "$out/probe" "$out/probe.m2a" >/dev/null
python3 bench/key_cuts.py "$out/probe.key" $(for i in $(seq 0 9); do echo "$((30 + 55 * i)):$((50 + 55 * i))"; done) >"$out/ten.cut"
python3 bench/key_cuts.py "$out/probe.key" $(for i in $(seq 0 4); do echo "$((30 + 110 * i)):$((50 + 110 * i))"; done) |
    sed 's/$/ 7 7/' >"$out/frame.cut"

this_bc() { "$bin/kelpo" -b -c "$out/ten.cut" "$recording" "$out/run" "$out/run.m2a"; }
other_bc() { "$other/kelpo" -b -c "$out/ten.cut" "$recording" "$out/run" "$out/run.m2a"; }
this_k() { "$bin/kelpo" -k "$recording" "$out/run" "$out/run.m2a"; }
other_k() { "$other/kelpo" -k "$recording" "$out/run" "$out/run.m2a"; }
this_fa() { "$bin/kelpo" -b -c "$out/frame.cut" "$recording" "$out/run" "$out/run.m2a"; }
other_fa() { "$other/kelpo" -b -c "$out/frame.cut" "$recording" "$out/run" "$out/run.m2a"; }
printf '%-40s %10s %10s %8s\n' figure this other ratio
for name in bc k fa; do
    case $name in
    bc) label="kelpo -b -c, ten cuts" ;;
    k) label="kelpo -k" ;;
    fa) label="kelpo -b -c, five frame-accurate cuts" ;;
    esac
    read -r a b ratio < <(pair "this_$name" "other_$name" | paste -sd' ')
    printf '%-40s %9.3fs %9.3fs %8.3f\n' "$label" "$a" "$b" "$ratio"
done
