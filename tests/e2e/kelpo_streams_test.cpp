// Kelpo's elementary stream output on builder recordings of every layout:
// the .m2v must be the source video from its first I-frame and the .m2a the
// source audio, byte for byte, less only what the demultiplexer and the
// writer drop on purpose; FFmpeg must decode both without a word.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/KelpoHarness.h"

namespace kelpo_e2e {
namespace {

// Runs Kelpo once per pairing of layout and audio coding, and compares the two elementary streams
// it writes with what the builder's report says they should hold. Each pairing becomes a named
// test that builds its own recording, works in its own temporary directory and shares no state
// with the others. The report drives both the byte comparison and the expected sync line, and
// FFmpeg decodes the results last.
struct StreamCase {
    Layout layout;
    AudioCoding coding;
};

// GoogleTest accepts only letters, digits and underscores in a parameterized test's name, so
// hyphens are replaced. The coding suffix keeps two cases of one layout distinct, as duplicate
// names are rejected.
std::string CaseName(const ::testing::TestParamInfo<StreamCase>& info)
{
    std::string name = LayoutName(info.param.layout);
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name + (info.param.coding == AudioCoding::kAc3 ? "_ac3" : "_layer2");
}

class KelpoStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(KelpoStreams, WritesTheSourceStreams)
{
    BuildReport report;
    BuildOptions options = DefaultOptions(GetParam().layout, GetParam().coding);
    options.seconds = 6;
    std::string recording = Recording(options, &report);
    ASSERT_FALSE(recording.empty());

    TempDir dir("kelpo_streams");
    RunResult run = RunProgram({Kelpo(), recording, dir / "out", dir / "out.m2a"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Processing '" + recording + "': (10 chunks per tick)\n"), std::string::npos);
    EXPECT_NE(run.output.find("A/V Sync Offset segment 1: "), std::string::npos) << run.output;

    ExpectedStreams expected = Expect(report);
    // These minimums keep an almost empty expectation from matching an almost empty output.
    ASSERT_GT(expected.video.size(), 30u);
    ASSERT_GT(expected.audio.size(), 100u);
    std::vector<uint8_t> video = ReadBytes(dir / "out.m2v");
    std::vector<uint8_t> audio = ReadBytes(dir / "out.m2a");
    // Sizes are compared separately so that a failure prints both lengths instead of dumping whole
    // streams.
    EXPECT_EQ(video.size(), Concatenate(expected.video).size());
    EXPECT_TRUE(video == Concatenate(expected.video)) << "the video differs from the source";
    EXPECT_EQ(audio.size(), Concatenate(expected.audio).size());
    EXPECT_TRUE(audio == Concatenate(expected.audio)) << "the audio differs from the source";

    // The report line of the single segment: audio against video.
    uint32_t firstVideo = expected.video.front()->pts;
    uint32_t firstAudio = expected.audio.front()->pts;
    char line[128];
    // Stamps are 90 kHz ticks, so dividing by 90 gives whole milliseconds, rounded down: 4589
    // ticks print as 50ms. Testing the order first keeps the unsigned subtraction from wrapping.
    // Equal stamps take the late branch and expect "-0ms".
    if (firstAudio < firstVideo)
        std::snprintf(line, sizeof line, "A/V Sync Offset segment 1: %ums (i.e. plays %ums early!)",
                      (firstVideo - firstAudio) / 90, (firstVideo - firstAudio) / 90);
    else
        std::snprintf(line, sizeof line, "A/V Sync Offset segment 1: -%ums (i.e. plays %ums late!)",
                      (firstAudio - firstVideo) / 90, (firstAudio - firstVideo) / 90);
    EXPECT_NE(run.output.find(line), std::string::npos) << run.output;

    // Placed after the byte comparisons so that they still run without FFmpeg.
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    EXPECT_EQ(FfmpegErrors(dir / "out.m2v"), "");
    // The file ends in .m2a even when it holds AC-3, so the format is passed by name.
    EXPECT_EQ(FfmpegErrors(dir / "out.m2a", GetParam().coding == AudioCoding::kAc3 ? "ac3" : "mp3"), "");
}

INSTANTIATE_TEST_SUITE_P(Layouts, KelpoStreams,
                         ::testing::Values(StreamCase{Layout::kStandalone, AudioCoding::kLayerII},
                                           StreamCase{Layout::kStandaloneUk, AudioCoding::kLayerII},
                                           StreamCase{Layout::kDTivo, AudioCoding::kLayerII},
                                           StreamCase{Layout::kDTivo, AudioCoding::kAc3},
                                           StreamCase{Layout::kSeries2, AudioCoding::kLayerII},
                                           StreamCase{Layout::kSeries2, AudioCoding::kAc3},
                                           StreamCase{Layout::kHd, AudioCoding::kLayerII},
                                           StreamCase{Layout::kHd, AudioCoding::kAc3}),
                         CaseName);

} // namespace
} // namespace kelpo_e2e
