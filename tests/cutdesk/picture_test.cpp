// Cutdesk's pictures on planes of known values: the chroma upsampling
// formulas, the colour conversion with its clamping, the fields, the two
// display modes and bottom-up rows, decimation, the fixed-aspect
// resampling, BMP files, and the decoder on bad input.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cutdesk/core/Picture.h"
#include "tests/e2e/KelpoHarness.h"

namespace {

using namespace vexlin::cutdesk;
using kelpo_e2e::ReadBytes;
using kelpo_e2e::TempDir;
using Bytes = std::vector<uint8_t>;

TEST(ChromaUpsampling, VerticalFollowsTheFieldAwareFormulas)
{
    // One column, 16 luma rows: chroma rows c[0..7] and four groups.
    const Bytes c = {0, 80, 16, 96, 32, 112, 48, 128};
    Bytes o(16);
    UpsampleVertical(c.data(), 1, 16, o.data());
    // First group: c0, (5c1+3c0)/8, (5c0+3c2)/8, (7c1+c3)/8;
    // middle groups k: (c[2k-2]+7c[2k])/8, (3c[2k-1]+5c[2k+1])/8,
    // (5c[2k]+3c[2k+2])/8, (7c[2k+1]+c[2k+3])/8;
    // last group: the first two as the middle ones, then c[2k], (c[2k]+7c[2k+1])/8.
    const Bytes expected = {0, 50, 6, 82, 14, 90, 22, 98, 30, 106, 38, 114, 46, 122, 48, 118};
    EXPECT_EQ(o, expected);
}

TEST(ChromaUpsampling, HorizontalAveragesNeighboursAndDoublesTheLastEight)
{
    const Bytes c = {10, 21, 40, 41, 50, 60, 70, 80, 90, 100, 110, 120, 7, 9, 11, 13, 15, 17, 19, 21};
    Bytes o(c.size() * 2);
    UpsampleHorizontal(c.data(), 10, 2, o.data());
    // Row 0: 10 samples, 2 averaged; row 1 starts at sample 10.
    EXPECT_EQ(Bytes(o.begin(), o.begin() + 20),
              (Bytes{10, 16, 21, 31, 40, 40, 41, 41, 50, 50, 60, 60, 70, 70, 80, 80, 90, 90, 100, 100}));
    EXPECT_EQ(Bytes(o.begin() + 20, o.end()),
              (Bytes{110, 115, 120, 64, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15, 17, 17, 19, 19, 21, 21}));
}

// A frame of one colour per field.
DecodedFrame TwoFieldFrame(int width, int height, uint8_t topY, uint8_t bottomY, uint8_t cb, uint8_t cr)
{
    DecodedFrame frame;
    frame.width = frame.codedWidth = width;
    frame.height = frame.codedHeight = height;
    frame.y.resize(static_cast<size_t>(width) * height);
    for (int r = 0; r < height; ++r)
        std::fill_n(frame.y.begin() + static_cast<long>(r) * width, width, r % 2 == 0 ? topY : bottomY);
    frame.cb.assign(frame.y.size() / 4, cb);
    frame.cr.assign(frame.y.size() / 4, cr);
    return frame;
}

TEST(ColourConversion, StudioRangeToFullRangeWithClamping)
{
    struct Case {
        uint8_t y, cb, cr;
        uint8_t b, g, r;
    } cases[] = {
        {16, 128, 128, 0, 0, 0},     {235, 128, 128, 255, 255, 255}, {126, 128, 128, 128, 128, 128},
        {16, 16, 128, 0, 44, 0},     // blue below zero gives 0
        {81, 90, 240, 0, 0, 254},    // BT.601 red
        {145, 54, 34, 1, 255, 0},    // BT.601 green, red below zero
    };
    Converter converter(32, 32);
    RgbImage image;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.y));
        const DecodedFrame frame = TwoFieldFrame(32, 32, c.y, c.y, c.cb, c.cr);
        converter.convertFrame(frame, image);
        ASSERT_EQ(image.bgr.size(), 32u * 32 * 3);
        EXPECT_EQ(image.bgr[0], c.b);
        EXPECT_EQ(image.bgr[1], c.g);
        EXPECT_EQ(image.bgr[2], c.r);
        EXPECT_EQ(image.bgr[5 * 3 + 1], image.bgr[1]); // uniform
    }
}

