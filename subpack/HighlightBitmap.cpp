// Reads the highlight overlay of a DVD menu: an uncompressed 8-bit BMP whose
// non-zero pixels mark the buttons.
#include "subpack/HighlightBitmap.h"

#include "engine/core/Engine.h"
#include "engine/readers/FileReader.h"

namespace vexlin {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12; // the old OS/2 information header
constexpr uint32_t kInfoHeaderSize = 40;
// The display area runs from row 2 to row H - 1, the last row a 12-bit value.
constexpr int kMinHeight = 3;
constexpr int kMaxHeight = 4096;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int NotADib()
{
    Msg("ERROR: It is not a DIB bitmap file!\n");
    return 0;
}

} // namespace

int ParseHighlightBitmap(const uint8_t* data, size_t size, HighlightPicture& picture)
{
    if (size < kFileHeaderSize + 4 || data[0] != 'B' || data[1] != 'M' || Le16(data + 6) != 0 ||
        Le16(data + 8) != 0)
        return NotADib();
    const uint32_t pixelOffset = Le32(data + 10);
    const uint32_t infoSize = Le32(data + kFileHeaderSize);
    const uint8_t* info = data + kFileHeaderSize;

    int64_t width = 0;
    int64_t height = 0;
    int bitsPerPixel = 0;
    uint32_t compression = 0;
    if (infoSize == kCoreHeaderSize && size >= kFileHeaderSize + kCoreHeaderSize) {
        width = Le16(info + 4);
        height = Le16(info + 6);
        bitsPerPixel = Le16(info + 10);
    } else if (infoSize >= kInfoHeaderSize && size >= kFileHeaderSize + kInfoHeaderSize) {
        width = static_cast<int32_t>(Le32(info + 4));
        height = static_cast<int32_t>(Le32(info + 8));
        bitsPerPixel = Le16(info + 14);
        compression = Le32(info + 16);
    } else {
        return NotADib();
    }
    if (bitsPerPixel != 8) {
        Msg("ERROR: Only 8bit BMPs are supported!\n");
        return 0;
    }
    if (compression != 0) {
        Msg("ERROR: Compressed BMPs are not supported!\n");
        return 0;
    }
    // A negative height marks a picture stored top row first.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (width < 1 || height < kMinHeight || height > kMaxHeight) {
        Msg("ERROR: Unsupported bitmap size %lld x %lld!\n", static_cast<long long>(width),
            static_cast<long long>(height));
        return 0;
    }
    // Rows are padded to whole 32-bit words.
    const uint64_t stride = (static_cast<uint64_t>(width) + 3) / 4 * 4;
    const uint64_t pixelBytes = stride * static_cast<uint64_t>(height);
    if (pixelOffset < kFileHeaderSize + infoSize)
        return NotADib();
    if (pixelOffset > size || size - pixelOffset < pixelBytes) {
        Msg("ERROR: The bitmap file is too short!\n");
        return 0;
    }

    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int row = 0; row < picture.height; ++row) {
        const int storedRow = topDown ? row : picture.height - 1 - row;
        const uint8_t* source = data + pixelOffset + stride * static_cast<uint64_t>(storedRow);
        uint8_t* target = picture.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
        for (int column = 0; column < picture.width; ++column)
            target[column] = source[column] != 0 ? 1 : 0;
    }
    return 1;
}

int ReadHighlightBitmap(const char* path, HighlightPicture& picture)
{
    FileReader file;
    if (file.open(path, "rb") != 1) {
        Msg("Failed to open the file!\n");
        return 0;
    }
    std::vector<uint8_t> contents;
    constexpr int kBlock = 65536;
    for (;;) {
        const size_t used = contents.size();
        contents.resize(used + kBlock);
        const int count = file.read(contents.data() + used, kBlock);
        if (count < 0) {
            Msg("Failed to open the file!\n");
            return 0;
        }
        contents.resize(used + static_cast<size_t>(count));
        if (count < kBlock)
            break;
    }
    file.close();
    return ParseHighlightBitmap(contents.data(), contents.size(), picture);
}

} // namespace vexlin
