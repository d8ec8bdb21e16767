// Cutdesk's pictures from key files that kelpo -k writes from builder
// recordings: every key frame decodes, and its pictures in both field modes
// and at every size match FFmpeg's; GOP decoding gives the pictures in
// display order; a saved BMP reads back in ImageMagick and FFmpeg; a key
// frame cut short still shows what it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "cutdesk/core/KeyFile.h"
#include "cutdesk/core/Picture.h"
#include "tests/cutdesk/PictureReference.h"
#include "tests/e2e/KelpoHarness.h"

namespace {

using namespace vexlin::cutdesk;
using kelpo_e2e::Kelpo;
using kelpo_e2e::ReadBytes;
using kelpo_e2e::TempDir;
using vexlin::test::BuildOptions;
using vexlin::test::CachedRecording;
using vexlin::test::ClipPath;
using vexlin::test::DefaultOptions;
using vexlin::test::Layout;
using vexlin::test::OnPath;
using vexlin::test::RunProgram;
using vexlin::test::RunResult;
using Bytes = std::vector<uint8_t>;
using namespace vexlin::cutdesk::reference;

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

// The key frames of a key file kelpo -k writes from a builder recording,
// read back through Cutdesk's key file index.
struct KeyFrames {
    int width = 0, height = 0, aspect = 0;
    std::vector<Bytes> pictures;
};

KeyFrames LoadKeyFrames(Layout layout, const char* clip, const TempDir& dir)
{
    KeyFrames keys;
    BuildOptions options = DefaultOptions(layout);
    options.video = ClipPath(clip);
    const std::string recording = CachedRecording(options);
    EXPECT_FALSE(recording.empty());
    const RunResult run = RunProgram({Kelpo(), "-k", recording, dir / "out", "x"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    KeyFile file;
    if (file.open(dir / "out.key") != KeyFileError::None)
        return keys;
    const int last = file.buildKeySamples();
    keys.width = file.width();
    keys.height = file.height();
    keys.aspect = file.aspect();
    for (int n = 0; n <= last; ++n) {
        KeyRecordHeader header;
        Bytes data;
        EXPECT_TRUE(file.fetchKeyRecord(n, &header, &data)) << n;
        keys.pictures.push_back(std::move(data));
    }
    return keys;
}

struct ClipCase {
    const char* name;
    Layout layout;
    const char* clip;
    bool topFieldFirst; // as FFmpeg reads the clip
};

void PrintTo(const ClipCase& c, std::ostream* out) { *out << c.name; }

class KeyFramePictures : public ::testing::TestWithParam<ClipCase> {};

TEST_P(KeyFramePictures, EveryKeyFrameMatchesFfmpegInBothFieldModesAtEverySize)
{
    if (!OnPath("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir(std::string("picture_") + GetParam().name);
    const KeyFrames keys = LoadKeyFrames(GetParam().layout, GetParam().clip, dir);
    ASSERT_GT(keys.pictures.size(), 2u);
    const int width = keys.width, height = keys.height;

    // FFmpeg sees each key frame behind the clip's own sequence header.
    const Bytes headers = SequenceHeaders(ClipPath(GetParam().clip));
    ASSERT_FALSE(headers.empty());
    Bytes stills;
    for (const Bytes& picture : keys.pictures) {
        stills.insert(stills.end(), headers.begin(), headers.end());
        stills.insert(stills.end(), picture.begin(), picture.end());
    }
    const std::string stillsPath = dir / "stills.m2v";
    WriteBytes(stillsPath, stills);

    // FFmpeg decodes the pictures on its own; the reference pictures are made from them.
    const size_t luma = static_cast<size_t>(width) * height, chroma = luma / 4;
    const std::vector<Bytes> planes =
        FfmpegFrames({"-f", "mpegvideo"}, stillsPath, {"-pix_fmt", "yuv420p"}, luma + 2 * chroma);
    ASSERT_EQ(planes.size(), keys.pictures.size());
    const std::vector<Bytes> reference = ReferenceRgb(planes, width, height, dir / "planes");
    ASSERT_EQ(reference.size(), keys.pictures.size());

    PictureDecoder decoder;
    ASSERT_TRUE(decoder.prime(width, height, keys.aspect));
    Converter converter(width, height);
    ASSERT_TRUE(converter.valid());
    DecodedFrame frame;
    RgbImage image;
    double worst = 99;
    for (size_t i = 0; i < keys.pictures.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(decoder.decodeKeyFrame(keys.pictures[i].data(), keys.pictures[i].size(), &frame));
        EXPECT_EQ(frame.width, width);
        EXPECT_EQ(frame.codedWidth % 16, 0);
        EXPECT_EQ(frame.codedHeight % 32, 0);
        EXPECT_EQ(frame.pictureStructure, 3);
        EXPECT_FALSE(frame.repeatFirstField);
        EXPECT_EQ(frame.topFieldFirst, GetParam().topFieldFirst);
        EXPECT_EQ(frame.firstFieldTop, GetParam().topFieldFirst);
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

INSTANTIATE_TEST_SUITE_P(Clips, KeyFramePictures,
                         ::testing::Values(ClipCase{"ntsc", Layout::kSeries2, "ntsc.m2v", true},
                                           ClipCase{"pal", Layout::kStandaloneUk, "pal.m2v", true},
                                           ClipCase{"hd", Layout::kHd, "hd.m2v", false}),
                         [](const ::testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

// The first key frame of the NTSC recording, decoded.
class KeyFrameFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OnPath("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is not installed";
        keys_ = LoadKeyFrames(Layout::kSeries2, "ntsc.m2v", dir_);
        ASSERT_FALSE(keys_.pictures.empty());
        ASSERT_TRUE(decoder_.prime(keys_.width, keys_.height, keys_.aspect));
        ASSERT_TRUE(decoder_.decodeKeyFrame(keys_.pictures[0].data(), keys_.pictures[0].size(), &frame_));
    }

    TempDir dir_{"picture_files"};
    KeyFrames keys_;
    PictureDecoder decoder_;
    DecodedFrame frame_;
};

TEST_F(KeyFrameFiles, ASavedBmpReadsBackInImageMagickAndFfmpeg)
{
    Converter converter(keys_.width, keys_.height);
    RgbImage image;
    converter.convertFrame(frame_, image);
    const std::string path = dir_ / "saved.bmp";
    ASSERT_TRUE(WriteBmp(path, image));
    Bytes rgb;
    TopDownRgb(image, rgb);
    // FFmpeg reads the very pixels back.
    const std::vector<Bytes> read = FfmpegFrames({}, path, {"-pix_fmt", "rgb24"}, rgb.size());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], rgb);
    if (OnPath("identify")) {
        const RunResult identify = RunProgram({"identify", "-format", "%m %w %h %z", path});
        EXPECT_EQ(identify.output.substr(0, 3), "BMP");
        EXPECT_NE(identify.output.find(" 720 480 8"), std::string::npos) << identify.output;
    }

    // The fixed-aspect picture: 640 x 480, as FFmpeg narrows it.
    const RgbImage fixed = FixedAspect(image);
    const std::string fixedPath = dir_ / "fixed.bmp";
    ASSERT_TRUE(WriteBmp(fixedPath, fixed));
    EXPECT_EQ(ReadBytes(fixedPath).size(), 921654u);
    if (OnPath("identify")) {
        const RunResult identify = RunProgram({"identify", "-format", "%w %h", fixedPath});
        EXPECT_EQ(identify.output, "640 480");
    }
    const std::vector<Bytes> narrowed =
        FfmpegFrames({}, path, {"-vf", "scale=640:480:flags=area", "-pix_fmt", "rgb24"}, 640u * 480 * 3);
    ASSERT_EQ(narrowed.size(), 1u);
    Bytes fixedRgb;
    TopDownRgb(fixed, fixedRgb);
    EXPECT_GT(Psnr(fixedRgb, narrowed[0]), 30);
}

TEST_F(KeyFrameFiles, AKeyFrameCutShortOrDamagedShowsWhatItHolds)
{
    // The first third of the picture's bytes: its top rows as in the whole
    // picture, the rest black.
    const Bytes& whole = keys_.pictures[0];
    DecodedFrame cut;
    ASSERT_TRUE(decoder_.decodeKeyFrame(whole.data(), whole.size() / 3, &cut));
    ASSERT_EQ(cut.y.size(), frame_.y.size());
    const size_t rows = 64 * static_cast<size_t>(frame_.codedWidth);
    EXPECT_EQ(Bytes(cut.y.begin(), cut.y.begin() + static_cast<long>(rows)),
              Bytes(frame_.y.begin(), frame_.y.begin() + static_cast<long>(rows)));
    EXPECT_EQ(Bytes(cut.y.end() - static_cast<long>(rows), cut.y.end()), Bytes(rows, 16));
    // Every cut-off length decodes or refuses without harm, and so does
    // the picture with bytes changed at random past its headers.
    for (size_t length = 0; length < whole.size(); length += 997)
        decoder_.decodeKeyFrame(whole.data(), length, &cut);
    uint32_t seed = 7;
    for (int round = 0; round < 200; ++round) {
        Bytes damaged = whole;
        for (int flip = 0; flip < 1 + round % 8; ++flip) {
            seed = seed * 1103515245u + 12345u;
            damaged[12 + (seed >> 8) % (damaged.size() - 12)] ^= static_cast<uint8_t>(1 + (seed >> 3) % 255);
        }
        if (decoder_.decodeKeyFrame(damaged.data(), damaged.size(), &cut)) {
            ASSERT_EQ(cut.y.size(), frame_.y.size());
            ASSERT_EQ(cut.cb.size(), frame_.cb.size());
        }
    }
    // The decoder is as good as before.
    ASSERT_TRUE(decoder_.decodeKeyFrame(whole.data(), whole.size(), &cut));
    EXPECT_EQ(cut.y, frame_.y);
}

TEST(GopDecoding, PicturesComeOutInDisplayOrderWithTheirFlags)
{
    if (!OnPath("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    vexlin::test::VideoSource source;
    std::string error;
    ASSERT_TRUE(vexlin::test::LoadVideoSource(ClipPath("ntsc.m2v"), &source, &error)) << error;
    // What a trimmed GOP list holds, in decode order: the second GOP from
    // its I picture on, without the B pictures shown before it, then the
    // next GOP's I picture and the B pictures shown just before that.
    std::vector<const vexlin::test::SourcePicture*> entries;
    int firstDisplay = -1;
    for (const vexlin::test::SourcePicture& picture : source.pictures) {
        if (picture.gop == 1 && (picture.pictureType != 3 || firstDisplay >= 0) &&
            !(picture.pictureType == 3 && picture.displayIndex < firstDisplay))
            entries.push_back(&picture);
        if (picture.gop == 1 && picture.pictureType == 1)
            firstDisplay = picture.displayIndex;
        if (picture.gop == 2 && (picture.pictureType == 1 || (picture.pictureType == 3 && entries.back()->gop == 2)))
            entries.push_back(&picture);
        if (picture.gop == 2 && picture.pictureType == 2)
            break;
    }
    ASSERT_EQ(entries.front()->pictureType, 1);
    const int nextI = entries[entries.size() - 3]->displayIndex;

    PictureDecoder decoder;
    ASSERT_TRUE(decoder.prime(source.width, source.height, 2));
    std::vector<DecodedFrame> shown;
    auto keep = [&](const DecodedFrame& frame) { shown.push_back(frame); };
    decoder.beginRun();
    for (const vexlin::test::SourcePicture* entry : entries)
        ASSERT_TRUE(decoder.decodeReordered(entry->bytes.data(), entry->bytes.size(), keep));
    decoder.endRun(keep);
    // Every picture from the key frame to the next I picture, which is not
    // output.
    ASSERT_EQ(static_cast<int>(shown.size()), nextI - firstDisplay);

    const int width = source.width, height = source.height;
    const size_t luma = static_cast<size_t>(width) * height;
    const std::vector<Bytes> decoded =
        FfmpegFrames({"-f", "mpegvideo"}, ClipPath("ntsc.m2v"), {"-frames:v", std::to_string(nextI), "-pix_fmt", "yuv420p"},
                     luma * 3 / 2);
    ASSERT_EQ(static_cast<int>(decoded.size()), nextI);
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        const DecodedFrame& frame = shown[i];
        EXPECT_EQ(frame.pictureStructure, 3);
        EXPECT_FALSE(frame.repeatFirstField);
        Bytes y;
        for (int row = 0; row < height; ++row)
            y.insert(y.end(), frame.y.begin() + static_cast<long>(row) * frame.codedWidth,
                     frame.y.begin() + static_cast<long>(row) * frame.codedWidth + width);
        const Bytes& expected = decoded[static_cast<size_t>(firstDisplay) + i];
        EXPECT_GT(Psnr(y, Bytes(expected.begin(), expected.begin() + static_cast<long>(luma))), 40);
    }
}

} // namespace
