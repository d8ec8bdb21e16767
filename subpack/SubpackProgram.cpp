// The subpack program: argument check, reading the inputs, building the
// sub-picture unit and writing the packs in their order.
#include "subpack/SubpackProgram.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Version.h"
#include "engine/readers/FileIdentity.h"
#include "engine/readers/FileReader.h"
#include "subpack/HighlightBitmap.h"
#include "subpack/MenuPacks.h"
#include "subpack/SubPictureUnit.h"

namespace vexlin {

namespace {

constexpr const char* kVersion = "1.02";
constexpr int kExitFailure = 1;
constexpr int kExitInputFailure = -1;
constexpr int kExitOutputFailure = -2;
// A menu is a still or a short loop, a few megabytes at the most.
constexpr size_t kMaxMenuVideoBytes = size_t{64} << 20;

bool StartsWithSequenceHeader(const std::vector<uint8_t>& video)
{
    return video.size() >= 4 && video[0] == 0x00 && video[1] == 0x00 && video[2] == 0x01 && video[3] == 0xB3;
}

// Opens the file; when it cannot, says why, naming it the `role` file.
bool OpenFile(FileReader& file, const char* path, const char* mode, const char* role)
{
    if (file.open(path, mode) == 1)
        return true;
    const int error = errno;
    Msg("errno = %d\n", error);
    Msg("Cannot open the %s file: %s\n", role, path);
    return false;
}

// Reads the whole menu video into `video`; false, with the reason printed,
// when it cannot be read, is empty, does not open with a sequence header
// (it is no MPEG video at all) or runs past any menu's size.
bool ReadMenuVideo(FileReader& file, std::vector<uint8_t>& video)
{
    constexpr int kBlock = 1 << 20;
    video.clear();
    for (;;) {
        const size_t used = video.size();
        video.resize(used + kBlock);
        const int count = file.read(video.data() + used, kBlock);
        if (count < 0) {
            Msg("ERROR: Could not read the input data!\n");
            return false;
        }
        video.resize(used + static_cast<size_t>(count));
        if (used == 0 && count > 0 && !StartsWithSequenceHeader(video)) {
            Msg("ERROR: The menu video does not start with a sequence header!\n");
            return false;
        }
        if (video.size() > kMaxMenuVideoBytes) {
            Msg("ERROR: The menu video is larger than any menu can be (more than %d MiB)!\n",
                static_cast<int>(kMaxMenuVideoBytes >> 20));
            return false;
        }
        if (count < kBlock)
            break;
    }
    if (video.empty()) {
        Msg("ERROR: Could not read the input data!\n");
        return false;
    }
    return true;
}

// Writes `bytes` into as many packs as they need, the first behind the
// header `first`, every further one behind `later`.
int WriteStream(MenuPackWriter& packs, const PesHeader& first, const PesHeader& later, const uint8_t* bytes,
                size_t size)
{
    size_t written = 0;
    PesHeader header = first;
    while (written < size) {
        const size_t room = static_cast<size_t>(MenuPackWriter::payloadRoom(header));
        const size_t length = size - written < room ? size - written : room;
        if (!packs.writePesPack(header, bytes + written, static_cast<int>(length)))
            return 0;
        written += length;
        header = later;
    }
    return 1;
}

} // namespace

int RunSubpack(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return PrintVersion("subpack");
    std::vector<uint8_t> unit;
    bool haveBuffer = true;
    try {
        unit.reserve(kSubPictureBufferSize);
    } catch (const std::bad_alloc&) {
        Msg("ERROR: could not allocate space for sub-picture buffer!\n");
        haveBuffer = false;
    }
    if (argc != 4) {
        // A wrong command line is a failure, not a successful run.
        Msg("USAGE: Subpack <in.m2v> <in.bmp> <out.mpg>\n");
        Msg("  Version: %s\n", kVersion);
        Msg("       Subpack --version\n");
        return kExitFailure;
    }
    if (!haveBuffer) {
        Msg("ERROR: Setting up SubPict processor - Out of memory!!\n");
        return kExitFailure;
    }
    const char* videoPath = argv[1];
    const char* bitmapPath = argv[2];
    const char* outputPath = argv[3];

    FileReader video;
    if (!OpenFile(video, videoPath, "rb", "input"))
        return kExitInputFailure;
    // Opening the output truncates it; when it is one of the inputs that
    // input is lost, and a video read while it is written grows for ever.
    const FileIdentity outputFile = IdentifyPath(outputPath, STDOUT_FILENO);
    const char* overwrittenInput = nullptr;
    if (SameFile(IdentifyDescriptor(video.fd), outputFile))
        overwrittenInput = videoPath;
    else if (SameFile(IdentifyPath(bitmapPath, STDIN_FILENO), outputFile))
        overwrittenInput = bitmapPath;
    if (overwrittenInput) {
        Msg("ERROR: The output file %s is the input file %s!\n", outputPath, overwrittenInput);
        return kExitOutputFailure;
    }

    HighlightPicture picture;
    if (!ReadHighlightBitmap(bitmapPath, picture)) {
        Msg("ERROR: Reading the bitmap file!\n");
        return kExitFailure;
    }
    // The unit is built before the output is opened, so that a bitmap too
    // large for the sub-picture buffer leaves no half-written output behind.
    if (BuildSubPictureUnit(picture, unit) != UnitStatus::ok)
        return kExitFailure;

    // So is a video that is no menu.
    std::vector<uint8_t> videoData;
    if (!ReadMenuVideo(video, videoData))
        return kExitOutputFailure;

    FileReader output;
    if (!OpenFile(output, outputPath, "wb", "output"))
        return kExitOutputFailure;

    // One video pack, the sub-picture, then the rest of the video.
    MenuPackWriter packs(output);
    const PesHeader firstVideo = MenuVideoHeader(true);
    const PesHeader laterVideo = MenuVideoHeader(false);
    const size_t firstLength = std::min(videoData.size(), static_cast<size_t>(MenuPackWriter::payloadRoom(firstVideo)));
    if (!packs.writeNavigationPack() ||
        !packs.writePesPack(firstVideo, videoData.data(), static_cast<int>(firstLength)) ||
        !WriteStream(packs, MenuSubPictureHeader(true), MenuSubPictureHeader(false), unit.data(), unit.size()) ||
        !WriteStream(packs, laterVideo, laterVideo, videoData.data() + firstLength, videoData.size() - firstLength))
        return kExitOutputFailure;
    video.close();
    output.close();
    return 0;
}

} // namespace vexlin
