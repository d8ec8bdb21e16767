#!/usr/bin/env bash
# Damage campaign: builds a 60-second recording of every layout (Layer II,
# and AC-3 where the recorder carries it), damages it in each of the ways
# listed in DAMAGE_KINDS below, and runs kelpo of the sanitizer build on it in
# every mode, each run under a time limit. Prints one Markdown table, a row
# per kind of damage: runs, crashes (killed by a signal, or a sanitizer
# report), hangs (over the time limit), the longest run, the largest peak
# memory, and the video and audio frames kept (ffprobe -count_frames on the
# outputs) relative to the undamaged run of the same recording and mode,
# median and lowest, beside the floor the kind must keep; and the time line:
# how far the time stamps of the outputs (ffprobe's packet stamps of a
# program stream, the frame records of a key file) reach past the undamaged
# run's, and how many chapter files end ("STOP: ") more than a frame away
# from the undamaged run's. Run on demand; it is no test.
#
# Usage: bench/damage_campaign.sh [--reduced] [--readme] [--table] [BUILD_DIR]
#   BUILD_DIR  a sanitizer build (default build-asan: scripts/build.sh
#              build-asan -DVEXLIN_SANITIZE=ON) holding bin/kelpo,
#              tests/tybuild, bench/flip_bytes and the clips
#   --reduced  two layouts, one seed and a few kinds of damage, to see that
#              it works
#   --readme   also put the table into bench/README.md, under its heading
#   --table    run nothing: the table of the last campaign's results (after
#              runs made again by hand were put into its results file)
# The environment may narrow the campaign: LAYOUTS="series2 hd",
# KINDS="clean duplicate flip-1e-5", MODES="es vob"; TIME_LIMIT (seconds,
# default 10), SEEDS (the byte damage: one damaged recording per seed,
# default "1 2 3 4 5") and JOBS (parallel runs, default half the processors)
# set the limit, the byte damage and the load; KELPO runs another kelpo
# (an older build's, with its FRAMEDEC.so beside it) on the same recordings.
#
# The floor: a damage confined to k chunks of the N of a recording, at p
# places, must keep at least (N - k) / N of the undamaged run's frames less
# one GOP (15 frames, or its length of audio) per place. Byte flips spread
# over the whole file have no such floor; at a rate of 1e-4 the audio kept
# must be at least 95 % in the median and 70 % at worst.
set -euo pipefail
cd "$(dirname "$0")/.."