TEST(ColourConversion, FieldsBottomUpAndTheTwoDisplayModes)
{
    Converter converter(32, 32);
    RgbImage image;
    // Top field white, bottom field black.
    DecodedFrame frame = TwoFieldFrame(32, 32, 235, 16, 128, 128);
    const size_t row = 32 * 3;
    auto line = [&](int pictureRow) { return image.bgr[static_cast<size_t>(31 - pictureRow) * row]; };
    for (bool topFirst : {true, false}) {
        SCOPED_TRACE(topFirst);
        frame.firstFieldTop = topFirst;
        converter.showFrame(frame, FieldDisplay::DoubleFirstField, image);
        for (int r = 0; r < 32; ++r)
            EXPECT_EQ(line(r), topFirst ? 255 : 0) << r;
        converter.showFrame(frame, FieldDisplay::BothFields, image);
        for (int r = 0; r < 32; ++r)
            EXPECT_EQ(line(r), r % 2 == 0 ? 255 : 0) << r;
        // Picture row 0 (top field) is the last row in memory.
        EXPECT_EQ(image.bgr[31 * row], 255);
        EXPECT_EQ(image.bgr[0], 0);
    }
    // One field alone leaves the other's lines as they were.
    image.bgr.assign(image.bgr.size(), 7);
    converter.convertField(frame, false, image);
    EXPECT_EQ(line(1), 0);
    EXPECT_EQ(line(0), 7);
    // A frame of another size is not converted.
    converter.convertFrame(TwoFieldFrame(64, 32, 16, 16, 128, 128), image);
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(image.bgr.empty());
}

TEST(ColourConversion, EveryPixelAsTheFormulaGivesIt)
{
    // Random planes, 36 pixels a row inside 48-pixel planes: the packed
    // steps and the pixels after them against the formula itself.
    DecodedFrame frame;
    frame.width = 36;
    frame.height = 32;
    frame.codedWidth = 48;
    frame.codedHeight = 32;
    uint32_t seed = 99;
    auto random = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (Bytes* plane : {&frame.y, &frame.cb, &frame.cr}) {
        plane->resize(plane == &frame.y ? 48u * 32 : 24u * 16);
        for (uint8_t& sample : *plane)
            sample = random();
    }
    frame.firstFieldTop = true;
    Bytes cb(48 * 32), cr(48 * 32), half(24 * 32);
    UpsampleVertical(frame.cb.data(), 24, 32, half.data());
    UpsampleHorizontal(half.data(), 24, 32, cb.data());
    UpsampleVertical(frame.cr.data(), 24, 32, half.data());
    UpsampleHorizontal(half.data(), 24, 32, cr.data());
    Converter converter(36, 32);
    RgbImage image;
    converter.convertFrame(frame, image);
    ASSERT_EQ(image.bgr.size(), 36u * 32 * 3);
    auto clamp = [](int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); };
    for (int row = 0; row < 32; ++row)
        for (int x = 0; x < 36; ++x) {
            const size_t at = static_cast<size_t>(row) * 48 + x;
            const int base = (frame.y[at] - 16) * 9539 + 4096, u = cb[at] - 128, v = cr[at] - 128;
            const uint8_t* pixel = &image.bgr[(static_cast<size_t>(31 - row) * 36 + x) * 3];
            ASSERT_EQ(pixel[0], clamp((base + 16525 * u) >> 13)) << row << "," << x;
            ASSERT_EQ(pixel[1], clamp((base - 6660 * v - 3209 * u) >> 13)) << row << "," << x;
            ASSERT_EQ(pixel[2], clamp((base + 13075 * v) >> 13)) << row << "," << x;
        }
}

