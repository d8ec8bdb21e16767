// Cutdesk's chroma upsampling and BT.601 colour conversion: decoded 4:2:0
// frames to bottom-up BGR images, one field at a time. The inner loops are
// plain loops over a row, written so that the compiler turns them into
// packed integer code.
#include "cutdesk/core/Picture.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexlin::cutdesk {
namespace {

// The row mixing works in steps of a fixed number of samples with the rest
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

// The colour conversion of one pixel, as written: 13-bit fixed point,
// each channel clamped.
inline void ConvertPixel(int y, int cb, int cr, uint8_t* bgr)
{
    const int base = (y - 16) * 9539 + 4096;
    const int u = cb - 128, v = cr - 128;
    const int b = (base + 16525 * u) >> 13;
    const int r = (base + 13075 * v) >> 13;
    const int g = (base - 6660 * v - 3209 * u) >> 13;
    bgr[0] = static_cast<uint8_t>(std::clamp(b, 0, 255));
    bgr[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
    bgr[2] = static_cast<uint8_t>(std::clamp(r, 0, 255));
}

// One row of the colour conversion: n pixels from the full-size planes to
// blue, green, red. Eight pixels a step in SSE2 where there is SSE2 (every
// x86-64): the compiler does not vectorise the 32-bit products or the
// three-byte pixels by itself. Each product pair is one multiply-add of
// 16-bit values into exact 32-bit sums (the same sums as ConvertPixel's),
// and the packs saturate to 0 .. 255 as the clamps do.
void ConvertRow(const uint8_t* __restrict y, const uint8_t* __restrict cb, const uint8_t* __restrict cr, int n,
                uint8_t* __restrict bgr)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i lumaOffset = _mm_set1_epi16(16), chromaOffset = _mm_set1_epi16(128);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i blueWeights = _mm_setr_epi16(9539, 16525, 9539, 16525, 9539, 16525, 9539, 16525);
    const __m128i redWeights = _mm_setr_epi16(9539, 13075, 9539, 13075, 9539, 13075, 9539, 13075);
    const __m128i greenWeights = _mm_setr_epi16(9539, -6660, 9539, -6660, 9539, -6660, 9539, -6660);
    // -3209 Cb' plus the rounding, from pairs (Cb', 1).
    const __m128i greenBlueWeights = _mm_setr_epi16(-3209, 4096, -3209, 4096, -3209, 4096, -3209, 4096);
    const __m128i rounding = _mm_set1_epi32(4096);
    auto load = [&](const uint8_t* at, __m128i offset) {
        return _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), zero), offset);
    };
    // (a, b) pairs of the low and high four pixels, multiplied and added.
    auto products = [](__m128i a, __m128i b, __m128i weights, __m128i* low, __m128i* high) {
        *low = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights);
        *high = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights);
    };
    auto channel = [](__m128i low, __m128i high) {
        const __m128i words = _mm_packs_epi32(_mm_srai_epi32(low, 13), _mm_srai_epi32(high, 13));
        return _mm_packus_epi16(words, words);
    };
    alignas(16) uint8_t blue[16], green[16], red[16];
    for (; x + 8 <= n; x += 8) {
        const __m128i luma = load(y + x, lumaOffset);
        const __m128i u = load(cb + x, chromaOffset), v = load(cr + x, chromaOffset);
        __m128i low, high, extraLow, extraHigh;
        products(luma, u, blueWeights, &low, &high);
        _mm_store_si128(reinterpret_cast<__m128i*>(blue),
                        channel(_mm_add_epi32(low, rounding), _mm_add_epi32(high, rounding)));
        products(luma, v, redWeights, &low, &high);
        _mm_store_si128(reinterpret_cast<__m128i*>(red),
                        channel(_mm_add_epi32(low, rounding), _mm_add_epi32(high, rounding)));
        products(luma, v, greenWeights, &low, &high);
        products(u, one, greenBlueWeights, &extraLow, &extraHigh);
        _mm_store_si128(reinterpret_cast<__m128i*>(green),
                        channel(_mm_add_epi32(low, extraLow), _mm_add_epi32(high, extraHigh)));
        uint8_t* out = bgr + 3 * x;
        for (int k = 0; k < 8; ++k) {
            out[3 * k] = blue[k];
            out[3 * k + 1] = green[k];
            out[3 * k + 2] = red[k];
        }
    }
#endif
    for (; x < n; ++x)
        ConvertPixel(y[x], cb[x], cr[x], bgr + 3 * x);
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
#if defined(__SSE2__)
        // Sixteen samples a step: the rounded mean is one instruction, and
        // the samples and means are interleaved by two unpacks.
        for (; i + 16 <= interpolated; i += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i + 1));
            const __m128i mean = _mm_avg_epu8(here, next);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i), _mm_unpacklo_epi8(here, mean));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i + 16), _mm_unpackhi_epi8(here, mean));
        }
#endif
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

void Converter::showField(const DecodedFrame& frame, bool top, RgbImage& image)
{
    if (!fits(frame))
        return EmptyImage(image);
    SizeImage(image, width_, height_);
    upsample(frame);
    convertRows(frame, top, image);
    doubleLines(top, image);
}

} // namespace vexlin::cutdesk
