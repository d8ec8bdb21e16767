#!/usr/bin/env bash
# Peak memory of every kelpo mode on a two-hour recording: the generated
# ten-minute Series2 recording of bench/throughput.sh repeated 12 times
# (bench/repeat_recording: chunk sequence values continued, stamps shifted),
# each run's maximum resident set from /usr/bin/time -v against the 32 MiB
# limit. The long recording (4.2 GB) and each run's output are removed
# after use. HOURS_REPEAT sets the number of ten-minute passes.
# Usage: bench/peak_memory.sh [BUILD_DIR]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. bench/recording.sh
bench_recording peak_memory "$build" kelpo tybuild repeat_recording
[ -x /usr/bin/time ] || { echo "peak_memory: /usr/bin/time is missing" >&2; exit 1; }
long=$cache/long.ty
out=$cache/peak
rm -rf "$out"
mkdir -p "$out"
trap 'rm -rf "$out" "$long"' EXIT
"$benches/repeat_recording" "$recording" "$long" "${HOURS_REPEAT:-12}"
echo "Recording: $long ($(($(stat -c %s "$long") / 1000000)) MB)"
peak() { # mode-options... -> "peak MiB" of one run on the long recording
    rm -f "$out"/*
    /usr/bin/time -v "$bin/kelpo" "$@" "$long" "$out/run" "$out/run.m2a" 2>&1 >/dev/null |
        awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }'
}
echo "mode | peak resident | limit"
for mode in "ES:" "-b:-b" "-m:-m" "-d:-m -d" "-n:-n" "-k:-k" "-w:-m -w"; do
    name=${mode%%:*}
    # shellcheck disable=SC2086
    printf 'kelpo %-3s | %6s MiB | 32 MiB\n' "$name" "$(peak ${mode#*:})"
done
# VOB input: the long recording's VOB, written once, read by kelpo -b.
"$bin/kelpo" -b "$long" "$cache/long-input" "$cache/long-input.m2a" >/dev/null
trap 'rm -rf "$out" "$long" "$cache/long-input".*' EXIT
rm -f "$long"
printf 'kelpo -b on the VOB | %6s MiB | 32 MiB\n' "$(long=$cache/long-input.vob; peak -b)"