TEST(ChromaUpsampling, LongRowsAsShortOnes)
{
    // The packed steps of a long row give what the formula gives.
    Bytes c(360);
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = static_cast<uint8_t>(i * 37 % 251);
    Bytes o(720);
    UpsampleHorizontal(c.data(), 360, 1, o.data());
    for (size_t i = 0; i < 360; ++i) {
        ASSERT_EQ(o[2 * i], c[i]) << i;
        ASSERT_EQ(o[2 * i + 1], i < 352 ? (c[i] + c[i + 1] + 1) >> 1 : c[i]) << i;
    }
}

TEST(Decimation, EverySecondOrFourthPixelFromTheFirstInMemory)
{
    RgbImage image{8, 8, Bytes(8 * 8 * 3)};
    for (size_t i = 0; i < image.bgr.size(); ++i)
        image.bgr[i] = static_cast<uint8_t>(i / 3); // pixel number in memory
    const RgbImage half = Decimate(image, 1), quarter = Decimate(image, 2);
    EXPECT_EQ(half.width, 4);
    EXPECT_EQ(half.height, 4);
    EXPECT_EQ(half.bgr[0], 0);
    EXPECT_EQ(half.bgr[3], 2);
    EXPECT_EQ(half.bgr[4 * 3], 16);
    EXPECT_EQ(quarter.width, 2);
    EXPECT_EQ(quarter.bgr, (Bytes{0, 0, 0, 4, 4, 4, 32, 32, 32, 36, 36, 36}));
    EXPECT_EQ(Decimate(image, 0).bgr, image.bgr);
    // 720 x 480 at a quarter: 180 x 120.
    const RgbImage big = Decimate(RgbImage{720, 480, Bytes(720 * 480 * 3)}, 2);
    EXPECT_EQ(big.width, 180);
    EXPECT_EQ(big.height, 120);
}

TEST(TopDownRgb, RowsReversedAndChannelsSwapped)
{
    // Two rows of one pixel: memory row 0 is the picture's bottom row.
    const RgbImage image{1, 2, Bytes{1, 2, 3, 4, 5, 6}};
    Bytes rgb;
    TopDownRgb(image, rgb);
    EXPECT_EQ(rgb, (Bytes{6, 5, 4, 3, 2, 1}));
}

RgbImage Columns(const Bytes& values, int height)
{
    RgbImage image{static_cast<int>(values.size()), height, {}};
    for (int row = 0; row < height; ++row)
        for (uint8_t value : values)
            image.bgr.insert(image.bgr.end(), {value, value, value});
    return image;
}

Bytes FirstRow(const RgbImage& image)
{
    Bytes row;
    for (int x = 0; x < image.width; ++x)
        row.push_back(image.bgr[static_cast<size_t>(x) * 3]);
    return row;
}

TEST(FixedAspect, AveragesThePixelsNearEachCentre)
{
    // Widened 3 -> 4 (s = 4/3): centres 0, 0.75, 1.5, 2.25; the third takes
    // pixels 1 and 2 at half weight each, each half truncated.
    EXPECT_EQ(FirstRow(FixedAspect(Columns({10, 101, 201}, 3))), (Bytes{10, 101, 150, 201}));
    // Narrowed 8 -> 4 (s = 1/2): centres 0, 2, 4, 6, each with the pixels
    // within 1 of it, at a third or a half each.
    EXPECT_EQ(FirstRow(FixedAspect(Columns({0, 10, 20, 30, 40, 50, 60, 70}, 3))), (Bytes{5, 19, 39, 59}));
}

TEST(FixedAspect, SavedFrom720Or480ColumnsAs640By480)
{
    TempDir dir("picture_fixed");
    for (int width : {720, 480}) {
        SCOPED_TRACE(width);
        const RgbImage wide = FixedAspect(Columns(Bytes(static_cast<size_t>(width), 90), 480));
        EXPECT_EQ(wide.width, 640);
        EXPECT_EQ(wide.height, 480);
        const std::string path = dir / ("fixed" + std::to_string(width) + ".bmp");
        ASSERT_TRUE(WriteBmp(path, wide));
        const Bytes file = ReadBytes(path);
        ASSERT_EQ(file.size(), 921654u);
        // The two headers, then the rows as the image holds them.
        const Bytes header = {'B', 'M', 0x36, 0x10, 0x0E, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0x80, 2, 0, 0,
                              0xE0, 1, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 0, 0x10, 0x0E, 0, 0xC4, 0x0E, 0, 0, 0xC4,
                              0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 54), header);
        EXPECT_EQ(Bytes(file.begin() + 54, file.end()), wide.bgr);
    }
}

