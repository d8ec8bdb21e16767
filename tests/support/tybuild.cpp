// tybuild: builds a TiVo recording from an MPEG-2 video and a Layer II or
// AC-3 audio elementary stream, in one recorder layout, optionally damaged.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <chrono>

#include "tests/support/BreakSet.h"
#include "tests/support/TyBuilder.h"

using namespace vexlin::test;

namespace {

// Goes to stdout for --help and to stderr when options are unknown or missing. Nothing ties this
// text to the parsing in main, so a new option has to be added in both places.
const char kUsage[] =
    "usage: tybuild --layout LAYOUT --video V.m2v --audio A.mp2|A.ac3 --out REC [options]\n"
    "       tybuild --break-set DIR [--full-size] [--only N]\n"
    "  --break-set DIR       write the break test set into DIR: each recording NAME.ty (or .tmf)\n"
    "                        with its truth beside it as NAME.truth.json; --full-size: 720x480 and\n"
    "                        720x576 pictures (default 352x240, 352x288); --only N: recording N alone\n"
    "  LAYOUT: standalone, standalone-uk, dtivo, series2, hd\n"
    "  --repeat N            play the source N times (continuous time stamps)\n"
    "  --seconds S           only the GOPs that start within S seconds of each pass\n"
    "  --start-pts T         PTS of the first displayed picture (90 kHz, 33 bits)\n"
    "  --audio-lead T        audio starts T ticks before the video (default 9000)\n"
    "  --first-sequence N    chunk sequence value of the first chunk (default 1)\n"
    "  --record-size N       largest video record payload (default 8192)\n"
    "  --pad-iframes N       append N zero bytes to every I-picture\n"
    "  --markers             series2/hd: a type-0x20 marker record in every chunk\n"
    "damage:\n"
    "  --duplicate C         write chunk C twice (repeatable); --duplicate-gap G\n"
    "  --out-of-order C      write chunk C after the next one (repeatable); --out-of-order-shift S\n"
    "                        (S < 0: write it just before the chunk -S earlier)\n"
    "  --zero-count C        set the record count of chunk C to 0 (repeatable)\n"
    "  --oversize C          make the payload sizes of chunk C overrun it (repeatable)\n"
    "  --noise C             random bytes under a plausible record table in chunk C (repeatable)\n"
    "  --resize-record C:R:S record R of chunk C claims S payload bytes\n"
    "  --chunks-start        a leading F5 46 7A BD chunk\n"
    "  --audio-hole F:N      leave out N audio frames from frame F on\n"
    "  --pts-reset T:B       every unit from T ticks after the first video PTS on is B ticks earlier\n"
    "  --shift-audio-pts F:T the PES of audio frame F carries a PTS T ticks earlier (later if T < 0)\n"
    "  --shift-video-pts F:T the same for video frame F (decode order)\n"
    "  --sequence C:V        chunk C carries the sequence value V instead of its own (repeatable)\n"
    "  --truncate BYTES      keep only BYTES of the last chunk\n"
    "  --audio-tail BYTES    carry the last BYTES of each audio frame in front of the next packet\n"
    "  --tmf                 write a tar container (name it .tmf); --tmf-members N media members (default 3)\n"
    "  --garble-video F:O:N  N bytes of video frame F (decode order) from byte O on become noise (repeatable)\n"
    "  --summary             print the ground truth in brief\n";

// Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal: "0x10" is 16 and "010" is 8.
// The whole text must be used up, so "12a" fails, and so does an empty text, where end stays at
// text. The value is written even when the result is false.
bool Number(const char* text, long long* value) {
    char* end = nullptr;
    *value = std::strtoll(text, &end, 0);
    return end != text && *end == '\0';
}

// Splits at the first colon and parses both sides with Number. "5:-3" gives 5 and -3; "1:2:3"
// fails, because the second part "2:3" is not a number as a whole. After a failure the outputs may
// be partly written, so callers must not use them.
bool Pair(const char* text, long long* a, long long* b) {
    const char* colon = std::strchr(text, ':');
    if (!colon) return false;
    std::string first(text, colon);
    return Number(first.c_str(), a) && Number(colon + 1, b);
}

} // namespace

