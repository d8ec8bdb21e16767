# Sourced by the benchmark scripts: checks that the build holds the programs
# they name and makes (once) the generated ten-minute Series2 recording they
# time, in the page cache. Sets `bin` (the programs a user runs), `tests`
# (the test helpers: tybuild), `benches` (the benchmark programs), `cache`
# and `recording`. (The timing helpers
# are in bench/paired.sh.)
# Usage: bench_recording SCRIPT_NAME BUILD_DIR PROGRAM...
bench_recording() {
    local name=$1 build=$2 program
    shift 2
    bin=$build/bin
    tests=$build/tests
    benches=$build/bench
    for program in "$@"; do
        if [ ! -x "$bin/$program" ] && [ ! -x "$tests/$program" ] && [ ! -x "$benches/$program" ]; then
            echo "$name: $program is missing from $bin, $tests and $benches; build first (scripts/build.sh $build)" >&2
            exit 1
        fi
    done
    cache=$build/bench-cache
    recording=$cache/series2-10min.ty
    mkdir -p "$cache"
    if [ ! -s "$recording" ]; then
        echo "Making $recording ..."
        "$tests/tybuild" --layout series2 --video "$build/clips/ntsc.m2v" --audio "$build/clips/tone48.mp2" \
            --repeat 30 --out "$recording.tmp" >/dev/null
        mv -f "$recording.tmp" "$recording"
    fi
    cat "$recording" >/dev/null
}

# Serves a directory with recsim on a free loopback port (its messages into
# LOG); sets `recsim_pid` and `host` (127.0.0.1:PORT). The caller stops it.
# Usage: serve_recordings DIRECTORY LOG [RECSIM_OPTION...]
serve_recordings() {
    "$bin/recsim" --port 0 "${@:3}" "$1" >"$2" 2>&1 &
    recsim_pid=$!
    for _ in $(seq 50); do
        grep -q "listening" "$2" && break
        sleep 0.1
    done
    host=127.0.0.1:$(sed -n 's/^recsim listening on .* port \([0-9]*\)$/\1/p' "$2")
}
