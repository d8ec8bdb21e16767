#!/usr/bin/env bash
# Damage campaign: builds a 60-second recording of every layout (Layer II,
# and AC-3 where the recorder carries it), damages it in each of the ways
# listed in DAMAGE_KINDS below, and runs kelpo of the sanitizer build on it in
# every mode, each run under a time limit. Prints one Markdown table, a row
# per kind of damage: runs, crashes (killed by a signal, or a sanitizer
# report), hangs (over the time limit), the largest peak memory, and the
# video and audio frames kept (ffprobe -count_frames on the outputs) relative
# to the undamaged run of the same recording and mode. Run on demand; it is
# no test.
#
# Usage: bench/damage_campaign.sh [--reduced] [--readme] [BUILD_DIR]
#   BUILD_DIR  a sanitizer build (default build-asan: scripts/build.sh
#              build-asan -DVEXLIN_SANITIZE=ON) holding bin/kelpo,
#              bin/tybuild, bin/flip_bytes and the clips
#   --reduced  two layouts and three kinds of damage, to see that it works
#   --readme   also put the table into bench/README.md, under its heading
# The environment may narrow the campaign: LAYOUTS="series2 hd",
# KINDS="clean duplicate flip-1e-5", MODES="es vob"; TIME_LIMIT (seconds,
# default 10) and SEED (default 1) set the limit and the byte damage.
set -euo pipefail
cd "$(dirname "$0")/.."

# Kinds of damage: name | tybuild options | post-processing of the built file.
# Chunk numbers lie well inside every 60-second recording (270 chunks for
# standard definition, 480 for HD). Post-processing "flip RATE" changes each
# byte with that probability (bench/flip_bytes.cpp, seeded). A new builder
# option is one more line here.
DAMAGE_KINDS=(
    "clean||"
    "duplicate|--duplicate 40 --duplicate 120 --duplicate-gap 1|"
    "out-of-order|--out-of-order 50 --out-of-order 140 --out-of-order-shift 2|"
    "zero-count|--zero-count 60 --zero-count 61|"
    "oversize|--oversize 70 --oversize 170|"
    "chunks-start|--chunks-start|"
    "audio-hole|--audio-hole 600:25|"
    "pts-reset|--pts-reset 2700000:1800000|"
    "truncate|--truncate 70000|"
    "flip-1e-6||flip 0.000001"
    "flip-1e-5||flip 0.00001"
    "flip-1e-4||flip 0.0001"
)
# Modes: name | kelpo options.
MODES_TABLE=(
    "es|"
    "mpg|-m"
    "svcd|-m -d"
    "vob|-b"
    "new-mpg|-w -m"
    "new-vob|-w -b"
)
# Layouts with the audio codings their recorders carry.
RECORDINGS=(
    "standalone layer2" "standalone-uk layer2"
    "dtivo layer2" "dtivo ac3"
    "series2 layer2" "series2 ac3"
    "hd layer2" "hd ac3"
)

reduced=0
readme=0
build=build-asan
for arg in "$@"; do
    case "$arg" in
        --reduced) reduced=1 ;;
        --readme) readme=1 ;;
        -*) echo "damage_campaign: unknown option $arg" >&2; exit 2 ;;
        *) build=$arg ;;
    esac
done
if [ "$reduced" = 1 ]; then
    : "${LAYOUTS:=dtivo series2}"
    : "${KINDS:=clean duplicate oversize flip-1e-5}"
fi
time_limit=${TIME_LIMIT:-10}
seed=${SEED:-1}
bin=$build/bin
for program in kelpo tybuild flip_bytes; do
    if [ ! -x "$bin/$program" ]; then
        echo "damage_campaign: $bin/$program is missing; build first (scripts/build.sh $build -DVEXLIN_SANITIZE=ON)" >&2
        exit 1
    fi
done
for tool in ffprobe timeout /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "damage_campaign: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

wanted() { # word list -> true when the list is empty or holds the word
    [ -z "$2" ] || [[ " $2 " == *" $1 "* ]]
}

work=$build/damage-campaign
rm -rf "$work/runs"
mkdir -p "$work/recordings" "$work/runs"
results=$work/results.tsv
: >"$results"

# The frames ffprobe decodes in a file: "video audio".
count_frames() {
    timeout 60 ffprobe -v quiet -count_frames -show_entries stream=codec_type,nb_read_frames -of csv=p=0 "$1" 2>/dev/null |
        awk -F, '$1 == "video" { v += $2 } $1 == "audio" { a += $2 } END { printf "%d %d\n", v, a }'
}

