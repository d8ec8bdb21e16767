// Option parsing and the usage text of Kelpo.
#include "kelpo/KelpoOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <getopt.h>
#include <unistd.h>

#include "engine/core/DecimalText.h"
#include "engine/core/Engine.h"
#include "engine/cuts/CutList.h"

namespace vexlin {

namespace {

constexpr const char* kVersion = "qorvan beta 9r15";

// Accepts text only if the whole of it is one decimal number that fits an int; strtol itself
// permits leading blanks and a sign. On failure value keeps what it held.
bool ParseInt(const char* text, int& value)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    long parsed = std::strtol(text, &end, 10);
    // Text with no digits leaves end at its start, so this one test catches both "abc" and "3x".
    // The int bounds matter where long is wider than int.
    if (*end || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

} // namespace

void PrintKelpoUsage()
{
    Msg("Kelpo [options] <infile> <videofile> <audiofile>\n");
    Msg("Version: %s\n", kVersion);
    Msg("options:\n");
    Msg("    -v  verbose\n");
    Msg("    -V  Very verbose (DTivo additions)\n");
    Msg("    -j# Jump # number of chunks into the file before processing. (Quicker checks of fixes...)\n");
    Msg("    -l# Process # number of total chunks (once processing starts).\n");
    Msg("    -n  No output. Process as normal but don't save anything to disk.\n");
    Msg("    -m  Multiplex output. Results in a single MPEG-2 Program Stream.\n");
    Msg("          (outputs in VideoFile, audiofile is needed but ignored).\n");
    Msg("    -d  Multiplex into (S)VCD sized PACKS (2324 bytes).\n");
    Msg("    -k  Build the edit KeyFrames file.\n");
    Msg("    -c* Mulitplex using the cut list file '*'.\n");
    Msg("    -p  Produce seperate Mulitplexed files using the cut list file '*'.\n");
    Msg("    -f  Fix the frame order at a cut for Ulead tools (use with -p mode)!\n");
    Msg("    -b  Generate a VOB format mpeg file.\n");
    Msg("    -a  Perform audio 'hole' patching.\n");
    Msg("    -t# Perform audio transcoding. Options (1-7 see below):\n");
    Msg("          (s)VCD @ 44,100 -> (1 = 160, 2 = 192, 3 = 224kpbs)\n");
    Msg("             DVD @ 48,000 -> (4 = 160, 5 = 192, 6 = 224kpbs)\n");
    Msg("             DVD @ 48,000 -> (7 = 384, 8 - 192 (Into Dolby))\n");
    Msg("    -w  Use the new format muxer.\n");
    Msg("    -h  help\n");
    Msg("    --report FILE  Write a report of the repairs, the frames and the outputs to FILE (JSON).\n");
    Msg("    --version  Print the version and exit.\n");
}

// Fills options as it goes, so after any result but kKelpoParsed they may be half set. Cuts do not
// go into options: -c hands its file to LoadCutFile during the loop. A usage error or --version
// returns at once, even after a cut file has failed.
int ParseKelpoOptions(int argc, char** argv, KelpoOptions& options)
{
    // The long options sit beside the short ones of the option string, each
    // with a code outside the character range.
    enum { kVersionOption = 256, kReportOption };
    static const struct option kLongOptions[] = {
        {"version", no_argument, nullptr, kVersionOption},
        {"report", required_argument, nullptr, kReportOption},
        {nullptr, 0, nullptr, 0},
    };
    // getopt keeps its position in this global; without the reset a second call would start where
    // the last one stopped.
    optind = 1;
    int option;
    // A cut file that cannot be read ends the run, but the options after it
    // are still read: the report it asks for tells why.
    bool cutError = false;
    while ((option = getopt_long(argc, argv, "vVhsmkj:l:ndc:fpbat:w", kLongOptions, nullptr)) != -1) {
        switch (option) {
        case kVersionOption: return kKelpoVersion;
        case 'v': options.verbosity = 1; break;
        case 'V': options.verbosity = 2; break;
        // The limit works out at 70368744177663 chunks; times 131072 that is 2^63 - 131072, the
        // last chunk start an int64_t can hold.
        case 'j':
            // The byte offset must fit a signed 64-bit file offset.
            if (!ParseDecimal(optarg, INT64_MAX / 131072, options.jumpChunks))
                return kKelpoUsage;
            // The flag is kept apart from the number, so -j0 still counts as given.
            options.jump = true;
            break;
        case 'l':
            // This is a count and not turned into an offset here, so the full 64-bit range is
            // allowed.
            if (!ParseDecimal(optarg, UINT64_MAX, options.limitChunks))
                return kKelpoUsage;
            options.limit = true;
            break;
        case 'n': options.noOutput = true; break;
        case 'm': options.multiplex = true; break;
        case 'd': options.svcdPacks = true; break;
        // -k, -p and -b each switch multiplexing on themselves, so -m need not be given with them.
        case 'k':
            options.keyFile = true;
            options.multiplex = true;
            break;
        case 'c':
            // A cut file that cannot be opened ends the run as an unreadable
            // one does: the recording written uncut is not what was asked for.
            if (cutError)
                break;
            if (LoadCutFile(optarg) != kCutFileLoaded) {
                // The break leaves only the switch: the loop reads on, and later -c files are
                // skipped.
                cutError = true;
                break;
            }
            PrintCutList();
            break;
        case 'p':
            options.splitPerSegment = true;
            options.multiplex = true;
            break;
        case 'f': options.uleadFix = true; break;
        case 'b':
            options.vob = true;
            options.multiplex = true;
            break;
        case 'a': options.patchAudio = true; break;
        case 't':
            // Only the number's form is checked here; -t99 passes, and TranscodeTarget picks
            // settings for it.
            if (!ParseInt(optarg, options.transcodeTarget))
                return kKelpoUsage;
            options.transcode = true;
            break;
        case 'w': options.newMuxer = true; break;
        case kReportOption: options.reportPath = optarg; break;
        default: return kKelpoUsage; // -h, -s and unknown options
        }
    }
    // Tested before the operand count, so a bad cut file is reported as such even when operands
    // are missing. The input name is filled in if there is one.
    if (cutError) {
        if (optind < argc)
            options.input = argv[optind];
        return kKelpoCutError;
    }
    // Operands beyond the third are ignored.
    if (argc - optind < 3)
        return kKelpoUsage;
    options.input = argv[optind];
    options.output = argv[optind + 1];
    options.audio = argv[optind + 2];
    return kKelpoParsed;
}

// Gives settings for every int, so callers need no range check.
TranscodeSettings TranscodeTarget(int target)
{
    TranscodeSettings settings;
    switch (target) {
    // Yields the same settings as target 2, after printing the note.
    case 1:
        Msg("This mode (44.1 @ 160kpbs) is broken currently.\nFalling through to (44.1 @ 192kpbs) which works "
            "correctly!\n");
        settings = {44100, 192000, false};
        break;
    case 2: settings = {44100, 192000, false}; break;
    case 3: settings = {44100, 224000, false}; break;
    case 4: settings = {48000, 160000, false}; break;
    case 5: settings = {48000, 192000, false}; break;
    case 6: settings = {48000, 224000, false}; break;
    case 7: settings = {48000, 384000, true}; break;
    case 8: settings = {48000, 192000, true}; break;
    // Numbers outside 1 to 8 get 48000 Hz at 192000 bit/s: 0 or a negative one without AC-3, 9 and
    // up with it.
    default: settings = {48000, 192000, target > 6}; break;
    }
    return settings;
}

} // namespace vexlin
