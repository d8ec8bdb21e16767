// The subpack program: argument check, reading the inputs, building the
// sub-picture unit and writing the packs in their order.
#include "subpack/SubpackProgram.h"

#include <cerrno>
#include <new>
#include <vector>

#include "engine/core/Engine.h"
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

// Reads up to `length` bytes of the menu video; -1 (with the message) when
// reading fails.
int ReadVideo(FileReader& video, std::vector<uint8_t>& buffer, int length)
{
    buffer.resize(static_cast<size_t>(length));
    const int count = video.read(buffer.data(), length);
    if (count < 0) {
        Msg("ERROR: Could not read the input data!\n");
        return -1;
    }
    return count;
}

int WriteSubPicture(MenuPackWriter& packs, const std::vector<uint8_t>& unit)
{
    size_t written = 0;
    PesHeader header = MenuSubPictureHeader(true);
    while (written < unit.size()) {
        const int room = MenuPackWriter::payloadRoom(header);
        const size_t left = unit.size() - written;
        const int length = left < static_cast<size_t>(room) ? static_cast<int>(left) : room;
        if (!packs.writePesPack(header, unit.data() + written, length))
            return 0;
        written += static_cast<size_t>(length);
        header = MenuSubPictureHeader(false);
    }
    return 1;
}

} // namespace

int RunSubpack(int argc, char** argv)
{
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

    HighlightPicture picture;
    if (!ReadHighlightBitmap(bitmapPath, picture)) {
        Msg("ERROR: Reading the bitmap file!\n");
        return kExitFailure;
    }
    // The unit is built before the output is opened, so that a bitmap too
    // large for the sub-picture buffer leaves no half-written output behind.
    if (BuildSubPictureUnit(picture, unit) != UnitStatus::ok)
        return kExitFailure;

    // An empty or unreadable video is refused before the output is touched.
    std::vector<uint8_t> videoData;
    const PesHeader firstVideo = MenuVideoHeader(true);
    int count = ReadVideo(video, videoData, MenuPackWriter::payloadRoom(firstVideo));
    if (count < 0)
        return kExitOutputFailure;
    if (count == 0) {
        Msg("ERROR: Could not read the input data!\n");
        return kExitOutputFailure;
    }

    FileReader output;
    if (!OpenFile(output, outputPath, "wb", "output"))
        return kExitOutputFailure;

    MenuPackWriter packs(output);
    if (!packs.writeNavigationPack() || !packs.writePesPack(firstVideo, videoData.data(), count) ||
        !WriteSubPicture(packs, unit))
        return kExitOutputFailure;

    const PesHeader laterVideo = MenuVideoHeader(false);
    for (;;) {
        count = ReadVideo(video, videoData, MenuPackWriter::payloadRoom(laterVideo));
        if (count < 0)
            return kExitOutputFailure;
        if (count == 0)
            break;
        if (!packs.writePesPack(laterVideo, videoData.data(), count))
            return kExitOutputFailure;
    }
    video.close();
    output.close();
    return 0;
}

} // namespace vexlin
