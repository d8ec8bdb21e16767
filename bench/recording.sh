# Sourced by the benchmark scripts: checks that the build holds the programs
# they name and makes (once) the generated ten-minute Series2 recording they
# time, in the page cache. Sets `bin`, `cache` and `recording`. (The timing
# helpers are in bench/paired.sh.)
# Usage: bench_recording SCRIPT_NAME BUILD_DIR PROGRAM...
bench_recording() {
    local name=$1 build=$2 program
    shift 2
    bin=$build/bin
    for program in "$@"; do
        if [ ! -x "$bin/$program" ]; then
            echo "$name: $bin/$program is missing; build first (scripts/build.sh $build)" >&2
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
    cat "$recording" >/dev/null
}

