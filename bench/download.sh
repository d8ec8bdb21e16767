#!/usr/bin/env bash
# Downloads from recsim on loopback: vexlin-net's raw download (.ty file)
# against cat of the same file into the same directory, and its live
# download in Kelpo mode (.m2v and .m2a) against kelpo on the same file, on
# the generated ten-minute Series2 recording of bench/throughput.sh. Each
# figure is the median of 11 alternated runs. Every vexlin-net run pays a
# fixed cost beside the transfer: starting and fetching the list first; it is
# measured on a 12-chunk recording served beside the big one and taken off to
# give the transfer rate, and beside it the same against a second recsim that
# takes a command as ended only after 150 ms of quiet (--command-gap 150: a
# server that cannot see the end of a command, which carries no line end).
# Output goes to the page cache beside the recording.
# Usage: bench/download.sh [BUILD_DIR]    (default: build; a full build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. bench/recording.sh
bench_recording download "$build" kelpo tybuild recsim vexlin-net chunkslice
size=$(stat -c %s "$recording")
echo "Recording: $recording ($((size / 1000000)) MB)"

served=$cache/download-served
out=$cache/download-out
rm -rf "$served" "$out"
mkdir -p "$served" "$out"
ln "$recording" "$served/Big-Run.ty" 2>/dev/null || cp "$recording" "$served/Big-Run.ty"
"$bin/chunkslice" "$recording" "$served/Small-Run.ty" 0 12 >/dev/null
small=$cache/download-small.ty
cp "$served/Small-Run.ty" "$small"

log=$cache/download-recsim.log
gap_log=$cache/download-recsim-gap.log
serve_recordings "$served" "$gap_log" --command-gap 150
gap_pid=$recsim_pid
gap_host=$host
serve_recordings "$served" "$log"
trap 'kill $recsim_pid $gap_pid 2>/dev/null; rm -rf "$served" "$out" "$small" "$log" "$gap_log"' EXIT
number_of() { "$bin/vexlin-net" "$host" list 2>/dev/null | awk -v t="$1" '$2 == t { print $1 }'; }
big_n=$(number_of Big)
small_n=$(number_of Small)

. bench/paired.sh
# Unlike `once`, every file in "$out" goes before a run (downloads take the
# recording's own name), and the client's messages are dropped.
once_clean() { rm -f "$out"/*; once "$@" 2>/dev/null; }

cat_big() { cat "$recording" >"$out/copy.ty"; }
raw_big() { "$bin/vexlin-net" "$host" get "$big_n" -o "$out"; }
raw_small() { "$bin/vexlin-net" "$host" get "$small_n" -o "$out"; }
raw_small_gap() { "$bin/vexlin-net" "$gap_host" get "$small_n" -o "$out"; }
kelpo_big() { "$bin/kelpo" "$recording" "$out/run" "$out/run.m2a"; }
kelpo_small() { "$bin/kelpo" "$small" "$out/run" "$out/run.m2a"; }
live_big() { "$bin/vexlin-net" "$host" get "$big_n" -o "$out" --live kelpo; }
live_small() { "$bin/vexlin-net" "$host" get "$small_n" -o "$out" --live kelpo; }

# Each run of the big download is checked once: the whole recording arrived.
raw_big >/dev/null 2>&1
cmp -s "$recording" "$out/Big-Run.ty" || { echo "download.sh: the raw download differs from the recording" >&2; exit 1; }
live_big >/dev/null 2>&1
kelpo_big >/dev/null 2>&1
cmp -s "$out/run.m2v" "$out/Big-Run.m2v" && cmp -s "$out/run.m2a" "$out/Big-Run.m2a" ||
    { echo "download.sh: the live download differs from kelpo's output" >&2; exit 1; }

names="cat_big raw_big raw_small raw_small_gap kelpo_big kelpo_small live_big live_small"
declare -A times
for _ in $(seq 11); do
    for name in $names; do
        times[$name]="${times[$name]:-} $(once_clean $name)"
    done
done
declare -A m
for name in $names; do
    m[$name]=$(echo "${times[$name]}" | median)
done
awk -v size="$size" -v cat="${m[cat_big]}" -v raw="${m[raw_big]}" -v raws="${m[raw_small]}" -v rawg="${m[raw_small_gap]}" \
    -v kelpo="${m[kelpo_big]}" -v kelpos="${m[kelpo_small]}" -v live="${m[live_big]}" -v lives="${m[live_small]}" 'BEGIN {
    mb = size / 1000000
    printf "cat into the download directory:  %.3f s  %6.0f MB/s\n", cat, mb / cat
    printf "vexlin-net get (raw), whole run:  %.3f s  %6.0f MB/s\n", raw, mb / raw
    printf "  fixed cost (12-chunk recording): %.3f s (with recsim --command-gap 150: %.3f s)\n", raws, rawg
    printf "  transfer:                        %.3f s  %6.0f MB/s (goal: at least 500 MB/s)\n", raw - raws, mb / (raw - raws)
    printf "raw transfer / cat:                %.2f (goal: at most 1.30)\n", (raw - raws) / cat
    printf "kelpo on the file:                 %.3f s  %6.0f MB/s (12-chunk file: %.3f s)\n", kelpo, mb / kelpo, kelpos
    printf "vexlin-net get --live kelpo:       %.3f s  %6.0f MB/s\n", live, mb / live
    printf "  fixed cost (12-chunk recording): %.3f s\n", lives
    printf "  transfer:                        %.3f s  %6.0f MB/s\n", live - lives, mb / (live - lives)
    printf "live / kelpo rate:                 %.2f (goal: at least 0.80; whole runs: %.2f)\n",
        (kelpo - kelpos) / (live - lives), kelpo / live
}'