started=$(date +%s)
for recording in "${RECORDINGS[@]}"; do
    read -r layout coding <<<"$recording"
    wanted "$layout" "${LAYOUTS:-}" || continue
    video=$build/clips/ntsc.m2v
    repeat=3
    case "$layout" in
        standalone-uk) video=$build/clips/pal.m2v ;;
        hd) video=$build/clips/hd.m2v; repeat=10 ;; # a 6-second clip
    esac
    audio=$build/clips/tone48.mp2
    [ "$coding" = ac3 ] && audio=$build/clips/tone48.ac3
    for kind in "${DAMAGE_KINDS[@]}"; do
        IFS='|' read -r name options post <<<"$kind"
        wanted "$name" "${KINDS:-}" || continue
        [ "$name" = clean ] || wanted clean "${KINDS:-}" ||
            { echo "damage_campaign: the kinds must include clean, the measure of the others" >&2; exit 2; }
        file=$work/recordings/$layout-$coding-$name.ty
        if [ ! -s "$file" ]; then
            # shellcheck disable=SC2086 # the options are words
            "$bin/tybuild" --layout "$layout" --video "$video" --audio "$audio" --repeat "$repeat" \
                $options --out "$file.tmp" >/dev/null
            if [ -n "$post" ]; then
                read -r action rate <<<"$post"
                [ "$action" = flip ] || { echo "damage_campaign: unknown post-processing $post" >&2; exit 2; }
                "$bin/flip_bytes" "$file.tmp" "$file.flipped" "$rate" "$seed" >/dev/null
                mv -f "$file.flipped" "$file.tmp"
            fi
            mv -f "$file.tmp" "$file"
        fi
        for mode in "${MODES_TABLE[@]}"; do
            IFS='|' read -r mode_name kelpo_options <<<"$mode"
            wanted "$mode_name" "${MODES:-}" || continue
            out=$work/runs/$layout-$coding-$name-$mode_name
            mkdir -p "$out"
            set +e
            # shellcheck disable=SC2086
            ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                /usr/bin/time -v -o "$out/time" timeout "$time_limit" \
                "$bin/kelpo" $kelpo_options "$file" "$out/out" "$out/out.m2a" >"$out/stdout" 2>"$out/stderr"
            status=$?
            set -e
            crash=0
            hang=0
            if [ "$status" = 124 ]; then
                hang=1
            elif [ "$status" -ge 128 ] || grep -q "Sanitizer\|runtime error:" "$out/stderr"; then
                crash=1
            fi
            peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$out/time")
            frames_video=0
            frames_audio=0
            for output in "$out"/out*; do
                case "$output" in *.m2v | *.m2a | *.mpg | *.vob) ;; *) continue ;; esac
                read -r v a <<<"$(count_frames "$output")"
                frames_video=$((frames_video + v))
                frames_audio=$((frames_audio + a))
            done
            printf '%s\t%s-%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$layout" "$coding" "$mode_name" "$status" \
                "$crash" "$hang" "${peak:-0}" "$frames_video" "$frames_audio" >>"$results"
            # Keep what a crash or a hang left; the rest only takes room.
            if [ "$crash" = 0 ] && [ "$hang" = 0 ]; then
                rm -rf "$out"
            fi
        done
    done
done
elapsed=$(($(date +%s) - started))

# One row per kind; frames kept against the clean run of the same recording
# and mode (mean and lowest over the runs).
table=$(awk -F'\t' -v elapsed="$elapsed" -v limit="$time_limit" -v reduced="$reduced" '
    { kind[NR] = $1; key[NR] = $2 "/" $3; crash[NR] = $5; hang[NR] = $6; peak[NR] = $7; v[NR] = $8; a[NR] = $9
      if ($1 == "clean") { cleanV[$2 "/" $3] = $8; cleanA[$2 "/" $3] = $9 }
      if (!($1 in seen)) { seen[$1] = 1; order[++kinds] = $1 } }
    function pct(x) { return sprintf("%.1f%%", 100 * x) }
    END {
        print "| damage | runs | crashes | hangs | peak MiB | video kept (mean / lowest) | audio kept (mean / lowest) |"
        print "|---|---|---|---|---|---|---|"
        for (k = 1; k <= kinds; ++k) {
            name = order[k]; runs = crashes = hangs = maxPeak = 0
            nv = na = sv = sa = 0; lv = la = 1e9
            for (i = 1; i <= NR; ++i) {
                if (kind[i] != name) continue
                ++runs; crashes += crash[i]; hangs += hang[i]
                if (peak[i] > maxPeak) maxPeak = peak[i]
                if (cleanV[key[i]] > 0) { r = v[i] / cleanV[key[i]]; sv += r; ++nv; if (r < lv) lv = r }
                if (cleanA[key[i]] > 0) { r = a[i] / cleanA[key[i]]; sa += r; ++na; if (r < la) la = r }
            }
            printf "| %s | %d | %d | %d | %.0f | %s | %s |\n", name, runs, crashes, hangs, maxPeak / 1024,
                nv ? pct(sv / nv) " / " pct(lv) : "-", na ? pct(sa / na) " / " pct(la) : "-"
        }
        printf "\n%d runs in %d s, %d s time limit each%s.\n", NR, elapsed, limit, reduced ? " (reduced form)" : ""
    }' "$results")
echo "$table"
echo "Each run: $results; outputs of crashed and hung runs: $work/runs"

if [ "$readme" = 1 ]; then
    readme_file=bench/README.md
    heading="## Damage campaign"
    section=$(printf '%s\n\n%s\n%s\n\n%s\n' "$heading" \
        "kelpo of the sanitizer build on damaged 60-second builder recordings, in every mode; frames kept are" \
        "ffprobe's decoded frames against the undamaged run of the same recording and mode (bench/damage_campaign.sh)." \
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
