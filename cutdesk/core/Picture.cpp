// Cutdesk's chroma upsampling and BT.601 colour conversion: decoded 4:2:0
// frames to bottom-up BGR images, one field at a time. The inner loops are
// plain loops over a row, written so that the compiler turns them into
// packed integer code.
#include "cutdesk/core/Picture.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vexlin::cutdesk {
namespace {

int CodedWidth(int width) { return (width + 15) / 16 * 16; }
int CodedHeight(int height) { return (height + 31) / 32 * 32; }

// The loops below work in steps of a fixed number of samples with the rest
// done one by one: a loop of known length is one the compiler vectorises
// at every optimisation level that vectorises at all.
constexpr int kStep = 16;

// out[i] = (a·p[i] + b·q[i] + 4) >> 3 over one row.
void MixRows(const uint8_t* __restrict p, int a, const uint8_t* __restrict q, int b, int width,
             uint8_t* __restrict out)
{
    const uint16_t wa = static_cast<uint16_t>(a), wb = static_cast<uint16_t>(b);
    int i = 0;
    for (; i + kStep <= width; i += kStep)
        for (int k = 0; k < kStep; ++k)
            out[i + k] = static_cast<uint8_t>((wa * p[i + k] + wb * q[i + k] + 4) >> 3);
    for (; i < width; ++i)
        out[i] = static_cast<uint8_t>((wa * p[i] + wb * q[i] + 4) >> 3);
}

// One row of the colour conversion: n pixels from the full-size planes to
// blue, green, red.
void ConvertRow(const uint8_t* __restrict y, const uint8_t* __restrict cb, const uint8_t* __restrict cr, int n,
                uint8_t* __restrict bgr)
{
    for (int x = 0; x < n; ++x) {
        const int base = (y[x] - 16) * 9539 + 4096;
        const int u = cb[x] - 128, v = cr[x] - 128;
        const int b = (base + 16525 * u) >> 13;
        const int r = (base + 13075 * v) >> 13;
        const int g = (base - 6660 * v - 3209 * u) >> 13;
        bgr[3 * x] = static_cast<uint8_t>(std::clamp(b, 0, 255));
        bgr[3 * x + 1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
        bgr[3 * x + 2] = static_cast<uint8_t>(std::clamp(r, 0, 255));
    }
}

std::unique_ptr<uint8_t[]> Allocate(size_t size) { return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]); }

} // namespace

void UpsampleVertical(const uint8_t* in, int width, int height, uint8_t* out)
{
    // Input row r of the chroma plane, output row r of the 4:2:2 plane.
    auto c = [&](int r) { return in + static_cast<size_t>(r) * width; };
    auto o = [&](int r) { return out + static_cast<size_t>(r) * width; };
    const int groups = height / 4;
    if (groups < 2) { // too small for the filter: rows repeated
        for (int r = 0; r < height; ++r)
            std::memcpy(o(r), c(std::min(r / 2, std::max(height / 2 - 1, 0))), static_cast<size_t>(width));
        return;
    }
    std::memcpy(o(0), c(0), static_cast<size_t>(width));
    MixRows(c(1), 5, c(0), 3, width, o(1));
    MixRows(c(0), 5, c(2), 3, width, o(2));
    MixRows(c(1), 7, c(3), 1, width, o(3));
    for (int k = 1; k < groups - 1; ++k) {
        MixRows(c(2 * k - 2), 1, c(2 * k), 7, width, o(4 * k));
        MixRows(c(2 * k - 1), 3, c(2 * k + 1), 5, width, o(4 * k + 1));
        MixRows(c(2 * k), 5, c(2 * k + 2), 3, width, o(4 * k + 2));
        MixRows(c(2 * k + 1), 7, c(2 * k + 3), 1, width, o(4 * k + 3));
    }
    const int k = groups - 1;
    MixRows(c(2 * k - 2), 1, c(2 * k), 7, width, o(4 * k));
    MixRows(c(2 * k - 1), 3, c(2 * k + 1), 5, width, o(4 * k + 1));
    std::memcpy(o(4 * k + 2), c(2 * k), static_cast<size_t>(width));
    MixRows(c(2 * k), 1, c(2 * k + 1), 7, width, o(4 * k + 3));
}

void UpsampleHorizontal(const uint8_t* in, int width, int rows, uint8_t* out)
{
    // The last 8 samples of a row are doubled; those before are each
    // followed by the rounded mean with their right neighbour.
    const int interpolated = std::max(width - 8, 0);
    for (int row = 0; row < rows; ++row) {
        const uint8_t* __restrict c = in + static_cast<size_t>(row) * width;
        uint8_t* __restrict o = out + static_cast<size_t>(row) * width * 2;
        int i = 0;
        for (; i + kStep <= interpolated; i += kStep)
            for (int k = 0; k < kStep; ++k) {
                o[2 * (i + k)] = c[i + k];
                o[2 * (i + k) + 1] = static_cast<uint8_t>((c[i + k] + c[i + k + 1] + 1) >> 1);
            }
        for (; i < interpolated; ++i) {
            o[2 * i] = c[i];
            o[2 * i + 1] = static_cast<uint8_t>((c[i] + c[i + 1] + 1) >> 1);
        }
        for (i = interpolated; i < width; ++i)
            o[2 * i] = o[2 * i + 1] = c[i];
    }
}