// Writes the break test set into `dir`.
int BreakSetCommand(const std::string& dir, bool full, int only) {
    // A negative number means the whole set, so the upper end alone is checked here. With 24
    // recordings, 23 would be the last one accepted.
    if (only >= (int)BreakSet(full).size()) {
        std::fprintf(stderr, "tybuild: the break set has no recording %d (0-%zu)\n", only, BreakSet(full).size() - 1);
        return 2;
    }
    // A directory that is already there is fine, so the set can be written again into the same
    // place. mkdir makes one level, so a missing parent is an error.
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "tybuild: cannot make %s\n", dir.c_str());
        return 1;
    }
    for (const BreakRecordingRecipe& recipe : BreakSet(full)) {
        // Selects by the number the recipe carries, not by its place in the list. The range check
        // above agrees with this as long as the numbers run from 0 to the size less one.
        if (only >= 0 && recipe.number != only) continue;
        auto start = std::chrono::steady_clock::now();
        // The recording and its truth share this base name, so that they lie side by side; the
        // recording's extension follows its container.
        std::string base = dir + "/" + recipe.name();
        std::string path = base + (recipe.tmf ? ".tmf" : ".ty");
        BreakTruth truth;
        std::string error;
        // The first failure ends the command; recordings finished before it stay in the directory.
        if (!WriteBreakRecording(recipe, path, base + ".truth.json", &truth, &error)) {
            std::fprintf(stderr, "tybuild: %s\n", error.c_str());
            return 1;
        }
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: %.0f s, %zu breaks, %zu traps, %zu damages (%.1f s)\n", path.c_str(), truth.seconds,
                    truth.breaks.size(), truth.traps.size(), truth.damage.size(), took);
        // Output to a pipe or a file is buffered, so without the flush the progress lines would
        // show up late.
        std::fflush(stdout);
    }
    return 0;
}