# Kinds of damage: name | damaged chunks k | places p | tybuild options |
# post-processing of the built file | modes beyond the standard ones.
# Post-processing: "flip RATE" (each byte changed with that probability,
# bench/flip_bytes.cpp, one recording per seed), "gop CHUNK" (noise over the
# middle of chunk CHUNK, where the frame-accurate cut's GOP lies), "vob
# PACKS" (the recording made a VOB by kelpo -b, then the start codes of the
# pack headers of the packs listed damaged; 0 is the first). Chunk numbers
# lie well inside every 60-second recording (270 chunks for standard
# definition, 480 for HD); video frame numbers in decode order (1500 to 1800
# in a recording). A new kind is one more line here; k "-" means no floor.
DAMAGE_KINDS=(
    "clean|0|0||"
    "duplicate|2|2|--duplicate 40 --duplicate 120 --duplicate-gap 1|"
    "move-ahead|2|2|--out-of-order 50 --out-of-order 140 --out-of-order-shift 2|"
    "move-back|1|1|--out-of-order 200 --out-of-order-shift -190|"
    "zero-count|2|1|--zero-count 60 --zero-count 61|"
    "oversize|2|2|--oversize 70 --oversize 170|"
    "noise|2|2|--noise 5 --noise 100|"
    "record-size|1|1|--resize-record 60:2:0|"
    "chunks-start|0|1|--chunks-start|"
    "audio-hole|4|1|--audio-hole 600:25|" # 25 frames, 0.6-0.8 s: the audio of four chunks
    "pts-reset|0|1|--pts-reset 2700000:1800000|"
    "pes-pts-early|1|1|--shift-audio-pts 500:1800000|"
    "pes-pts-late|1|1|--shift-audio-pts 1500:-1800000|"
    "clock-wrap|0|1|--start-pts 8589000000|"
    "truncate|1|1|--truncate 70000|"
    "video-pts-ahead|1|1|--shift-video-pts 667:-324000000|" # one stamp an hour ahead
    "video-pts-back|1|1|--shift-video-pts 667:54000000|"   # ten minutes back
    "video-pts-first|1|1|--shift-video-pts 0:-1944000000|" # the first stamp six hours ahead
    # 11 s before 2^32, one stamp 8 s in put 30 s on (past 2^32); 11 s before
    # 2^33, one stamp 22 s in put 40 s back (back across 2^33).
    "video-pts-wrap32|1|1|--start-pts 4293967296 --shift-video-pts 240:-2700000|"
    "video-pts-wrap33|1|1|--start-pts 8588934592 --shift-video-pts 667:3600000|"
    "sequence-first|1|1|--sequence 0:9000000|"
    "sequence-early|2|2|--sequence 1:9000000 --sequence 3:5|"
    "audio-pts-wild|1|1|--shift-audio-pts 500:-1944000000||es-a vob-a" # six hours ahead, with -a
    "gop-cut|1|1||gop 90|vob-cut mpg-cut" # the GOP at the frame-accurate cut's start
    # The picture size in the sequence header of the I-frame at the cut's start
    # made noise: a GOP the frame decoder cannot decode, cut on its boundary.
    "gop-undecodable|1|1|--garble-video CUT_IFRAME:4:4||vob-cut mpg-cut"
    "ps-first-pack|1|1||vob 0|"
    "ps-packs|8|8||vob 300 600 900 1200 1500 1800 2100 2400|"
    "flip-1e-6|-|-||flip 0.000001|"
    "flip-1e-5|-|-||flip 0.00001|"
    "flip-1e-4|-|-||flip 0.0001|"
)
# Modes: name | kelpo options.
MODES_TABLE=(
    "es|"
    "mpg|-m"
    "svcd|-m -d"
    "vob|-b"
    "new-mpg|-w -m"
    "new-vob|-w -b"
    "keys|-k"
)
# Modes a kind asks for by name (and the undamaged runs they are measured
# against); CUT stands for the recording's cut file: a frame-accurate cut
# from 20 to 30 s, each end 7 frames into its GOP.
EXTRA_MODES=(
    "es-a|-a"
    "vob-a|-b -a"
    "vob-cut|-b -c CUT"
    "mpg-cut|-m -c CUT"
)
# Layouts with the audio codings their recorders carry.
RECORDINGS=(
    "standalone layer2" "standalone-uk layer2"
    "dtivo layer2" "dtivo ac3"
    "series2 layer2" "series2 ac3"
    "hd layer2" "hd ac3"
)
GOP_FRAMES=15

reduced=0
readme=0
table_only=0
build=build-asan
for arg in "$@"; do
    case "$arg" in
        --reduced) reduced=1 ;;
        --readme) readme=1 ;;
        --table) table_only=1 ;;
        -*) echo "damage_campaign: unknown option $arg" >&2; exit 2 ;;
        *) build=$arg ;;
    esac
done
if [ "$reduced" = 1 ]; then
    : "${LAYOUTS:=dtivo series2}"
    : "${KINDS:=clean duplicate move-back video-pts-ahead video-pts-wrap32 sequence-first audio-pts-wild gop-cut gop-undecodable ps-first-pack flip-1e-4}"
fi
time_limit=${TIME_LIMIT:-10}
seeds=${SEEDS:-1 2 3 4 5}
[ "$reduced" = 1 ] && seeds=${SEEDS:-1}
jobs=${JOBS:-$(( ($(nproc) + 1) / 2 ))}
bin=$build/bin
tests=$build/tests
benches=$build/bench
kelpo=${KELPO:-$bin/kelpo}
for program in "$bin/kelpo" "$tests/tybuild" "$benches/flip_bytes"; do
    if [ ! -x "$program" ]; then
        echo "damage_campaign: $program is missing; build first (scripts/build.sh $build -DVEXLIN_SANITIZE=ON)" >&2
        exit 1
    fi
