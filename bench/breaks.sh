#!/usr/bin/env bash
# The break finder on the generated break test set: recall, precision and the
# ends' distance from the truth on the whole set (352x240 / 352x288), then
# speed and peak memory on full-size recordings (720x480 and 720x576), each
# run pinned to one processor, beside kelpo -n (the demultiplexer alone) on
# the same file and the limit (100 times real time, 64 MiB).
# Usage: [TYBUILD=PATH] bench/breaks.sh [BUILD_DIR] (scratch in $TMPDIR, removed at the end)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bin=$build/bin
# TYBUILD= names another recording builder (with --break-set).
tybuild=${TYBUILD:-$bin/tybuild}
[ -x "$tybuild" ] || tybuild=$(find "$build" -name tybuild -type f -perm -u+x | head -1)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vexlin-breaks-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cpu=$(( $(nproc) - 1 ))

echo "## Recall and precision on the set"
"$tybuild" --break-set "$scratch/set" > /dev/null
pairs=()
for recording in "$scratch"/set/*.ty "$scratch"/set/*.tmf; do
    [ -e "$recording" ] || continue
    base=${recording%.*}
    "$bin/vexlin-breaks" "$recording" -o "$base.cut" > /dev/null
    pairs+=("$base.truth.json" "$base.cut")
done
python3 bench/breaks_score.py "${pairs[@]}"
rm -rf "$scratch/set"

# Best of three: wall seconds, user seconds, peak KiB.
best_of_three() {
    local best="" line
    for _ in 1 2 3; do
        rm -f "$scratch/run.cut"
        /usr/bin/time -o "$scratch/time" -f "%e %U %M" taskset -c "$cpu" "$@" > /dev/null 2>&1 || true
        line=$(tail -1 "$scratch/time")
        if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
            best=$line
        fi
    done
    echo "$best"
}

echo
echo "## Speed and memory, full size, one processor"
echo "| recording | length | vexlin-breaks | x real time | peak | kelpo -n (same file) | found |"
echo "|---|---|---|---|---|---|---|"
for number in 16 19 4; do
    "$tybuild" --break-set "$scratch/full" --full-size --only "$number" > /dev/null
    for recording in "$scratch"/full/*.ty "$scratch"/full/*.tmf; do [ -e "$recording" ] && break; done
    base=${recording%.*}
    seconds=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['seconds'])" "$base.truth.json")
    cat "$recording" > /dev/null
    read -r wall user peak <<< "$(best_of_three "$bin/vexlin-breaks" "$recording" -o "$scratch/run.cut")"
    read -r kwall _ _ <<< "$(best_of_three "$bin/kelpo" -n "$recording" "$scratch/k" x)"
    "$bin/vexlin-breaks" "$recording" -o "$base.cut" > /dev/null
    found=$(python3 bench/breaks_score.py "$base.truth.json" "$base.cut" | tail -1 | sed 's/^total: //')
    awk -v n="$(basename "$base")" -v s="$seconds" -v w="$wall" -v u="$user" -v p="$peak" -v k="$kwall" -v f="$found" \
        'BEGIN { printf "| %s | %.0f s | %.2f s (user %.2f s) | %.0f (limit 100) | %.1f MiB (limit 64) | %.2f s | %s |\n",
                 n, s, w, u, s / w, p / 1024, k, f }'
    rm -rf "$scratch/full"
done