TEST(WriteBmp, AFileThatCannotBeWrittenIsRefused)
{
    TempDir dir("picture_unwritable");
    const RgbImage image = Columns(Bytes(16, 1), 16);
    EXPECT_FALSE(WriteBmp(dir / "missing/picture.bmp", image));
    EXPECT_FALSE(WriteBmp(dir / "empty.bmp", RgbImage{}));
    // A full disk.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(WriteBmp("/dev/full", image));
    }
}

TEST(PictureDecoder, RefusesSizesASequenceHeaderCannotHold)
{
    PictureDecoder decoder;
    for (auto [width, height] : {std::pair{0, 480}, {720, 0}, {-16, 480}, {4096, 4096}, {720, 4096}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        EXPECT_FALSE(decoder.prime(width, height, 2));
    }
    // Refused priming leaves nothing to decode with.
    const Bytes picture = {0, 0, 1, 0, 0, 0x0F, 0xFF, 0xF8};
    DecodedFrame frame;
    EXPECT_FALSE(decoder.decodeKeyFrame(picture.data(), picture.size(), &frame));
    EXPECT_TRUE(decoder.prime(4095, 16, 9)); // an unknown aspect code only labels the sequence
}

TEST(PictureDecoder, InputThatIsNotAnMpeg2PictureShowsNothing)
{
    PictureDecoder decoder;
    ASSERT_TRUE(decoder.prime(720, 480, 2));
    Bytes noise(65536);
    uint32_t seed = 12345;
    for (uint8_t& byte : noise) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    // An MPEG-1 picture: picture header, then a slice, no coding extension.
    const Bytes mpeg1 = {0, 0, 1, 0, 0, 0x0F, 0xFF, 0xF8, 0, 0, 1, 1, 0x0A, 0xFF, 0xFF};
    Bytes lone = {0, 0, 1, 0};
    // A picture header and coding extension followed by noise: decoded as
    // far as it goes, whatever that gives, without harm.
    Bytes garbled = {0, 0, 1, 0, 0, 0x0F, 0xFF, 0xF8, 0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0x41, 0x80, 0, 0, 1, 1};
    garbled.insert(garbled.end(), noise.begin(), noise.end());
    DecodedFrame frame;
    EXPECT_FALSE(decoder.decodeKeyFrame(nullptr, 0, &frame));
    EXPECT_FALSE(decoder.decodeKeyFrame(noise.data(), 0, &frame));
    EXPECT_FALSE(decoder.decodeKeyFrame(mpeg1.data(), mpeg1.size(), &frame));
    EXPECT_FALSE(decoder.decodeKeyFrame(lone.data(), lone.size(), &frame));
    for (uint8_t& byte : noise)
        if (byte == 1)
            byte = 2; // no start code at all
    EXPECT_FALSE(decoder.decodeKeyFrame(noise.data(), noise.size(), &frame));
    if (decoder.decodeKeyFrame(garbled.data(), garbled.size(), &frame)) {
        EXPECT_EQ(frame.y.size(), 720u * 480);
        EXPECT_EQ(frame.cb.size(), 360u * 240);
    }
    // GOP decoding of the same: no picture header, or nothing harmful.
    decoder.beginRun();
    int outputs = 0;
    auto count = [&](const DecodedFrame&) { ++outputs; };
    EXPECT_FALSE(decoder.decodeReordered(noise.data(), noise.size(), count));
    EXPECT_TRUE(decoder.decodeReordered(garbled.data(), garbled.size(), count));
    EXPECT_TRUE(decoder.decodeReordered(garbled.data(), garbled.size(), count));
    decoder.endRun(count);
    EXPECT_LE(outputs, 1);
}

} // namespace