done
[ -x "$kelpo" ] || { echo "damage_campaign: $kelpo is missing" >&2; exit 1; }
for tool in ffprobe timeout /usr/bin/time xargs python3; do
    command -v "$tool" >/dev/null || { echo "damage_campaign: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
if [ -n "${KINDS:-}" ] && [[ " $KINDS " != *" clean "* ]]; then
    echo "damage_campaign: the kinds must include clean, the measure of the others" >&2
    exit 2
fi

wanted() { # word list -> true when the list is empty or holds the word
    [ -z "$2" ] || [[ " $2 " == *" $1 "* ]]
}

work=$build/damage-campaign
results=$work/results.tsv
if [ "$table_only" = 0 ]; then
rm -rf "$work/runs"
mkdir -p "$work/recordings" "$work/runs"
: >"$results"

# The frame-accurate cut file of a layout: 20 to 30 s, on the I-frames the
# undamaged recording's key file gives, each end 7 frames into its GOP.
cut_file() { # clean-recording cut
    local clean=$1 cut=$2
    [ -s "$cut" ] && return 0
    "$bin/kelpo" -k "$clean" "$cut.probe" "$cut.probe.m2a" >/dev/null
    python3 bench/key_cuts.py "$cut.probe.key" 20:30 | sed 's/$/ 7 7/' >"$cut.tmp"
    rm -f "$cut.probe".*
    mv -f "$cut.tmp" "$cut"
}

# Builds the damaged recording FILE of a layout when it is not there yet.
build_recording() { # layout coding options post file [seed]
    local layout=$1 coding=$2 options=$3 post=$4 file=$5 seed=${6:-1}
    [ -s "$file" ] && return 0
    local video=$build/clips/ntsc.m2v repeat=3 audio=$build/clips/tone48.mp2
    case "$layout" in
        standalone-uk) video=$build/clips/pal.m2v ;;
        hd) video=$build/clips/hd.m2v; repeat=10 ;; # a 6-second clip
    esac
    [ "$coding" = ac3 ] && audio=$build/clips/tone48.ac3
    # The cut starts 20 s after the first I-frame, on a GOP's first frame in
    # decode order: frame 500 at 25 Hz, 600 at 29.97 Hz.
    local cut_iframe=600
    [ "$layout" = standalone-uk ] && cut_iframe=500
    options=${options//CUT_IFRAME/$cut_iframe}
    # shellcheck disable=SC2086 # the options are words
    "$tests/tybuild" --layout "$layout" --video "$video" --audio "$audio" --repeat "$repeat" \
        $options --out "$file.tmp" >/dev/null
    if [ -n "$post" ]; then
        local action places
        read -r action places <<<"$post"
        case "$action" in
            flip)
                "$benches/flip_bytes" "$file.tmp" "$file.flipped" "$places" "$seed" >/dev/null
                mv -f "$file.flipped" "$file.tmp" ;;
            gop) # 16 KiB of noise from the middle of the chunk on
                python3 - "$file.tmp" "$places" <<'PY'
import random, sys
path, chunk = sys.argv[1], int(sys.argv[2])
random.seed(chunk)
with open(path, "r+b") as f:
    f.seek(chunk * 131072 + 65536)
    f.write(bytes(random.randrange(256) for _ in range(16384)))
PY
                ;;
            vob)
                "$bin/kelpo" -b "$file.tmp" "$file.vob" "$file.vob.m2a" >/dev/null
                python3 - "$file.vob.vob" $places <<'PY'
import sys
path, packs = sys.argv[1], [int(p) for p in sys.argv[2:]]
with open(path, "r+b") as f:
    for pack in packs:
        f.seek(pack * 2048 + 2)
        f.write(b"\x07\x07")  # 00 00 01 BA no longer
PY
                mv -f "$file.vob.vob" "$file.tmp"
                rm -f "$file.vob".* ;;
            *) echo "damage_campaign: unknown post-processing $post" >&2; return 2 ;;
        esac
    fi
    mv -f "$file.tmp" "$file"
}

# The time line of an output: the distance from its earliest to its latest
# time stamp in seconds ("-" for an output without stamps).
stamp_span() { # file
    case "$1" in
        *.mpg | *.vob)
            timeout 120 ffprobe -v quiet -show_entries packet=pts -of csv=p=0 "$1" 2>/dev/null |
                awk '$1 ~ /^[0-9]+$/ { if (n++ == 0 || $1 < lo) lo = $1; if ($1 > hi) hi = $1 }
                     END { if (n) printf "%.3f\n", (hi - lo) / 90000; else print "-" }' ;;
        *.key)
            python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
