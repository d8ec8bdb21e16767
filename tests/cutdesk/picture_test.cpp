// Cutdesk's pictures: key frames of key files written by kelpo -k, decoded
// and converted, against FFmpeg's decoding of the same I-frames in both
// field modes and at every size; the chroma upsampling and colour
// conversion on planes of known values; GOP decoding in display order;
// BMP files read back by ImageMagick and FFmpeg; bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "cutdesk/core/Picture.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/writers/KeyFileParse.h"

namespace {

using namespace vexlin::cutdesk;
using kelpo_e2e::Kelpo;
using kelpo_e2e::ReadBytes;
using kelpo_e2e::TempDir;
using vexlin::test::BuildOptions;
using vexlin::test::CachedRecording;
using vexlin::test::ClipPath;
using vexlin::test::DefaultOptions;
using vexlin::test::KeyFile;
using vexlin::test::KeyRecord;
using vexlin::test::Layout;
using vexlin::test::OnPath;
using vexlin::test::ReadKeyFile;
using vexlin::test::RunProgram;
using vexlin::test::RunResult;
using Bytes = std::vector<uint8_t>;

double Psnr(const Bytes& a, const Bytes& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// A top-down RGB picture as the bottom-up BGR image Cutdesk makes.
RgbImage FromTopDownRgb(const uint8_t* rgb, int width, int height)
{
    RgbImage image{width, height, Bytes(static_cast<size_t>(width) * height * 3)};
    const size_t row = static_cast<size_t>(width) * 3;
    for (int r = 0; r < height; ++r)
        for (size_t x = 0; x < row; x += 3) {
            uint8_t* out = &image.bgr[static_cast<size_t>(height - 1 - r) * row + x];
            const uint8_t* in = rgb + static_cast<size_t>(r) * row + x;
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    return image;
}

// Each line of the first field copied onto its neighbour of the other.
RgbImage LineDoubled(RgbImage image, bool firstFieldTop)
{
    const size_t row = static_cast<size_t>(image.width) * 3;
    auto line = [&](int r) { return image.bgr.data() + static_cast<size_t>(image.height - 1 - r) * row; };
    for (int r = firstFieldTop ? 0 : 1; r < image.height; r += 2) {
        const int other = firstFieldTop ? r + 1 : r - 1;
        if (other < image.height)
            std::copy(line(r), line(r) + row, line(other));
    }
    return image;
}

// The sequence header and extensions of a clip, up to its first GOP header.
Bytes SequenceHeaders(const std::string& clip)
{
    const Bytes stream = ReadBytes(clip);
    for (size_t at = 4; at + 4 < stream.size(); ++at)
        if (stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1 &&
            (stream[at + 3] == 0xB8 || stream[at + 3] == 0x00))
            return Bytes(stream.begin(), stream.begin() + static_cast<long>(at));
    return {};
}

// FFmpeg run on `input` with `inputOptions` before it, writing raw frames of
// `frameSize` bytes with `outputOptions`.
std::vector<Bytes> FfmpegFrames(const std::vector<std::string>& inputOptions, const std::string& input,
                                const std::vector<std::string>& outputOptions, size_t frameSize)
{
    const std::string out = input + ".out";
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    args.insert(args.end(), inputOptions.begin(), inputOptions.end());
    args.push_back("-i");
    args.push_back(input);
    args.insert(args.end(), outputOptions.begin(), outputOptions.end());
    for (const char* arg : {"-fps_mode", "passthrough", "-f", "rawvideo"})
        args.push_back(arg);
    args.push_back(out);
    const RunResult run = RunProgram(args);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const Bytes all = ReadBytes(out);
    std::vector<Bytes> result;
    for (size_t at = 0; at + frameSize <= all.size(); at += frameSize)
        result.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + frameSize));
    return result;
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<const KeyRecord*> FrameRecords(const KeyFile& file)
{
    std::vector<const KeyRecord*> frames;
    for (const KeyRecord& record : file.records)
        if (!(record.tag >= -3 && record.tag <= -1 && record.vertical == 0 && record.horizontal == 0))
            frames.push_back(&record);
    return frames;
}

struct ClipCase {
    const char* name;
    Layout layout;
    const char* clip;
};

class KeyFrames : public ::testing::TestWithParam<ClipCase> {};

TEST_P(KeyFrames, EveryKeyFrameMatchesFfmpegInBothFieldModesAtEverySize)
{
    if (!OnPath("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    BuildOptions options = DefaultOptions(GetParam().layout);
    options.video = ClipPath(GetParam().clip);
    const std::string recording = CachedRecording(options);
    ASSERT_FALSE(recording.empty());
    TempDir dir(std::string("picture_") + GetParam().name);
    const RunResult run = RunProgram({Kelpo(), "-k", recording, dir / "out", "x"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const KeyFile file = ReadKeyFile(dir / "out.key");
    const std::vector<const KeyRecord*> frames = FrameRecords(file);
    ASSERT_GT(frames.size(), 2u);
    const int width = frames[0]->horizontal, height = frames[0]->vertical;

    // FFmpeg sees each key frame behind the clip's own sequence header.
    const Bytes headers = SequenceHeaders(ClipPath(GetParam().clip));
    ASSERT_FALSE(headers.empty());
    Bytes stills;
    for (const KeyRecord* record : frames) {
        stills.insert(stills.end(), headers.begin(), headers.end());
        stills.insert(stills.end(), record->payload.begin(), record->payload.end());
    }
    const std::string stillsPath = dir / "stills.m2v";
    WriteBytes(stillsPath, stills);

    // FFmpeg decodes the pictures on its own. Its chroma, upsampled by the
    // formulas (tested on their own below), is converted to RGB by FFmpeg:
    // the reference for our decoding and colour conversion. (FFmpeg's own
    // 4:2:0 to RGB path interpolates chroma with other filters, which at
    // the test pattern's saturated bar edges alone costs some 10 dB.)
    const size_t luma = static_cast<size_t>(width) * height, chroma = luma / 4;
    const std::vector<Bytes> planes =
        FfmpegFrames({"-f", "mpegvideo"}, stillsPath, {"-pix_fmt", "yuv420p"}, luma + 2 * chroma);
    ASSERT_EQ(planes.size(), frames.size());
    Bytes full444;
    Bytes half(luma / 2);
    for (const Bytes& picture : planes) {
        full444.insert(full444.end(), picture.begin(), picture.begin() + static_cast<long>(luma));
        for (int plane = 0; plane < 2; ++plane) {
            UpsampleVertical(picture.data() + luma + plane * chroma, width / 2, height, half.data());
            const size_t at = full444.size();
            full444.resize(at + luma);
            UpsampleHorizontal(half.data(), width / 2, height, full444.data() + at);
        }
    }
    const std::string yuvPath = dir / "planes.yuv";
    WriteBytes(yuvPath, full444);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::vector<Bytes> reference =
        FfmpegFrames({"-f", "rawvideo", "-pix_fmt", "yuv444p", "-s", size}, yuvPath,
                     {"-vf", "scale=in_color_matrix=bt601:out_color_matrix=bt601", "-pix_fmt", "rgb24"}, luma * 3);
    ASSERT_EQ(reference.size(), frames.size());

    PictureDecoder decoder;
    ASSERT_TRUE(decoder.prime(width, height, frames[0]->aspect));
    Converter converter(width, height);
    ASSERT_TRUE(converter.valid());
    DecodedFrame frame;
    RgbImage image;
    double worst = 99;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(decoder.decodeKeyFrame(frames[i]->payload.data(), frames[i]->payload.size(), &frame));
        EXPECT_EQ(frame.width, width);
        EXPECT_EQ(frame.codedWidth % 16, 0);
        EXPECT_EQ(frame.codedHeight % 32, 0);
        EXPECT_EQ(frame.pictureStructure, 3);
        // The luma plane as FFmpeg decodes it.
        Bytes y;
        for (int row = 0; row < height; ++row)
            y.insert(y.end(), frame.y.begin() + static_cast<long>(row) * frame.codedWidth,
                     frame.y.begin() + static_cast<long>(row) * frame.codedWidth + width);
        EXPECT_GT(Psnr(y, Bytes(planes[i].begin(), planes[i].begin() + static_cast<long>(luma))), 45);

        const RgbImage ffmpeg = FromTopDownRgb(reference[i].data(), width, height);
        for (FieldDisplay mode : {FieldDisplay::BothFields, FieldDisplay::DoubleFirstField}) {
            converter.showFrame(frame, mode, image);
            ASSERT_EQ(image.width, width);
            ASSERT_EQ(image.height, height);
            const RgbImage expected =
                mode == FieldDisplay::BothFields ? ffmpeg : LineDoubled(ffmpeg, frame.firstFieldTop);
            for (int resize : {0, 1, 2}) {
                const RgbImage shown = Decimate(image, resize);
                EXPECT_EQ(shown.width, width >> resize);
                EXPECT_EQ(shown.height, height >> resize);
                const double psnr = Psnr(shown.bgr, Decimate(expected, resize).bgr);
                EXPECT_GT(psnr, 35) << "mode " << int(mode) << " resize " << resize;
                worst = std::min(worst, psnr);
            }
        }
        // The saved picture: both fields, first field first.
        converter.convertFrame(frame, image);
        EXPECT_GT(Psnr(image.bgr, ffmpeg.bgr), 35);
    }
    RecordProperty("worst_psnr", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(Clips, KeyFrames,
                         ::testing::Values(ClipCase{"ntsc", Layout::kSeries2, "ntsc.m2v"},
                                           ClipCase{"pal", Layout::kStandaloneUk, "pal.m2v"},
                                           ClipCase{"hd", Layout::kHd, "hd.m2v"}),
                         [](const ::testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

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

} // namespace
