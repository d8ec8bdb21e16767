#!/usr/bin/env bash
# What the key file and cutting cost: kelpo -k (the key file writer) against
# kelpo -n (parse only, nothing handed on) and kelpo -b -c with ten cuts
# against kelpo -b, on the generated ten-minute Series2 recording of
# bench/throughput.sh, each figure the best of five runs, the two runs of a
# pair alternated. Output goes to the page cache beside the recording.
# Usage: bench/keys_cuts.sh [BUILD_DIR]    (default: build; a full build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bin=$build/bin
for program in kelpo tybuild; do
    if [ ! -x "$bin/$program" ]; then
        echo "keys_cuts: $bin/$program is missing; build first (scripts/build.sh $build)" >&2
        exit 1
    fi
done

cache=$build/bench-cache
recording=$cache/series2-10min.ty
mkdir -p "$cache"
if [ ! -s "$recording" ]; then
    echo "Making $recording ..."
    "$bin/tybuild" --layout series2 --video "$build/clips/ntsc.m2v" --audio "$build/clips/tone48.mp2" \
        --repeat 30 --out "$recording.tmp" >/dev/null
    mv -f "$recording.tmp" "$recording"
fi
echo "Recording: $recording ($(($(stat -c %s "$recording") / 1000000)) MB)"
cat "$recording" >/dev/null

# (kelpo -k adds ".key" to the name it is given.)
# Ten cuts of 20 s, one a minute, each starting on an I-frame: the key file
# gives the I-frames' stamps, as it gives them to the editor.
out=$cache/keys_cuts
rm -rf "$out"
mkdir -p "$out"
"$bin/kelpo" -k "$recording" "$out/probe" "$out/probe.m2a" >/dev/null
cuts=$out/ten.cut
python3 - "$out/probe.key" "$cuts" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"KFIDX006", "no key file"
stamps, at = [], 8
while at + 32 <= len(data):
    pts, length = struct.unpack_from("<II", data, at + 4)
    at += 32 + length
    if pts >= 0xFFFFFFFD:  # the bad-chunk, path and kind records at the end
        break
    stamps.append(pts)
def text(pts):
    ms = pts // 90
    return "%02d:%02d:%02d.%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)
first = stamps[0]
def key_at(seconds):
    return min(stamps, key=lambda s: abs(s - first - seconds * 90000))
with open(sys.argv[2], "w") as f:
    for i in range(10):
        f.write("%s %s\n" % (text(key_at(30 + 55 * i)), text(key_at(50 + 55 * i))))
PY

best() { # command... -> best wall seconds of 5 runs, the output removed before each
    local best_time=
    for _ in 1 2 3 4 5; do
        rm -f "$out"/run*
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        best_time=$(echo "$start $end ${best_time:-999999}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
    done
    echo "$best_time"
}
pair() { # command-a command-b -> the better of two alternated rounds of best() for each
    local a= b=
    for _ in 1 2; do
        a="$a $(best "$1")"
        b="$b $(best "$2")"
    done
    echo "$a" | tr ' ' '\n' | sed '/^$/d' | sort -g | head -1
    echo "$b" | tr ' ' '\n' | sed '/^$/d' | sort -g | head -1
}
kelpo_n() { "$bin/kelpo" -n "$recording" "$out/run" "$out/run.m2a"; }
kelpo_k() { "$bin/kelpo" -k "$recording" "$out/run" "$out/run.m2a"; }
kelpo_b() { "$bin/kelpo" -b "$recording" "$out/run" "$out/run.m2a"; }
kelpo_bc() { "$bin/kelpo" -b -c "$cuts" "$recording" "$out/run" "$out/run.m2a"; }
read -r n_time k_time < <(pair kelpo_n kelpo_k | paste -sd' ')
read -r b_time bc_time < <(pair kelpo_b kelpo_bc | paste -sd' ')
"$bin/kelpo" -k "$recording" "$out/run" "$out/run.m2a" >/dev/null
records=$(python3 - "$out/run.key" <<'PY'
import struct, sys
data, at, count = open(sys.argv[1], "rb").read(), 8, 0
while at + 32 <= len(data):
    pts, length = struct.unpack_from("<II", data, at + 4)
    at += 32 + length
    count += pts < 0xFFFFFFFD
print(count)
PY
)
rm -rf "$out"
awk -v n="$n_time" -v k="$k_time" -v b="$b_time" -v c="$bc_time" -v r="$records" 'BEGIN {
    printf "kelpo -n:            %.3f s\n", n
    printf "kelpo -k:            %.3f s (%d pictures indexed)\n", k, r
    printf "ratio -k / -n:       %.2f (goal: at most 1.20)\n", k / n
    printf "kelpo -b:            %.3f s\n", b
    printf "kelpo -b -c (10 cuts): %.3f s\n", c
    printf "ratio -b -c / -b:    %.2f (goal: at most 1.10)\n", c / b
}'