// Exit codes: 0 for success, 1 when building or writing fails, 2 for wrong usage.
int main(int argc, char** argv) {
    {
        std::string breakDir;
        bool full = false;
        // -1 stands for the whole set.
        int only = -1;
        // A first pass that looks for the break set options and skips everything else. If no
        // directory is found, the second loop reads all arguments again from the start; it does
        // not know --full-size or --only and refuses them.
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg == "--break-set" && i + 1 < argc) breakDir = argv[++i];
            else if (arg == "--full-size") full = true;
            else if (arg == "--only" && i + 1 < argc) only = std::atoi(argv[++i]);
        }
        if (!breakDir.empty()) return BreakSetCommand(breakDir, full, only);
    }
    BuildOptions o;
    std::string out;
    bool haveLayout = false, summary = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Captures i by reference and moves it on, so the main loop steps over the value. Call it
        // once for each value wanted: a second call would take the next argument. With no argument
        // left it ends the program.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tybuild: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        // Takes the next argument through value() and ends the program with 2 when it is not a
        // number. Negative numbers pass, which --out-of-order-shift relies on. The branches cast
        // the result to the width of their option.
        auto number = [&]() {
            const char* text = value();
            long long n;
            if (!Number(text, &n)) {
                std::fprintf(stderr, "tybuild: %s: not a number: %s\n", arg.c_str(), text);
                std::exit(2);
            }
            return n;
        };
        auto pair = [&](long long* a, long long* b) {
            const char* text = value();
            if (!Pair(text, a, b)) {
                std::fprintf(stderr, "tybuild: %s wants two numbers as A:B, not %s\n", arg.c_str(), text);
                std::exit(2);
            }
        };
        // Shared by the branches that take two or three numbers, and set only there. In those
        // one-line branches the comma operator runs pair() before the assignments that read a and
        // b.
        long long a, b;
        // Options kept in a list add an entry each time they occur; for the others the last one
        // given wins.
        if (arg == "--layout") {
            const char* name = value();
            if (!ParseLayout(name, &o.layout)) {
                std::fprintf(stderr, "tybuild: unknown layout %s\n%s", name, kUsage);
                return 2;
            }
            // A path left empty shows that it was not given, but a layout value cannot show that,
            // hence the flag.
            haveLayout = true;
        } else if (arg == "--video") o.video = value();
        else if (arg == "--audio") o.audio = value();
        else if (arg == "--out") out = value();
        else if (arg == "--repeat") o.repeat = (int)number();
        else if (arg == "--seconds") o.seconds = std::atof(value());
        else if (arg == "--start-pts") o.videoStartPts = (uint64_t)number();
        else if (arg == "--audio-lead") o.audioLead = (uint32_t)number();
        else if (arg == "--first-sequence") o.firstChunkSequence = (uint32_t)number();
        else if (arg == "--record-size") o.videoRecordSize = (int)number();
        else if (arg == "--pad-iframes") o.padIFrames = (int)number();
        else if (arg == "--markers") o.markerRecords = true;
        else if (arg == "--duplicate") o.duplicateChunks.push_back((int)number());
        else if (arg == "--duplicate-gap") o.duplicateGap = (int)number();
        else if (arg == "--out-of-order") o.outOfOrderChunks.push_back((int)number());
        else if (arg == "--out-of-order-shift") o.outOfOrderShift = (int)number();
        else if (arg == "--zero-count") o.zeroCountChunks.push_back((int)number());
        else if (arg == "--oversize") o.oversizeChunks.push_back((int)number());
        else if (arg == "--noise") o.noiseChunks.push_back((int)number());
        else if (arg == "--resize-record" || arg == "--garble-video") {
            // Three numbers are split at the last colon, and Pair splits the front part at its
            // first: "3:1:0" becomes "3:1" and "0", then 3, 1 and 0. With two numbers the front
            // has no colon, and with four it has one too many, so Pair refuses both.
            long long third;
            const char* text = value();
            const char* last = std::strrchr(text, ':');
            // The null check has to come first, because the next test builds a string that ends at
            // last.
            if (!last || !Pair(std::string(text, last).c_str(), &a, &b) || !Number(last + 1, &third)) {
                std::fprintf(stderr, "tybuild: %s wants %s, not %s\n", arg.c_str(),
                             arg == "--resize-record" ? "CHUNK:RECORD:SIZE" : "FRAME:OFFSET:LENGTH", text);
                return 2;
            }
            // A recording has one resized record, so a later request replaces an earlier one,
            // while garbled ranges add up.
            if (arg == "--resize-record") o.resizeRecord = {(int)a, (int)b, (uint32_t)third};
            else o.garbleVideo.push_back({a, (int)b, (int)third});
        }
        else if (arg == "--chunks-start") o.chunksStart = true;
        else if (arg == "--audio-hole") pair(&a, &b), o.audioHoleFrame = (int)a, o.audioHoleFrames = (int)b;
        else if (arg == "--pts-reset") pair(&a, &b), o.ptsResetAt = a, o.ptsResetBy = (uint32_t)b;
        else if (arg == "--shift-audio-pts") pair(&a, &b), o.shiftAudioPts = {a, b};
        else if (arg == "--shift-video-pts") pair(&a, &b), o.shiftVideoPts = {a, b};
        else if (arg == "--sequence") pair(&a, &b), o.sequenceValues.push_back({(int)a, (uint32_t)b});
        else if (arg == "--truncate") o.truncateTail = (int)number();
        else if (arg == "--audio-tail") o.audioTailBytes = (int)number();
        else if (arg == "--tmf") o.tmf = true;
        else if (arg == "--tmf-members") o.tmfMembers = (int)number();
        else if (arg == "--summary") summary = true;
        else if (arg == "--help" || arg == "-h") {
            // Help ends the program as soon as it is met; a wrong option in front of it is
            // reported first.
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "tybuild: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    // These four have no usable default. The check waits until the loop is done, so the options
    // may come in any order.
    if (!haveLayout || o.video.empty() || o.audio.empty() || out.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    BuildReport report;
    std::string error;
    // The report is asked for and filled only with --summary; nothing below may read it otherwise.
    if (!BuildRecording(o, out, summary ? &report : nullptr, &error)) {
        std::fprintf(stderr, "tybuild: %s\n", error.c_str());
        return 1;
    }
    if (summary) {
        // Chunks built and chunks in the file can differ: a duplicated chunk is built once but
        // written twice, and a leading chunks-start chunk is in the file without being one of the
        // built ones.
        std::printf("%s: %s layout, %dx%d, %zu video frames, %zu audio frames, %d chunks built, %zu in the file, "
                    "%llu bytes\n",
                    out.c_str(), LayoutName(report.layout), report.width, report.height, report.video.size(),
                    report.audio.size(), report.builtChunks, report.chunks.size(),
                    (unsigned long long)report.fileBytes);
        std::printf("first video PTS %u, first audio PTS %u\n", report.firstVideoPts, report.firstAudioPts);
        for (size_t i = 0; i < report.chunks.size(); ++i) {
            const ChunkInfo& c = report.chunks[i];
            if (c.fault != ChunkFault::kNone) {
                // Gives both the place in the file and the number as built, since they part after
                // a fault. With chunk 3 written twice in a row, the copy is file chunk 4 (built
                // 3).
                std::printf("file chunk %zu (built %d): %s\n", i, c.logical, ChunkFaultName(c.fault));
            }
        }
    }
    return 0;
}
