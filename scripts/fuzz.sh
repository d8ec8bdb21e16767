#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# in fuzz-build/ and runs one of them for the given time.
# Usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#   e.g. scripts/fuzz.sh chunk_fuzz 300 -len_control=0
# The seed corpus is fuzz/corpus/TARGET; inputs the run finds interesting go
# to fuzz-build/corpus/TARGET, crashes and other findings to fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET SECONDS}
seconds=${2:?usage: scripts/fuzz.sh TARGET SECONDS}
shift 2
if [ ! -f "fuzz/${target}.cpp" ]; then
    echo "no fuzz target fuzz/${target}.cpp" >&2
    exit 1
fi

cmake -S . -B fuzz-build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVEXLIN_SANITIZE=ON -DVEXLIN_LIBFUZZER=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
# At most eight compile jobs: the machine is shared.
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake --build fuzz-build --target "$target" -j"$jobs"

mkdir -p "fuzz-build/corpus/$target" fuzz/findings
# A chunk target takes a whole chunk and a little more; a program stream
# target a few dozen packs, the frame decoder's a GOP.
max_len=4096
case "$target" in
    chunk*) max_len=131200 ;;
    vob*) max_len=65536 ;;
    framedec*) max_len=65536 ;; # a GOP of small pictures
esac
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "fuzz-build/tests/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix=fuzz/findings/ "$@" "fuzz-build/corpus/$target" "fuzz/corpus/$target"
