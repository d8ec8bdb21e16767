#!/usr/bin/env bash
# What a processing job's progress messages cost: the same conversion
# through the desktop program's job thread (job_bench: every log text, dot
# and status line goes to a window thread that keeps them) against kelpo
# printing its progress to /dev/null, and against the same job whose window
# has ended (every message dropped at once: the job without its messages),
# on the generated ten-minute Series2 recording of bench/throughput.sh:
# - wall time of PAIRS alternated runs of each (default 21): the medians and
#   the median of the paired ratios (bench/paired.sh);
# - hyperfine, when installed: 40 runs of each, the minimum and the mean;
# - instructions of every thread (valgrind's callgrind, repeatable whatever
#   the load; when installed): the messages' own cost in the job's code,
#   without the kernel's share of waking the window's thread.
# Output goes to the page cache beside the recording.
# Usage: bench/job_progress.sh [BUILD_DIR]    (default: build; a full build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. bench/recording.sh
bench_recording job_progress "$build" kelpo job_bench tybuild
echo "Recording: $recording ($(($(stat -c %s "$recording") / 1000000)) MB)"

out=$cache/job_progress
rm -rf "$out"
mkdir -p "$out/in"
# The job names its outputs after its input: run.mpg, run.m2v ... in $out,
# which each timed run removes first.
ln -s "$(realpath "$recording")" "$out/in/run.ty"
. bench/paired.sh
export PAIRS=${PAIRS:-21}
job() { "$benches/job_bench" "$out/in/run.ty" "$out" "$@" 2>/dev/null; }
job_multiplex() { job multiplex; }
job_split() { job split; }
kelpo_multiplex() { "$bin/kelpo" -m "$recording" "$out/run" unused; }
kelpo_split() { "$bin/kelpo" "$recording" "$out/run" unused; }
"$benches/job_bench" "$out/in/run.ty" "$out" multiplex 2>&1 >/dev/null | sed 's/^/multiplex: /'

echo "Paired wall time, $PAIRS runs of each:"
printf '  %-10s %9s %9s %7s\n' "job" "job" "kelpo" "ratio"
for kind in multiplex split; do
    read -r a b r < <(pair "job_$kind" "kelpo_$kind" | paste -sd' ')
    printf '  %-10s %8.3fs %8.3fs %7.3f\n' "$kind" "$a" "$b" "$r"
done

if command -v hyperfine >/dev/null; then
    echo "hyperfine, 40 runs of each (minimum, mean):"
    hyperfine -N --warmup 3 --runs 40 --prepare "rm -f $out/run.mpg $out/run.m2v $out/run.m2a" \
        --export-json "$out/hyperfine.json" \
        "$benches/job_bench $out/in/run.ty $out multiplex" "$benches/job_bench $out/in/run.ty $out multiplex unheard" \
        "$bin/kelpo -m $out/in/run.ty $out/run unused" >/dev/null
    python3 - "$out/hyperfine.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
names = ["job, messages answered", "job, messages dropped", "kelpo -m"]
for name, r in zip(names, results):
    print("  %-24s min %.4f s  mean %.4f s  (user %.3f s, system %.3f s)" % (name, r["min"], r["mean"], r["user"], r["system"]))
kelpo = results[2]
print("  job / kelpo: min %.3f, mean %.3f" % (results[0]["min"] / kelpo["min"], results[0]["mean"] / kelpo["mean"]))
PY
fi

if command -v valgrind >/dev/null; then
    echo "Instructions (callgrind, every thread):"
    instructions() {
        rm -f "$out"/run* "$out/cg.out"
        valgrind --tool=callgrind --callgrind-out-file="$out/cg.out" "$@" >/dev/null 2>&1
        sed -n 's/^summary: //p' "$out/cg.out"
    }
    heard=$(instructions "$benches/job_bench" "$out/in/run.ty" "$out" multiplex)
    dropped=$(instructions "$benches/job_bench" "$out/in/run.ty" "$out" multiplex unheard)
    kelpo=$(instructions "$bin/kelpo" -m "$out/in/run.ty" "$out/run" unused)
    echo "  job $heard, job with its messages dropped $dropped, kelpo -m $kelpo" |
        sed 's/\([0-9]\)\([0-9]\{3\}\)\b/\1,\2/g; s/\([0-9]\)\([0-9]\{3\}\),/\1,\2,/g'
    awk -v h="$heard" -v d="$dropped" -v k="$kelpo" \
        'BEGIN { printf "  messages: %+.3f %% of the job; job against kelpo: %+.3f %%\n", (h - d) * 100 / d, (h - k) * 100 / k }'
fi
rm -rf "$out"
