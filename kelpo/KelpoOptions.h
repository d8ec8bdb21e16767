// Kelpo's command line: the options, their parsing and the usage text.
#pragma once

#include <cstdint>
#include <string>

namespace vexlin {

struct KelpoOptions {
    int verbosity = 0;
    bool jump = false;
    uint64_t jumpChunks = 0;
    bool limit = false;
    uint64_t limitChunks = 0;
    bool noOutput = false;
    bool multiplex = false;
    bool svcdPacks = false;       // -d: 2324-byte packs
    bool keyFile = false;         // -k
    bool splitPerSegment = false; // -p
    bool uleadFix = false;        // -f
    bool vob = false;             // -b
    bool patchAudio = false;      // -a
    bool transcode = false;       // -t
    int transcodeTarget = 0;
    bool newMuxer = false;        // -w
    std::string reportPath;       // --report FILE: the repair report (JSON)
    std::string input;
    std::string output; // base name of the output files
    std::string audio;  // required, not used
};

enum KelpoParseResult {
    kKelpoParsed = 0,
    kKelpoUsage = 1,    // print the usage text, exit 1
    kKelpoCutError = 2, // the cut file cannot be opened or has a line in no known format
    kKelpoVersion = 3,  // --version: print the version, exit 0
};

// Parses the options and operands; a -c option loads its cut file at once
// and lists it.
int ParseKelpoOptions(int argc, char** argv, KelpoOptions& options);
void PrintKelpoUsage();

// The output rate and bit rate of a transcoding target (prints the note of
// target 1).
struct TranscodeSettings {
    int rate = 48000;
    int bitRate = 192000;
    bool ac3Output = false;
};
TranscodeSettings TranscodeTarget(int target);

} // namespace vexlin