stamps, at = [], 8
while data[:8] == b"KFIDX006" and at + 32 <= len(data):
    tag, length = struct.unpack_from("<II", data, at + 4)
    if tag >= 0xFFFFFFFD:  # the bad-chunk, path and kind records at the end
        break
    # On one line across 2^32: the shorter way from the stamp before.
    if stamps:
        step = (tag - stamps[-1]) % (1 << 32)
        tag = stamps[-1] + (step - (1 << 32) if step >= 1 << 31 else step)
    stamps.append(tag)
    at += 32 + length
print("%.3f" % ((max(stamps) - min(stamps)) / 90000) if stamps else "-")
PY
            ;;
        *) echo "-" ;;
    esac
}

# One run of kelpo; appends its line to the results.
run_one() { # kind k places recording mode_name file kelpo options...
    local kind=$1 k=$2 places=$3 recording=$4 mode_name=$5 file=$6
    shift 6
    local out=$work/runs/$recording-$kind-$mode_name-$(basename "$file" .ty)
    mkdir -p "$out"
    local options=() option
    for option in "$@"; do
        [ "$option" = CUT ] && option=$work/recordings/$recording.cut
        options+=("$option")
    done
    local status=0
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        /usr/bin/time -v -o "$out/time" timeout "$time_limit" \
        "$kelpo" "${options[@]}" "$file" "$out/out" "$out/out.m2a" >"$out/stdout" 2>"$out/stderr" || status=$?
    local crash=0 hang=0
    if [ "$status" = 124 ]; then
        hang=1
    elif [ "$status" -ge 128 ] || grep -q "Sanitizer\|runtime error:" "$out/stderr"; then
        crash=1
    fi
    local peak seconds
    peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$out/time")
    seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0
                                                     for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s }' "$out/time")
    local frames_video=0 frames_audio=0 output v a span longest_span=-
    for output in "$out"/out*; do
        case "$output" in *.m2v | *.m2a | *.mpg | *.vob | *.key | */out) ;; *) continue ;; esac
        [ -s "$output" ] || continue
        span=$(stamp_span "$output")
        if [ "$span" != - ] && { [ "$longest_span" = - ] || awk -v a="$span" -v b="$longest_span" 'BEGIN { exit !(a > b) }'; }; then
            longest_span=$span
        fi
        [ "${output%.key}" != "$output" ] && continue
        read -r v a <<<"$(timeout 120 ffprobe -v quiet -count_frames -show_entries stream=codec_type,nb_read_frames \
            -of csv=p=0 "$output" 2>/dev/null |
            awk -F, '$1 == "video" { v += $2 } $1 == "audio" { a += $2 } END { printf "%d %d\n", v, a }')"
        frames_video=$((frames_video + v))
        frames_audio=$((frames_audio + a))
    done
    local chunks stop=-
    chunks=$(($(stat -c %s "$file") / 131072))
    if [ -s "$out/out.vob.chp" ]; then
        stop=$(awk '/^STOP: / { split($2, t, ":"); s = t[1] * 3600 + t[2] * 60 + t[3] } END { if (s != "") print s; else print "-" }' \
            "$out/out.vob.chp")
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$kind" "$k" "$places" "$recording" \
        "$mode_name" "$status" "$crash" "$hang" "${peak:-0}" "${seconds:-0}" "$frames_video" "$frames_audio" "$chunks" \
        "$longest_span" "$stop" >>"$results"
    # Keep what a crash or a hang left; the rest only takes room.
    if [ "$crash" = 0 ] && [ "$hang" = 0 ] && [ -z "${KEEP_RUNS:-}" ]; then
        rm -rf "$out"
    fi
}
export -f run_one stamp_span
export work bin tests benches kelpo time_limit results

