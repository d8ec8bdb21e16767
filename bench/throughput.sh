#!/usr/bin/env bash
# Whole-file throughput of the TyStream demultiplexer: parses a generated
# ten-minute Series2 recording (about 400 MB) from the page cache with
# noOutput set, and compares it with cat of the same file; then every
# kelpo writer beside the plain copy it stands for (see the last part).
# Usage: bench/throughput.sh [BUILD_DIR]     (default: build; it must hold
# bench/parse_bench, tests/tybuild and the clips, i.e. a full build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. bench/recording.sh
bench_recording throughput "$build" parse_bench tybuild
bytes=$(stat -c %s "$recording")
echo "Recording: $recording ($((bytes / 1000000)) MB)"

# Warm the page cache, then time each reader a few times and keep the best.
cat "$recording" >/dev/null
cat "$recording" >/dev/null
best() { # prepare command... -> best wall seconds of 5 runs, `prepare` run untimed before each
    local prepare=$1 best_time=
    shift
    for _ in 1 2 3 4 5; do
        "$prepare"
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        best_time=$(echo "$start $end ${best_time:-999999}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
    done
    echo "$best_time"
}
cat_time=$(best : cat "$recording")
parse_time=$(best : "$benches/parse_bench" "$recording")
nodes_time=$(best : "$benches/parse_bench" "$recording" 1 nodes)
awk -v b="$bytes" -v c="$cat_time" -v p="$parse_time" -v n="$nodes_time" 'BEGIN {
    printf "cat:                 %8.0f MB/s (%.3f s)\n", b / c / 1e6, c
    printf "parse, noOutput:     %8.0f MB/s (%.3f s)\n", b / p / 1e6, p
    printf "parse, making nodes: %8.0f MB/s (%.3f s)\n", b / n / 1e6, n
    printf "ratio parse (noOutput) / cat: %.2f\n", c / p
}'

# Writing a DVD VOB: kelpo -b against FFmpeg's own TyStream reader and VOB
# muxer doing the same job (what a user would pick instead); the output goes
# to the page cache beside the recording. Peak memory from /usr/bin/time -v.
if [ ! -x "$bin/kelpo" ] || ! command -v ffmpeg >/dev/null || [ ! -x /usr/bin/time ]; then
    echo "throughput: kelpo, ffmpeg or /usr/bin/time missing; VOB comparison skipped" >&2
    exit 0
fi
out=$cache/vob
mkdir -p "$out"
kelpo_vob() { "$bin/kelpo" -b "$recording" "$out/kelpo" "$out/kelpo.m2a"; }
ffmpeg_vob() { ffmpeg -nostdin -v error -y -f ty -i "$recording" -c copy -f vob "$out/ffmpeg.vob"; }
clean_vob() { rm -f "$out"/*; sync; }
peak_mib() { # command... -> peak resident MiB of one run
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }'
}
kelpo_time=$(best clean_vob kelpo_vob)
ffmpeg_time=$(best clean_vob ffmpeg_vob)
clean_vob
kelpo_peak=$(peak_mib "$bin/kelpo" -b "$recording" "$out/kelpo" "$out/kelpo.m2a")
ffmpeg_peak=$(peak_mib ffmpeg -nostdin -v error -y -f ty -i "$recording" -c copy -f vob "$out/ffmpeg.vob")
rm -rf "$out"
awk -v b="$bytes" -v k="$kelpo_time" -v f="$ffmpeg_time" -v km="$kelpo_peak" -v fm="$ffmpeg_peak" 'BEGIN {
    printf "kelpo -b (VOB):      %8.0f MB/s (%.3f s, peak %s MiB)\n", b / k / 1e6, k, km
    printf "ffmpeg -f ty -f vob: %8.0f MB/s (%.3f s, peak %s MiB)\n", b / f / 1e6, f, fm
    printf "ratio kelpo -b / ffmpeg wall time: %.2f (goal: at most 0.50)\n", k / f
}'

# Every writer against the plain copy of the recording it stands for, each
# the median of 11 alternated runs (PAIRS to change) and the median of the
# paired ratios; output to the page cache beside the recording.
. bench/paired.sh
out=$cache/writers
rm -rf "$out"
mkdir -p "$out"
trap 'rm -rf "$out"' EXIT
# The key file and the VOB the -k and VOB-input rows start from, made once.
"$bin/kelpo" -k "$recording" "$out/key" "$out/key.m2a" >/dev/null
"$bin/kelpo" -b "$recording" "$out/input" "$out/input.m2a" >/dev/null
key=$out/key.key
vob=$out/input.vob
es_run() { "$bin/kelpo" "$recording" "$out/run" "$out/run.m2a"; }
b_run() { "$bin/kelpo" -b "$recording" "$out/run" "$out/run.m2a"; }
m_run() { "$bin/kelpo" -m "$recording" "$out/run" "$out/run.m2a"; }
n_run() { "$bin/kelpo" -n "$recording" "$out/run" "$out/run.m2a"; }
k_run() { "$bin/kelpo" -k "$recording" "$out/run" "$out/run.m2a"; }
vob_run() { "$bin/kelpo" -b "$vob" "$out/run" "$out/run.m2a"; }
cat_file() { cat "$recording" >"$out/run.cat"; }
cat_null() { cat "$recording" >/dev/null; }
n_and_cp() { n_run; cp "$key" "$out/run.cp"; }
row() { # name goal command peer-command peer-name
    local a b ratio
    read -r a b ratio < <(pair "$3" "$4" | paste -sd' ')
    printf '%-22s %.3f s | %-28s %.3f s | ratio %.2f (goal at most %s)\n' "$1" "$a" "$5" "$b" "$ratio" "$2"
}
echo "writer | peer | ratio writer / peer (median of ${PAIRS:-11} paired runs)"
row "kelpo ES (.m2v+.m2a)" 1.10 es_run cat_file "cat REC > file"
row "kelpo -b" 1.00 b_run cat_file "cat REC > file"
row "kelpo -m" "1.00 (as -b)" m_run cat_file "cat REC > file"
row "kelpo -n" 1.10 n_run cat_null "cat REC > /dev/null"
row "kelpo -k" 1.05 k_run n_and_cp "kelpo -n + cp of the key file"
row "kelpo -b on a VOB" 1.10 vob_run b_run "kelpo -b on the recording"
# The raw download row: bench/download.sh times the raw download from
# recsim on loopback and cat into the same directory in one run; its
# transfer-over-cat line is the row.
bench/download.sh "$build" | grep -E '^raw transfer / cat'
