// What Cutdesk does with a converted picture: the decimated sizes it draws,
// the fixed-aspect resampling and the BMP files it saves, and the top-down
// RGB rows the window layer draws.
#include <cstdio>
#include <cstring>

#include "cutdesk/core/Picture.h"

namespace vexlin::cutdesk {

RgbImage Decimate(const RgbImage& image, int resize)
{
    if (resize != 1 && resize != 2)
        return image;
    const int step = resize == 1 ? 2 : 4;
    RgbImage out;
    out.width = image.width / step;
    out.height = image.height / step;
    out.bgr.resize(static_cast<size_t>(out.width) * out.height * 3);
    const size_t inRow = static_cast<size_t>(image.width) * 3, outRow = static_cast<size_t>(out.width) * 3;
    // Counted from the first pixel of the first row in memory.
    for (int row = 0; row < out.height; ++row) {
        const uint8_t* in = image.bgr.data() + static_cast<size_t>(row) * step * inRow;
        uint8_t* to = out.bgr.data() + static_cast<size_t>(row) * outRow;
        for (int x = 0; x < out.width; ++x) {
            const uint8_t* pixel = in + static_cast<size_t>(x) * step * 3;
            to[3 * x] = pixel[0];
            to[3 * x + 1] = pixel[1];
            to[3 * x + 2] = pixel[2];
        }
    }
    return out;
}

RgbImage FixedAspect(const RgbImage& image)
{
    RgbImage out;
    const int width = image.width, height = image.height;
    if (width <= 0 || height <= 0)
        return out;
    const int wide = 4 * height / 3;
    out.width = wide;
    out.height = height;
    out.bgr.assign(static_cast<size_t>(wide) * height * 3, 0);
    if (wide <= 0)
        return out;
    // With s = wide / width, output pixel j is centred at x = j / s and
    // takes the source pixels l with |x - l| · min(s, 1) <= 1/2. In whole
    // numbers: 2 |j · width - l · wide| <= reach, where reach is width when
    // shrinking and wide when widening.
    const bool shrinking = wide < width;
    const int64_t reach = shrinking ? width : wide;
    // At most 2 ceil(1/2 / min(s, 1)) + 1 pixels: ceil(width / (2 wide)) when shrinking.
    const int64_t limit = 2 * (shrinking ? (width + 2 * int64_t(wide) - 1) / (2 * int64_t(wide)) : 1) + 1;
    struct Span {
        int first = 0, count = 0;
    };
    std::vector<Span> spans(static_cast<size_t>(wide));
    for (int j = 0; j < wide; ++j) {
        const int64_t centre = 2 * int64_t(j) * width; // x · 2 · wide
        // l · 2 · wide within [centre - reach, centre + reach].
        const int64_t low = centre - reach, high = centre + reach, step = 2 * int64_t(wide);
        int64_t first = low <= 0 ? 0 : (low + step - 1) / step;
        int64_t last = high < 0 ? -1 : high / step;
        if (last > width - 1)
            last = width - 1;
        int64_t count = last >= first ? last - first + 1 : 0;
        if (count > limit) { // the leftmost is dropped
            ++first;
            --count;
        }
        spans[static_cast<size_t>(j)] = {static_cast<int>(first), static_cast<int>(count)};
    }
    const size_t inRow = static_cast<size_t>(width) * 3, outRow = static_cast<size_t>(wide) * 3;
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = image.bgr.data() + static_cast<size_t>(row) * inRow;
        uint8_t* to = out.bgr.data() + static_cast<size_t>(row) * outRow;
        for (int j = 0; j < wide; ++j) {
            const Span span = spans[static_cast<size_t>(j)];
            if (span.count == 0)
                continue;
            // Equal weights 1/count; each weighted value truncated, then summed.
            for (int channel = 0; channel < 3; ++channel) {
                int sum = 0;
                for (int l = span.first; l < span.first + span.count; ++l)
                    sum += in[static_cast<size_t>(l) * 3 + channel] / span.count;
                to[static_cast<size_t>(j) * 3 + channel] = static_cast<uint8_t>(sum);
            }
        }
    }
    return out;
}

namespace {

void PutLe16(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* at, uint32_t value)
{
    PutLe16(at, value & 0xFFFF);
    PutLe16(at + 2, value >> 16);
}

} // namespace

bool WriteBmp(const std::string& path, const RgbImage& image)
{
    if (image.width <= 0 || image.height <= 0 ||
        image.bgr.size() < static_cast<size_t>(image.width) * image.height * 3)
        return false;
    // Rows are padded to whole 32-bit words, as every BMP reader expects;
    // at the widths Cutdesk shows (multiples of 4) there is no padding.
    const size_t rowBytes = static_cast<size_t>(image.width) * 3;
    const size_t paddedRow = (rowBytes + 3) / 4 * 4;
    const size_t imageBytes = paddedRow * static_cast<size_t>(image.height);
    if (imageBytes + 54 > 0xFFFFFFFFu)
        return false;
    uint8_t header[54] = {'B', 'M'};
    PutLe32(header + 2, static_cast<uint32_t>(imageBytes + 54));
    PutLe32(header + 10, 54);
    PutLe32(header + 14, 40);
    PutLe32(header + 18, static_cast<uint32_t>(image.width));
    PutLe32(header + 22, static_cast<uint32_t>(image.height));
    PutLe16(header + 26, 1);
    PutLe16(header + 28, 24);
    PutLe32(header + 34, static_cast<uint32_t>(imageBytes));
    PutLe32(header + 38, 3780);
    PutLe32(header + 42, 3780);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool good = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    const uint8_t padding[3] = {};
    for (int row = 0; good && row < image.height; ++row) {
        good = std::fwrite(image.bgr.data() + static_cast<size_t>(row) * rowBytes, 1, rowBytes, file) == rowBytes &&
               std::fwrite(padding, 1, paddedRow - rowBytes, file) == paddedRow - rowBytes;
    }
    return std::fclose(file) == 0 && good;
}

void TopDownRgb(const RgbImage& image, std::vector<uint8_t>& rgb)
{
    const size_t rowBytes = static_cast<size_t>(image.width) * 3;
    rgb.resize(rowBytes * static_cast<size_t>(image.height));
    if (image.bgr.size() < rgb.size()) {
        rgb.clear();
        return;
    }
    for (int row = 0; row < image.height; ++row) {
        const uint8_t* __restrict in = image.bgr.data() + static_cast<size_t>(image.height - 1 - row) * rowBytes;
        uint8_t* __restrict out = rgb.data() + static_cast<size_t>(row) * rowBytes;
        for (size_t x = 0; x < rowBytes; x += 3) {
            out[x] = in[x + 2];
            out[x + 1] = in[x + 1];
            out[x + 2] = in[x];
        }
    }
}

} // namespace vexlin::cutdesk