started=$(date +%s)
jobs_file=$work/jobs
: >"$jobs_file"
# The extra modes any wanted kind asks for; the undamaged runs take them too.
extra_wanted=""
for kind in "${DAMAGE_KINDS[@]}"; do
    IFS='|' read -r name _ _ _ _ extra <<<"$kind"
    wanted "$name" "${KINDS:-}" && extra_wanted="$extra_wanted $extra"
done
for recording in "${RECORDINGS[@]}"; do
    read -r layout coding <<<"$recording"
    wanted "$layout" "${LAYOUTS:-}" || continue
    clean=$work/recordings/$layout-$coding-clean.ty
    build_recording "$layout" "$coding" "" "" "$clean"
    [[ "$extra_wanted" == *-cut* ]] && cut_file "$clean" "$work/recordings/$layout-$coding.cut"
    for kind in "${DAMAGE_KINDS[@]}"; do
        IFS='|' read -r name k places options post extra <<<"$kind"
        wanted "$name" "${KINDS:-}" || continue
        [ "$name" = clean ] && extra=$extra_wanted
        files=()
        if [[ "$post" == flip* ]]; then
            for seed in $seeds; do
                files+=("$work/recordings/$layout-$coding-$name-s$seed.ty")
                build_recording "$layout" "$coding" "$options" "$post" "${files[-1]}" "$seed"
            done
        else
            files=("$work/recordings/$layout-$coding-$name.ty")
            build_recording "$layout" "$coding" "$options" "$post" "${files[0]}"
        fi
        standard=${#MODES_TABLE[@]}
        modes=("${MODES_TABLE[@]}" "${EXTRA_MODES[@]}")
        for index in "${!modes[@]}"; do
            IFS='|' read -r mode_name kelpo_options <<<"${modes[$index]}"
            wanted "$mode_name" "${MODES:-}" || continue
            [ "$index" -lt "$standard" ] || [[ " $extra " == *" $mode_name "* ]] || continue
            for file in "${files[@]}"; do
                echo "$name $k $places $layout-$coding $mode_name $file $kelpo_options" >>"$jobs_file"
            done
        done
    done
done
# One line a run, split into its words; the kelpo options are the last ones.
# shellcheck disable=SC2016
xargs -d '\n' -n 1 -P "$jobs" bash -c 'run_one $1' _ <"$jobs_file"
echo "$(($(date +%s) - started)) $jobs" >"$work/elapsed"
fi
read -r elapsed jobs <"$work/elapsed"

# One row per kind, in the order of DAMAGE_KINDS.
order=""
for kind in "${DAMAGE_KINDS[@]}"; do order="$order ${kind%%|*}"; done
table=$(awk -F'\t' -v elapsed="$elapsed" -v limit="$time_limit" -v reduced="$reduced" -v jobs="$jobs" \
    -v order="$order" -v gop="$GOP_FRAMES" '
    function pct(x) { return sprintf("%.1f%%", 100 * x) }
    function median(values, n,    i, j, t) { # sorts values[1..n]
        for (i = 2; i <= n; ++i)
            for (j = i; j > 1 && values[j - 1] > values[j]; --j) { t = values[j]; values[j] = values[j - 1]; values[j - 1] = t }
        return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
    }
    { kind[NR] = $1; k[NR] = $2; places[NR] = $3; key[NR] = $4 "/" $5; crash[NR] = $7; hang[NR] = $8
      peak[NR] = $9; seconds[NR] = $10; v[NR] = $11; a[NR] = $12; chunks[NR] = $13; span[NR] = $14; stop[NR] = $15
      frame[NR] = $4 ~ /uk/ ? 0.040 : 0.0334
      if ($1 == "clean") { cleanV[$4 "/" $5] = $11; cleanA[$4 "/" $5] = $12; cleanSpan[$4 "/" $5] = $14
                           cleanStop[$4 "/" $5] = $15 } }
    END {
        print "| damage | runs | crashes | hangs | longest s | peak MiB | video kept (median / lowest) | audio kept (median / lowest) | floor (lowest) | under floor | stamps past the end, largest s | outputs over 1 s past | STOP off by over a frame |"
        print "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
        kinds = split(order, names, " ")
        for (n = 1; n <= kinds; ++n) {
            name = names[n]; runs = crashes = hangs = maxPeak = longest = under = 0
            nv = na = 0; lowFloor = 2; delete rv; delete ra
            past = 0; pastRuns = 0; stopOff = 0; stops = 0
            for (i = 1; i <= NR; ++i) {
                if (kind[i] != name) continue
                ++runs; crashes += crash[i]; hangs += hang[i]
                if (span[i] != "-" && cleanSpan[key[i]] != "" && cleanSpan[key[i]] != "-") {
                    over = span[i] - cleanSpan[key[i]]
                    if (over > past) past = over
                    if (over > 1) ++pastRuns
                }
                if (stop[i] != "-" && cleanStop[key[i]] != "" && cleanStop[key[i]] != "-") {
                    ++stops
                    off = stop[i] - cleanStop[key[i]]
                    if (off > frame[i] + 0.0015 || -off > frame[i] + 0.0015) ++stopOff
                }
                if (peak[i] > maxPeak) maxPeak = peak[i]
                if (seconds[i] > longest) longest = seconds[i]
                shareV = shareA = -1
                if (cleanV[key[i]] > 0) { shareV = v[i] / cleanV[key[i]]; rv[++nv] = shareV }
                if (cleanA[key[i]] > 0) { shareA = a[i] / cleanA[key[i]]; ra[++na] = shareA }
                if (k[i] != "-" && cleanV[key[i]] > 0) {
                    floor = (chunks[i] - k[i]) / chunks[i] - places[i] * gop / cleanV[key[i]]
                    if (floor < lowFloor) lowFloor = floor
                    if (shareV < floor - 1e-9 || (shareA >= 0 && shareA < floor - 1e-9)) ++under
                }
            }
            if (!runs) continue
            medianV = nv ? median(rv, nv) : -1 # sorted: [1] is the lowest
            medianA = na ? median(ra, na) : -1
            floorText = lowFloor <= 1 ? pct(lowFloor) : (name == "flip-1e-4" ? "audio 95% / 70%" : "-")
            if (name == "flip-1e-4" && na) under = (medianA < 0.95) + (ra[1] < 0.70)
            printf "| %s | %d | %d | %d | %.1f | %.0f | %s | %s | %s | %s | %s | %d | %s |\n", name, runs, crashes, hangs,
                longest, maxPeak / 1024, nv ? pct(medianV) " / " pct(rv[1]) : "-", na ? pct(medianA) " / " pct(ra[1]) : "-",
                floorText, floorText == "-" ? "-" : under, sprintf("%.1f", past), pastRuns,
                stops ? stopOff " of " stops : "-"
        }
        printf "\n%d runs in %d s (%d at a time), %d s time limit each%s.\n", NR, elapsed, jobs, limit,
            reduced ? " (reduced form)" : ""
    }' "$results")
echo "$table"
echo "Each run: $results; outputs of crashed and hung runs: $work/runs"

if [ "$readme" = 1 ]; then
    readme_file=bench/README.md
    heading="## Damage campaign"
    section=$(printf '%s\n\n%s\n%s\n%s\n%s\n%s\n%s\n\n%s\n' "$heading" \
        "kelpo of the sanitizer build on damaged 60-second builder recordings of every layout, in every mode" \
        "(bench/damage_campaign.sh). Frames kept are ffprobe's decoded frames against the undamaged run of the same" \
        "recording and mode; the floor is (N - k) / N less one GOP per damaged place for a damage confined to k of N" \
        "chunks, and 95 % (median) / 70 % (lowest) of the audio for byte flips at 1e-4. Stamps past the end: how much" \
        "longer the span of an output's time stamps (program streams by ffprobe, key files by their frame records) is" \
        "than the undamaged run's; STOP: the chapter files whose last line lies more than a frame from the undamaged one." \
        "$table")
    [ -f "$readme_file" ] || printf '# Benchmark figures\n' >"$readme_file"
    # Replace the section from its heading to the next heading of its level,
    # or add it at the end.
    awk -v heading="$heading" -v section="$section" '
        $0 == heading { print section; skipping = 1; done = 1; next }
        skipping && /^## / { skipping = 0; print "" }
        !skipping { print }
        END { if (!done) print "\n" section }' "$readme_file" >"$readme_file.tmp"
    mv -f "$readme_file.tmp" "$readme_file"
    echo "Table written to $readme_file"
fi
