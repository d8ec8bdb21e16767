# Sourced by the benchmark scripts: timing one run of a command and pairing
# two commands. `out` must name the directory whose run* files a run may
# leave; they are removed before each run.
once() { # command... -> wall seconds of one run, the run's output removed before it
    rm -f "$out"/run*
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ print $2 - $1 }'
}
median() { # numbers, one a line or blank-separated -> their median
    tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
pair() { # command-a command-b -> median seconds of a, of b, and the median of the ratios a/b of
         # 11 runs of each (PAIRS runs when set), alternated a b a b ..., so that a drift of the machine's speed
         # moves both sides of a ratio alike
    local a b ratios= as= bs=
    for _ in $(seq "${PAIRS:-11}"); do
        a=$(once "$1")
        b=$(once "$2")
        as="$as $a"
        bs="$bs $b"
        ratios="$ratios $(echo "$a $b" | awk '{ print $1 / $2 }')"
    done
    echo "$as" | median
    echo "$bs" | median
    echo "$ratios" | median
}
