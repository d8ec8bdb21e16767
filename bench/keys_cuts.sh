#!/usr/bin/env bash
# What the key file and cutting cost: kelpo -k (the key file writer) against
# kelpo -n (parse only, nothing handed on) and kelpo -b -c with ten cuts
# against kelpo -b, on the generated ten-minute Series2 recording of
# bench/throughput.sh: the median times of 11 alternated runs of each, and
# the median of the 11 paired ratios. Output goes to the page cache beside
# the recording.
# Usage: bench/keys_cuts.sh [BUILD_DIR]    (default: build; a full build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. bench/recording.sh
bench_recording keys_cuts "$build" kelpo tybuild
echo "Recording: $recording ($(($(stat -c %s "$recording") / 1000000)) MB)"

# (kelpo -k adds ".key" to the name it is given.)
# Ten cuts of 20 s, one a minute, each starting on an I-frame: the key file
# gives the I-frames' stamps, as it gives them to the editor.
out=$cache/keys_cuts
rm -rf "$out"
mkdir -p "$out"
"$bin/kelpo" -k "$recording" "$out/probe" "$out/probe.m2a" >/dev/null
cuts=$out/ten.cut
python3 bench/key_cuts.py "$out/probe.key" $(for i in $(seq 0 9); do echo "$((30 + 55 * i)):$((50 + 55 * i))"; done) >"$cuts"

. bench/paired.sh
kelpo_n() { "$bin/kelpo" -n "$recording" "$out/run" "$out/run.m2a"; }
kelpo_k() { "$bin/kelpo" -k "$recording" "$out/run" "$out/run.m2a"; }
kelpo_b() { "$bin/kelpo" -b "$recording" "$out/run" "$out/run.m2a"; }
kelpo_bc() { "$bin/kelpo" -b -c "$cuts" "$recording" "$out/run" "$out/run.m2a"; }
read -r k_time n_time k_ratio < <(pair kelpo_k kelpo_n | paste -sd' ')
read -r bc_time b_time bc_ratio < <(pair kelpo_bc kelpo_b | paste -sd' ')
# The key file holds every I-frame's bytes: what writing that many bytes
# costs by itself (a copy of the key file to a new file, as cp makes it).
"$bin/kelpo" -k "$recording" "$out/probe" "$out/probe.m2a" >/dev/null
copy_key() { cp "$out/probe.key" "$out/run.copy"; }
copy_time=$(for _ in $(seq 11); do once copy_key; done | median)
# cp may copy inside the kernel; the writer writes from its own memory, two
# writes a record (header, then the frame). What those writes cost by
# themselves: the key file read into memory first, then written to a new file
# the same way, timed from the file's creation to its close.
write_key() {
    python3 - "$out/probe.key" "$out/run.write" <<'PY'
import os, struct, sys, time
data = open(sys.argv[1], "rb").read()
pieces, at = [data[:8]], 8
while at + 32 <= len(data):
    length = struct.unpack_from("<I", data, at + 8)[0]
    pieces.append(data[at:at + 32])
    pieces.append(data[at + 32:at + 32 + length])
    at += 32 + length
pieces = [memoryview(p) for p in pieces if p]
try:
    os.unlink(sys.argv[2])
except FileNotFoundError:
    pass
start = time.perf_counter()
fd = os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
for piece in pieces:
    os.write(fd, piece)
os.close(fd)
print(time.perf_counter() - start)
PY
}
write_time=$(for _ in $(seq 11); do write_key; done | median)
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
key_mb=$(($(stat -c %s "$out/probe.key") / 1000000))
awk -v n="$n_time" -v k="$k_time" -v b="$b_time" -v c="$bc_time" -v r="$records" -v w="$copy_time" -v wr="$write_time" -v m="$key_mb" \
    -v kr="$k_ratio" -v cr="$bc_ratio" 'BEGIN {
    printf "kelpo -n:            %.3f s\n", n
    printf "kelpo -k:            %.3f s (%d pictures indexed, a %d MB key file)\n", k, r, m
    printf "cp of the key file:  %.3f s\n", w
    printf "key file written from memory: %.3f s\n", wr
    printf "ratio -k / -n:       %.2f (goal: at most 1.20; -n and the copy of the key file: %.2f; -n and its writes: %.2f)\n", kr, (n + w) / n, (n + wr) / n
    printf "kelpo -b:            %.3f s\n", b
    printf "kelpo -b -c (10 cuts): %.3f s\n", c
    printf "ratio -b -c / -b:    %.2f (goal: at most 1.10)\n", cr
}'
rm -rf "$out"
