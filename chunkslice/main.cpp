// Chunkslice: copies a range of whole 128 KiB chunks out of a TyStream file.
//   chunkslice <infile> <outfile> <starting chunk> <num chunks>
//   chunkslice --version
// Exits 0 after a successful copy, 1 on any failure (a start past the end
// of the input, or no whole chunk there to copy, included).
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/core/DecimalText.h"
#include "engine/core/Engine.h"
#include "engine/core/Progress.h"
#include "engine/core/Version.h"
#include "engine/readers/FileIdentity.h"
#include "engine/readers/FileReader.h"
#include "engine/ty/TyFormat.h"

using namespace vexlin;

namespace {

// A chunk number or count: whole decimal digits that fit the "%d" the
// messages print them with.
bool ParseChunkNumber(const char* text, int& value)
{
    uint64_t parsed = 0;
    if (!ParseDecimal(text, INT_MAX, parsed))
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// An output that received nothing is not left behind (standard output
// aside).
void RemoveEmptyOutput(const char* outputName)
{
    struct stat status {};
    if (std::strcmp(outputName, "-") != 0 && ::stat(outputName, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size == 0)
        std::remove(outputName);
}

} // namespace

int main(int argc, char** argv)
{
    int start = 0;
    int count = 0;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return PrintVersion("chunkslice");
    if (argc != 5 || !ParseChunkNumber(argv[3], start) || !ParseChunkNumber(argv[4], count)) {
        Msg("Chunkslice <infile> <outfile> <starting chunk> <num chunks>\n");
        Msg("Version: %s\n", "1.1");
        Msg("Chunkslice --version\n");
        return 1;
    }
    const char* inputName = argv[1];
    const char* outputName = argv[2];

    Msg("Processing '%s': (10 chunks per tick)\n", inputName);
    FileReader input;
    if (input.open(inputName, "rb") != 1) {
        Msg("Cannot read file %s\n", inputName);
        return 1;
    }
    // Opening the output truncates it: when it is the input, that would be
    // the recording gone.
    if (SameFile(IdentifyDescriptor(input.fd), IdentifyPath(outputName, STDOUT_FILENO))) {
        Msg("Cannot write file %s: it is the input file\n", outputName);
        input.close();
        return 1;
    }
    // A start past the end of a file copies nothing: said before an empty
    // output is made.
    struct stat inputStatus {};
    if (count > 0 && ::fstat(input.fd, &inputStatus) == 0 && S_ISREG(inputStatus.st_mode) &&
        int64_t{start} >= inputStatus.st_size / kChunkSize) {
        Msg("ERROR: %s holds %lld whole chunks: starting chunk #%d is past its end.\n", inputName,
            static_cast<long long>(inputStatus.st_size / kChunkSize), start);
        input.close();
        return 1;
    }
    FileReader output;
    if (output.open(outputName, "wb") != 1) {
        Msg("Cannot write file %s\n", outputName);
        input.close();
        return 1;
    }

    if (start != 0) {
        int64_t offset = int64_t{start} * kChunkSize;
        Msg("Jumping %d chunks into input (%" PRIu64 " total bytes)\n", start, static_cast<uint64_t>(offset));
        if (input.seek(offset) != offset) {
            Msg("ERROR: Could not seek within the source file to chunk #%d!\n", start);
            output.close();
            input.close();
            RemoveEmptyOutput(outputName);
            return 1;
        }
    }

    std::vector<uint8_t> chunk(kChunkSize);
    int copied = 0;
    int status = 0;
    while (copied < count) {
        errno = 0;
        int got = input.read(chunk.data(), kChunkSize);
        if (got < 0) {
            Msg("Error reading %s: %s\n", inputName, std::strerror(errno ? errno : EIO));
            status = 1;
            break;
        }
        if (got != kChunkSize)
            break; // a partial last chunk is not copied
        if (output.writeAll(chunk.data(), chunk.size()) != 0) {
            status = 1;
            break;
        }
        ++copied;
        PrintProgressMark(static_cast<uint64_t>(copied), kChunksliceMarks);
    }
    Msg("%d\n\n", copied);
    output.close();
    input.close();
    if (status == 0 && count > 0 && copied == 0) {
        // An input that cannot tell its length ahead (a pipe) ended first.
        Msg("ERROR: The input holds no whole chunk from chunk #%d on: nothing was copied.\n", start);
        RemoveEmptyOutput(outputName);
        return 1;
    }
    return status;
}
