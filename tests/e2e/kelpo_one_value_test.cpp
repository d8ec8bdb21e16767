// Kelpo on recordings where one value is damaged: the sequence value of the
// first chunk, the time stamp of the first video frame, a video stamp far
// ahead (in the key file), one audio stamp six hours ahead with audio
// patching. One value costs at most its own frame, never the rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/KelpoHarness.h"
#include "tests/writers/ProgramStreamParse.h"

namespace kelpo_e2e {
namespace {

constexpr int64_t kSecond = 90000;
constexpr int64_t kSixHours = 6 * 3600 * kSecond;

struct Converted {
    RunResult result;
    std::vector<uint8_t> video, audio;
};

// Kelpo with `options` on the recording; the video and audio it wrote (from
// the elementary streams, or parsed out of the program stream).
Converted Convert(const std::string& recording, const std::vector<std::string>& options, const TempDir& dir)
{
    Converted run;
    std::vector<std::string> args = {"timeout", "120", Kelpo()};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {recording, dir / "out", dir / "out.m2a"});
    run.result = RunProgram(args);
    bool vob = false;
    for (const std::string& option : options)
        vob = vob || option == "-b";
    if (!vob) {
        run.video = ReadBytes(dir / "out.m2v");
        run.audio = ReadBytes(dir / "out.m2a");
        return run;
    }
    ParsedStream parsed = ParseProgramStream(ReadBytes(dir / "out.vob"), 2048);
    EXPECT_EQ(parsed.error, "");
    run.video = parsed.video;
    run.audio = parsed.audio;
    return run;
}

TEST(KelpoOneValue, DamagedFirstSequenceValueKeepsTheRecording)
{
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    options.sequenceValues = {{0, 9000000}};
    BuildReport report;
    std::string path = Recording(options, &report);
    ASSERT_FALSE(path.empty());
    ExpectedStreams expected = Expect(report);
    TempDir dir("kelpo_one_value_sequence");
    Converted run = Convert(path, {}, dir);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    EXPECT_TRUE(run.video == Concatenate(expected.video)) << run.video.size();
    EXPECT_TRUE(run.audio == Concatenate(expected.audio)) << run.audio.size();
    EXPECT_NE(run.result.output.find("does not follow 9000000"), std::string::npos) << run.result.output;
}

// The first video stamp six hours ahead: the frame is re-timed from the ones
// after it, the audio is measured against that time, and the elementary
// stream keeps its video as the multiplexer does.
TEST(KelpoOneValue, WildFirstVideoStampKeepsVideoAndAudio)
{
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    options.shiftVideoPts = {0, -kSixHours};
    std::string path = Recording(options, nullptr);
    ASSERT_FALSE(path.empty());
    // What to keep is what the recording without the damage keeps.
    BuildReport report;
    ASSERT_FALSE(Recording(DefaultOptions(Layout::kSeries2), &report).empty());
    ExpectedStreams expected = Expect(report);
    ASSERT_FALSE(expected.audio.empty());
    std::vector<uint8_t> audio = Concatenate(expected.audio);
    const size_t frame = expected.audio.front()->bytes.size();
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"-b"}}) {
        SCOPED_TRACE(mode.empty() ? "elementary" : "vob");
        TempDir dir(std::string("kelpo_one_value_first_") + (mode.empty() ? "es" : "vob"));
        Converted run = Convert(path, mode, dir);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
        EXPECT_TRUE(run.video == Concatenate(expected.video)) << run.video.size();
        // Audio before the first frame's stamp is settled is measured
        // against the damaged stamp: at most a frame of it goes.
        ASSERT_LE(run.audio.size(), audio.size());
        EXPECT_LE(audio.size() - run.audio.size(), frame);
        EXPECT_TRUE(std::equal(run.audio.rbegin(), run.audio.rend(), audio.rbegin()));
    }
}

// A video stamp an hour ahead is the stamp of its own frame only: every
// frame record of the key file lies within the recording.
TEST(KelpoOneValue, VideoStampAheadStaysOutOfTheKeyFile)
{
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    options.shiftVideoPts = {300, -3600 * kSecond};
    BuildReport report;
    std::string path = Recording(options, &report);
    ASSERT_FALSE(path.empty());
    TempDir dir("kelpo_one_value_keys");
    RunResult run = RunProgram({Kelpo(), "-k", path, dir / "out", dir / "out.m2a"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<uint8_t> key = ReadBytes(dir / "out.key");
    ASSERT_GT(key.size(), 8u);
    const uint32_t first = report.video.front().pts;
    const uint32_t last = report.video.back().pts + 3003;
    int frames = 0;
    for (size_t at = 8; at + 32 <= key.size();) {
        int32_t fields[8];
        std::memcpy(fields, &key[at], sizeof fields);
        if (fields[1] < 0)
            break; // the bad-chunk, path and kind records
        EXPECT_GE(static_cast<uint32_t>(fields[1]), first - 3 * 3003) << "record " << fields[0];
        EXPECT_LE(static_cast<uint32_t>(fields[1]), last) << "record " << fields[0];
        ++frames;
        at += 32 + static_cast<size_t>(fields[2]);
    }
    EXPECT_GT(frames, 10);
}

// One audio stamp six hours ahead with audio patching: nothing is filled, in
// the elementary streams and in a VOB, and the run ends in its usual time.
TEST(KelpoOneValue, WildAudioStampFillsNoHole)
{
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    options.shiftAudioPts = {300, -kSixHours};
    BuildReport report;
    std::string path = Recording(options, &report);
    ASSERT_FALSE(path.empty());
    ExpectedStreams expected = Expect(report);
    for (const std::vector<std::string>& mode : {std::vector<std::string>{"-a"}, {"-b", "-a"}}) {
        SCOPED_TRACE(mode.size() == 1 ? "elementary" : "vob");
        TempDir dir(std::string("kelpo_one_value_patch_") + (mode.size() == 1 ? "es" : "vob"));
        Converted run = Convert(path, mode, dir);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
        EXPECT_EQ(run.result.output.find("Need to add"), std::string::npos) << run.result.output;
        EXPECT_TRUE(run.video == Concatenate(expected.video));
        EXPECT_TRUE(run.audio == Concatenate(expected.audio)) << run.audio.size();
    }
}

} // namespace
} // namespace kelpo_e2e