Converter::Converter(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const int codedWidth = CodedWidth(width), codedHeight = CodedHeight(height);
    const size_t full = static_cast<size_t>(codedWidth) * codedHeight;
    cb422_ = Allocate(full / 2);
    cr422_ = Allocate(full / 2);
    cb444_ = Allocate(full);
    cr444_ = Allocate(full);
    if (!valid())
        return;
    width_ = width;
    height_ = height;
    codedWidth_ = codedWidth;
    codedHeight_ = codedHeight;
}

Converter::~Converter() = default;

bool Converter::valid() const { return cb422_ && cr422_ && cb444_ && cr444_; }

bool Converter::fits(const DecodedFrame& frame) const
{
    const size_t luma = static_cast<size_t>(codedWidth_) * codedHeight_;
    return valid() && frame.width == width_ && frame.height == height_ && frame.codedWidth == codedWidth_ &&
           frame.codedHeight == codedHeight_ && frame.y.size() >= luma && frame.cb.size() >= luma / 4 &&
           frame.cr.size() >= luma / 4;
}

void Converter::upsample(const DecodedFrame& frame)
{
    const int chromaWidth = codedWidth_ / 2;
    UpsampleVertical(frame.cb.data(), chromaWidth, codedHeight_, cb422_.get());
    UpsampleVertical(frame.cr.data(), chromaWidth, codedHeight_, cr422_.get());
    UpsampleHorizontal(cb422_.get(), chromaWidth, codedHeight_, cb444_.get());
    UpsampleHorizontal(cr422_.get(), chromaWidth, codedHeight_, cr444_.get());
}

void Converter::convertRows(const DecodedFrame& frame, bool top, RgbImage& image) const
{
    const size_t rowBytes = static_cast<size_t>(width_) * 3;
    for (int row = top ? 0 : 1; row < height_; row += 2) {
        const size_t at = static_cast<size_t>(row) * codedWidth_;
        // Bottom-up: picture row 0 is the last row in memory.
        uint8_t* out = image.bgr.data() + static_cast<size_t>(height_ - 1 - row) * rowBytes;
        ConvertRow(frame.y.data() + at, cb444_.get() + at, cr444_.get() + at, width_, out);
    }
}

void Converter::doubleLines(bool top, RgbImage& image) const
{
    // Each converted line onto its neighbour of the other field: line 2m of
    // the top field onto 2m + 1, line 2m + 1 of the bottom field onto 2m.
    const size_t rowBytes = static_cast<size_t>(width_) * 3;
    for (int row = top ? 0 : 1; row < height_; row += 2) {
        const int other = top ? row + 1 : row - 1;
        if (other >= height_)
            continue;
        std::memcpy(image.bgr.data() + static_cast<size_t>(height_ - 1 - other) * rowBytes,
                    image.bgr.data() + static_cast<size_t>(height_ - 1 - row) * rowBytes, rowBytes);
    }
}

namespace {

bool SizeImage(RgbImage& image, int width, int height)
{
    image.width = width;
    image.height = height;
    image.bgr.resize(static_cast<size_t>(width) * height * 3);
    return true;
}

void EmptyImage(RgbImage& image)
{
    image.width = image.height = 0;
    image.bgr.clear();
}

} // namespace

void Converter::convertField(const DecodedFrame& frame, bool top, RgbImage& image)
{
    if (!fits(frame))
        return EmptyImage(image);
    SizeImage(image, width_, height_);
    upsample(frame);
    convertRows(frame, top, image);
}

void Converter::convertFrame(const DecodedFrame& frame, RgbImage& image)
{
    if (!fits(frame))
        return EmptyImage(image);
    SizeImage(image, width_, height_);
    upsample(frame);
    convertRows(frame, frame.firstFieldTop, image);
    convertRows(frame, !frame.firstFieldTop, image);
}

void Converter::showFrame(const DecodedFrame& frame, FieldDisplay mode, RgbImage& image)
{
    if (!fits(frame))
        return EmptyImage(image);
    SizeImage(image, width_, height_);
    upsample(frame);
    convertRows(frame, frame.firstFieldTop, image);
    if (mode == FieldDisplay::DoubleFirstField)
        doubleLines(frame.firstFieldTop, image);
    else
        convertRows(frame, !frame.firstFieldTop, image);
}

} // namespace vexlin::cutdesk
