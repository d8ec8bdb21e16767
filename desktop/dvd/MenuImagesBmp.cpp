// The BMP reader: uncompressed 24- and 32-bit pictures, kept as they are
// stored (top-down files are turned bottom-up, 32-bit colour masks become
// blue, green, red, unused).
#include <cstring>
#include <new>

#include "desktop/dvd/MenuImages.h"

namespace vexlin::dvd {

namespace {

// Checks a BMP file's headers against the bytes really present, then copies its rows into the
// picture. Fields are read one by one with Le16 and Le32, so neither alignment nor the machine's
// byte order matters. Nothing is allocated until the size checks have passed, and the row loop
// relies on those checks instead of testing bounds itself. Rows are copied whole when the colour
// masks are the usual ones and rebuilt pixel by pixel through Channel otherwise.
constexpr size_t kFileHeaderSize = 14, kInfoHeaderSize = 40;
constexpr uint32_t kRgb = 0, kBitFields = 3;

uint32_t Le16(const uint8_t* at) { return at[0] | (at[1] << 8); }
uint32_t Le32(const uint8_t* at) { return Le16(at) | (Le16(at + 2) << 16); }

// A colour channel under `mask`, scaled to 8 bits.
uint8_t Channel(uint32_t pixel, uint32_t mask) {
    // Without this the search for the lowest set bit would not end.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    uint32_t bits = mask >> shift;
    // 64 bits wide, since a wide mask's value times 255 can exceed 32 bits. With mask 0xF800 the
    // shift is 11 and bits is 31, so a stored 16 becomes 16 * 255 / 31 = 131.
    uint64_t value = (pixel & mask) >> shift;
    return static_cast<uint8_t>(value * 255 / bits);
}

} // namespace

int LoadBmp(const std::vector<uint8_t>& file, BackgroundPicture& picture, const MenuMessageSink& messages) {
    auto box = [&](const char* text) {
        Report(messages, MessageChannel::Box, text);
        return -1;
    };
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') {
        Report(messages, MessageChannel::Box,
               "ERROR: The FOURCC code for the source (" + picture.path + ") is not a BMP file!\n");
        return -1;
    }
    // Beyond the two letters, a file too short for its headers is damaged.
    const char* damaged = "ERROR: The BMP file is damaged: its picture does not fit in the file!\n";
    if (file.size() < kFileHeaderSize + kInfoHeaderSize) return box(damaged);
    const uint8_t* data = file.data();
    // Only reported: loading goes on with non-zero reserved bytes.
    if (Le16(data + 6) != 0 || Le16(data + 8) != 0)
        Report(messages, MessageChannel::Error, "ERROR: The Reserved bytes are wrong!\n");
    const uint32_t bitCount = Le16(data + 28);
    if (bitCount < 24) return box("ERROR: Only 24bit, or better, BMPs are supported!\n");

    const uint32_t pixelOffset = Le32(data + 10);
    const uint32_t headerSize = Le32(data + 14);
    const int32_t width = static_cast<int32_t>(Le32(data + 18));
    const int32_t storedHeight = static_cast<int32_t>(Le32(data + 22));
    const uint32_t compression = Le32(data + 30);
    if ((bitCount != 24 && bitCount != 32) || !(compression == kRgb || (compression == kBitFields && bitCount == 32)))
        return box("ERROR: Only uncompressed 24 and 32 bit BMPs are supported!\n");
    const bool topDown = storedHeight < 0;
    // Widened before the sign is changed, because the lowest int32_t has no positive counterpart
    // in 32 bits. It becomes 2147483648 and is refused by the INT32_MAX test below.
    const int64_t height = topDown ? -static_cast<int64_t>(storedHeight) : storedHeight;
    const size_t bytesPerPixel = bitCount / 8;
    if (headerSize < kInfoHeaderSize || width <= 0 || height <= 0 || height > INT32_MAX) return box(damaged);
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bytesPerPixel + 3) / 4 * 4;
    // Cannot wrap: width and height are both below 2^31 here, and at 4 bytes a pixel the product
    // stays under 2^64.
    const uint64_t pixelBytes = rowBytes * static_cast<uint64_t>(height);
    // The first test keeps the subtraction from going below zero. Passing both also limits the
    // later allocation to the file's own size.
    if (pixelOffset > file.size() || pixelBytes > file.size() - pixelOffset) return box(damaged);

    // The colour masks of a 32-bit picture: after a 40-byte header, or in
    // the larger headers' own fields at the same place.
    uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
    if (compression == kBitFields) {
        if (file.size() < kFileHeaderSize + kInfoHeaderSize + 12) return box(damaged);
        for (int i = 0; i < 3; ++i) masks[i] = Le32(data + kFileHeaderSize + kInfoHeaderSize + 4 * i);
    }
    const bool standardMasks = masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;

    try {
        picture.pixels.resize(pixelBytes);
    } catch (const std::bad_alloc&) {
        return box("ACK! Could not malloc the bitmap buffer!");
    }
    for (int64_t row = 0; row < height; ++row) {
        // In a top-down file of 3 rows, target row 0 (the bottom) is taken from file row 2.
        const uint8_t* from = data + pixelOffset + static_cast<uint64_t>(topDown ? height - 1 - row : row) * rowBytes;
        uint8_t* to = picture.pixels.data() + static_cast<uint64_t>(row) * rowBytes;
        if (standardMasks) {
            memcpy(to, from, rowBytes);
            continue;
        }
        for (int32_t x = 0; x < width; ++x) {
            uint32_t pixel = Le32(from + 4 * static_cast<size_t>(x));
            to[4 * x] = Channel(pixel, masks[2]);
            to[4 * x + 1] = Channel(pixel, masks[1]);
            to[4 * x + 2] = Channel(pixel, masks[0]);
            to[4 * x + 3] = 0;
        }
    }
    picture.width = width;
    picture.height = static_cast<int>(height);
    picture.bitsPerPixel = static_cast<int>(bitCount);
    // Set last, so that the picture counts as loaded only once its pixels and sizes agree.
    picture.loaded = true;
    return 0;
}

} // namespace vexlin::dvd
