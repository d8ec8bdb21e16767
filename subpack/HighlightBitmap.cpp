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
// The pixels of a 4096 x 4096 bitmap and a megabyte for the headers, the
// colour table and any gap before the pixels: far more than any menu holds.
constexpr uint64_t kMaxBitmapBytes = uint64_t{kMaxHeight} * kMaxHeight + (uint64_t{1} << 20);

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

// Where the pixels are, read from the headers alone.
struct BitmapLayout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    uint64_t stride = 0;      // bytes per stored row, padded to 32 bits
    uint64_t pixelOffset = 0; // from the start of the file
    uint64_t fileBytes = 0;   // what the headers say the file holds: the pixels' end
};

// Fills `layout` from the headers at the start of `data` (the pixels need
// not be there yet). 0 with the reason printed when they are unusable.
int ReadLayout(const uint8_t* data, size_t size, BitmapLayout& layout)
{
    if (size < kFileHeaderSize + 4 || data[0] != 'B' || data[1] != 'M' || Le16(data + 6) != 0 ||
        Le16(data + 8) != 0)
        return NotADib();
    const uint64_t pixelOffset = Le32(data + 10);
    const uint64_t infoSize = Le32(data + kFileHeaderSize);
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
    layout.topDown = height < 0;
    if (layout.topDown)
        height = -height;
    if (width < 1 || height < kMinHeight || height > kMaxHeight) {
        Msg("ERROR: Unsupported bitmap size %lld x %lld!\n", static_cast<long long>(width),
            static_cast<long long>(height));
        return 0;
    }
    if (pixelOffset < kFileHeaderSize + infoSize)
        return NotADib();
    // Rows are padded to whole 32-bit words.
    layout.stride = (static_cast<uint64_t>(width) + 3) / 4 * 4;
    layout.fileBytes = pixelOffset + layout.stride * static_cast<uint64_t>(height);
    if (layout.fileBytes > kMaxBitmapBytes) {
        Msg("ERROR: The bitmap is larger than any menu can be!\n");
        return 0;
    }
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    layout.pixelOffset = pixelOffset;
    return 1;
}

} // namespace

int ParseHighlightBitmap(const uint8_t* data, size_t size, HighlightPicture& picture)
{
    BitmapLayout layout;
    if (!ReadLayout(data, size, layout))
        return 0;
    if (size < layout.fileBytes) {
        Msg("ERROR: The bitmap file is too short!\n");
        return 0;
    }

    picture.width = layout.width;
    picture.height = layout.height;
    picture.pixels.assign(static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height), 0);
    for (int row = 0; row < picture.height; ++row) {
        const int storedRow = layout.topDown ? row : picture.height - 1 - row;
        const uint8_t* source = data + layout.pixelOffset + layout.stride * static_cast<uint64_t>(storedRow);
        uint8_t* target = picture.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(layout.width);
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
    // The headers first, then no more than the size they give: a file that
    // runs on (a device, a pipe) is not read to its end.
    std::vector<uint8_t> contents(kFileHeaderSize + kInfoHeaderSize);
    int count = file.read(contents.data(), static_cast<int>(contents.size()));
    if (count < 0) {
        Msg("Failed to open the file!\n");
        return 0;
    }
    contents.resize(static_cast<size_t>(count));
    BitmapLayout layout;
    if (!ReadLayout(contents.data(), contents.size(), layout))
        return 0;
    if (layout.fileBytes > contents.size()) {
        const size_t used = contents.size();
        contents.resize(static_cast<size_t>(layout.fileBytes));
        count = file.read(contents.data() + used, static_cast<int>(layout.fileBytes - used));
        if (count < 0) {
            Msg("Failed to open the file!\n");
            return 0;
        }
        contents.resize(used + static_cast<size_t>(count));
    }
    file.close();
    return ParseHighlightBitmap(contents.data(), contents.size(), picture);
}

} // namespace vexlin
