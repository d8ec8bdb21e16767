// Builds 8-bit BMP files of highlight pictures for the subpack tests, in the
// layouts a paint program may write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexlin::testing {

struct BmpLayout {
    int bitsPerPixel = 8;
    uint32_t coloursUsed = 256;
    uint32_t gapAfterPalette = 0; // bytes between the colour table and the pixels
    bool topDown = false;         // negative height, top row first
    bool reservedSet = false;     // a non-zero reserved header word
};

// `pixels` is width * height bytes, top row first.
inline std::vector<uint8_t> MakeBmp(int width, int height, const std::vector<uint8_t>& pixels,
                                    const BmpLayout& layout = {})
{
    const int bytesPerPixel = layout.bitsPerPixel / 8;
    const uint32_t stride = (static_cast<uint32_t>(width * bytesPerPixel) + 3) / 4 * 4;
    const uint32_t palette = layout.bitsPerPixel == 8 ? layout.coloursUsed * 4 : 0;
    const uint32_t offset = 54 + palette + layout.gapAfterPalette;
    const uint32_t imageSize = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> file;
    auto put16 = [&](uint32_t v) {
        file.push_back(static_cast<uint8_t>(v));
        file.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    file.push_back('B');
    file.push_back('M');
    put32(offset + imageSize);
    put16(layout.reservedSet ? 1 : 0);
    put16(0);
    put32(offset);
    put32(40);
    put32(static_cast<uint32_t>(width));
    put32(static_cast<uint32_t>(layout.topDown ? -height : height));
    put16(1);
    put16(static_cast<uint32_t>(layout.bitsPerPixel));
    put32(0);
    put32(imageSize);
    put32(2835);
    put32(2835);
    put32(layout.bitsPerPixel == 8 ? layout.coloursUsed : 0);
    put32(0);
    for (uint32_t i = 0; i < palette / 4; ++i) {
        const uint8_t level = i == 0 ? 0 : 255;
        file.insert(file.end(), {level, level, level, 0});
    }
    // The gap holds junk that must not be read as pixels.
    file.insert(file.end(), layout.gapAfterPalette, 0x5A);
    for (int i = 0; i < height; ++i) {
        const int row = layout.topDown ? i : height - 1 - i;
        for (int column = 0; column < width; ++column)
            for (int b = 0; b < bytesPerPixel; ++b)
                file.push_back(pixels[static_cast<size_t>(row) * static_cast<size_t>(width) +
                                      static_cast<size_t>(column)]);
        // Row padding, also junk.
        file.insert(file.end(), stride - static_cast<uint32_t>(width * bytesPerPixel), 0xA5);
    }
    return file;
}

// A picture with filled rectangles of the given pixel values.
struct Rect {
    int left, top, right, bottom; // inclusive
    uint8_t value;
};

inline std::vector<uint8_t> PaintRects(int width, int height, const std::vector<Rect>& rects)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (const Rect& r : rects)
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left; x <= r.right; ++x)
                pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = r.value;
    return pixels;
}

// A 720-wide picture whose coded rows take `rleBytes` of run-length data:
// rows of alternating pixels (361 bytes each), then 3-byte rows (one pixel and
// the fill code) and 2-byte empty rows, an odd count of them, so that the
// height is even and the coded rows are 2 to H - 2. Sets `height`.
inline std::vector<uint8_t> PaintWithRleSize(size_t rleBytes, int& height)
{
    const size_t dense = rleBytes / 361 - 1;
    const size_t rest = rleBytes - dense * 361;
    size_t short3 = 0;
    while ((rest - 3 * short3) % 2 != 0 || (dense + short3 + (rest - 3 * short3) / 2) % 2 == 0)
        ++short3;
    const size_t rows = dense + short3 + (rest - 3 * short3) / 2;
    height = static_cast<int>(rows) + 3;
    std::vector<uint8_t> pixels(720 * static_cast<size_t>(height), 0);
    for (size_t i = 0; i < dense; ++i)
        for (size_t column = 0; column < 719; column += 2)
            pixels[(i + 2) * 720 + column] = 1;
    for (size_t i = 0; i < short3; ++i)
        pixels[(dense + 2 + i) * 720] = 1;
    return pixels;
}

} // namespace vexlin::testing
