// Kelpo on recordings whose time stamps are out of the ordinary: a clock that
// passes 2^32 during the recording, one audio or video stamp damaged (far
// back, far ahead, across the clock's wrap), and a reset of both streams. Every writer must finish, keep what the builder's
// ground truth says it must, and write time stamps that follow the source.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/TimeText.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/writers/ProgramStreamParse.h"

namespace kelpo_e2e {
namespace {

constexpr uint64_t kTwoTo32 = uint64_t{1} << 32;
constexpr int64_t kSecond = 90000;

struct ClockCase {
    const char* name;
    BuildOptions options;
    // What the writers make of the time stamps.
    enum Stamps { kAsSource, kReset } stamps = kAsSource;
    const char* message = nullptr; // printed for the damage, when there is any
};

BuildOptions Minute()
{
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    options.repeat = 3; // the 20-second clip three times over
    return options;
}

std::vector<ClockCase> Cases()
{
    std::vector<ClockCase> cases;
    // Six seconds whose first video frame is stamped 0xFFFFFFFE: everything
    // is still queued when the multiplexers drain at the end.
    BuildOptions shortWrap = DefaultOptions(Layout::kSeries2);
    shortWrap.seconds = 6;
    shortWrap.videoStartPts = kTwoTo32 - 2;
    cases.push_back({"ShortRecordingReachingTwoTo32", shortWrap});

    // A minute that passes 2^32 twenty seconds in, while multiplexing runs.
    BuildOptions wrap = Minute();
    wrap.videoStartPts = kTwoTo32 - 20 * kSecond;
    cases.push_back({"MinutePassingTwoTo32", wrap});

    // The first video frame just short of 2^32, the first audio frame to
    // keep just past it.
    BuildOptions straddle = shortWrap;
    straddle.videoStartPts = kTwoTo32 - 300;
    straddle.audioLead = 1500;
    cases.push_back({"FirstAudioJustPastTwoTo32", straddle});

    // One audio frame 20 seconds in stamped 15 seconds early.
    BuildOptions damaged = Minute();
    damaged.shiftAudioPts = {20 * kSecond / 2160, 15 * kSecond};
    cases.push_back({"OneAudioStampFarBack", damaged, ClockCase::kAsSource, "A damaged audio time stamp"});

    // One video frame a third of the way in (the first of a chunk) stamped an
    // hour ahead, ten minutes back, and across 2^32 and 2^33: each is
    // re-timed from its neighbours, none moves the time line.
    BuildOptions ahead = Minute();
    ahead.shiftVideoPts = {667, -3600 * kSecond};
    cases.push_back({"OneVideoStampHourAhead", ahead, ClockCase::kAsSource, "A damaged video time stamp"});
    BuildOptions back = Minute();
    back.shiftVideoPts = {667, 600 * kSecond};
    cases.push_back({"OneVideoStampTenMinutesBack", back, ClockCase::kAsSource, "A damaged video time stamp"});
    BuildOptions across = Minute();
    across.videoStartPts = kTwoTo32 - 40 * kSecond;
    across.shiftVideoPts = {300, -60 * kSecond}; // ten seconds in, thirty past 2^32
    cases.push_back({"OneVideoStampAcrossTwoTo32", across, ClockCase::kAsSource, "A damaged video time stamp"});
    BuildOptions acrossBack = Minute();
    acrossBack.videoStartPts = 2 * kTwoTo32 - 20 * kSecond;
    acrossBack.shiftVideoPts = {1200, 40 * kSecond}; // forty seconds in, back across 2^33
    cases.push_back({"OneVideoStampBackAcrossTwoTo33", acrossBack, ClockCase::kAsSource, "A damaged video time stamp"});

    // Both streams 12 seconds back from 8 seconds in, and 30 seconds back
    // (past the clock's zero) from 20 seconds in.
    BuildOptions reset = DefaultOptions(Layout::kSeries2);
    reset.ptsResetAt = 8 * kSecond;
    reset.ptsResetBy = 12 * kSecond;
    cases.push_back({"ResetOfBothStreams", reset, ClockCase::kReset, "PTS Reset Detected..."});
    BuildOptions pastZero = Minute();
    pastZero.ptsResetAt = 20 * kSecond;
    pastZero.ptsResetBy = 30 * kSecond;
    cases.push_back({"ResetPastTheClocksZero", pastZero, ClockCase::kReset, "PTS Reset Detected..."});
    return cases;
}

struct Mode {
    const char* name;
    std::vector<std::string> options;
    bool vob = false;
    size_t packSize = 2048;
};

const Mode kModes[] = {
    {"Elementary", {}},
    {"Program", {"-m"}},
    {"ProgramSvcdPacks", {"-m", "-d"}, false, 2324},
    {"Vob", {"-b"}, true},
    {"NewProgram", {"-w", "-m"}},
    {"NewVob", {"-w", "-b"}, true},
};

// The source's own time of each frame on a continuous clock: the damaged
// stamp put back where it belongs.
int64_t SourceTime(const AudioFrame& frame, const BuildOptions& options)
{
    int64_t shift = frame.index == options.shiftAudioPts.frame ? options.shiftAudioPts.ticks : 0;
    return static_cast<int64_t>(frame.pts33) + shift;
}
// The same for a video frame of the report whose frames begin at `first`.
int64_t SourceTime(const VideoFrame& frame, const BuildOptions& options, const VideoFrame* first)
{
    int64_t shift = &frame - first == options.shiftVideoPts.frame ? options.shiftVideoPts.ticks : 0;
    return static_cast<int64_t>(frame.pts33) + shift;
}

// The elementary stream writer's report line for the one segment.
std::string SyncLine(int64_t firstVideo, int64_t firstAudio)
{
    char line[128];
    int64_t ms = std::llabs(firstVideo - firstAudio) / 90;
    if (firstAudio < firstVideo)
        std::snprintf(line, sizeof line, "A/V Sync Offset segment 1: %dms (i.e. plays %dms early!)", int(ms), int(ms));
    else
        std::snprintf(line, sizeof line, "A/V Sync Offset segment 1: -%dms (i.e. plays %dms late!)", int(ms), int(ms));
    return line;
}

// Checks the program stream's time stamps against the source's: the same
// distances from the first, in both streams. After a reset only continuity
// can be asked for: every step forward and under a second (video in decode
// order: under a second either way).
void CheckStamps(const ParsedStream& parsed, const ExpectedStreams& expected, const ClockCase& recording,
                 const VideoFrame* firstFrame)
{
    std::map<size_t, const VideoFrame*> frameAt; // by offset in the video bytes
    size_t offset = 0;
    for (const VideoFrame* frame : expected.video) {
        frameAt[offset] = frame;
        offset += frame->bytes.size();
    }
    const size_t audioLength = expected.audio.front()->bytes.size();

    const PesInfo* firstVideo = nullptr;
    const PesInfo* firstAudio = nullptr;
    const PesInfo* lastVideo = nullptr;
    const PesInfo* lastAudio = nullptr;
    size_t videoChecked = 0, audioChecked = 0;
    for (const PesInfo& pes : parsed.pes) {
        if (!pes.hasPts)
            continue;
        bool video = pes.streamId == 0xE0;
        const PesInfo*& first = video ? firstVideo : firstAudio;
        const PesInfo*& last = video ? lastVideo : lastAudio;
        if (!first)
            first = &pes;
        int64_t step = static_cast<int32_t>(pes.pts - (last ? last->pts : pes.pts));
        if (video)
            ASSERT_LT(std::llabs(step), kSecond) << "video PES " << &pes - parsed.pes.data();
        else
            ASSERT_TRUE(step > 0 || last == nullptr) << "audio PES " << &pes - parsed.pes.data() << " step " << step;
        ASSERT_LT(step, kSecond);
        last = &pes;
        if (recording.stamps != ClockCase::kAsSource)
            continue;

        int64_t written = static_cast<int32_t>(pes.pts - first->pts);
        int64_t source = 0;
        if (video) {
            auto at = frameAt.find(pes.esOffset);
            ASSERT_NE(at, frameAt.end()) << "a video PES with a time stamp starts inside a frame";
            auto start = frameAt.find(first->esOffset);
            source = SourceTime(*at->second, recording.options, firstFrame) -
                     SourceTime(*start->second, recording.options, firstFrame);
        } else {
            // The stamp is that of the first frame that begins in the packet.
            size_t frame = (pes.esOffset + audioLength - 1) / audioLength;
            size_t firstFrame = (first->esOffset + audioLength - 1) / audioLength;
            ASSERT_LT(frame, expected.audio.size());
            source = SourceTime(*expected.audio[frame], recording.options) -
                     SourceTime(*expected.audio[firstFrame], recording.options);
        }
        ASSERT_EQ(written, static_cast<int32_t>(source)) << (video ? "video" : "audio") << " PES "
                                                          << &pes - parsed.pes.data();
        ++(video ? videoChecked : audioChecked);
    }
    ASSERT_TRUE(firstVideo && firstAudio);
    if (recording.stamps == ClockCase::kAsSource) {
        // Every I-frame carries a time stamp, and every audio pack in which a
        // frame begins.
        size_t iFrames = 0;
        for (const VideoFrame* frame : expected.video)
            iFrames += frame->pictureType == 1;
        EXPECT_GE(videoChecked, iFrames);
        EXPECT_GE(audioChecked, parsed.audio.size() / 4096); // at least one in two packs
    }
}

void PrintTo(const ClockCase& recording, std::ostream* out) { *out << recording.name; }
void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

class KelpoClock : public ::testing::TestWithParam<std::tuple<ClockCase, Mode>> {};

TEST_P(KelpoClock, FinishesAndKeepsEveryFrameInTime)
{
    const auto& [recording, mode] = GetParam();
    BuildReport report;
    std::string path = Recording(recording.options, &report);
    ASSERT_FALSE(path.empty());
    ExpectedStreams expected = Expect(report);
    ASSERT_GT(expected.video.size(), 150u);
    ASSERT_GT(expected.audio.size(), 250u);

    // A writer that never ends is stopped by timeout (exit code 124).
    TempDir dir(std::string("kelpo_clock_") + recording.name + "_" + mode.name);
    std::vector<std::string> args = {"timeout", "300", Kelpo()};
    args.insert(args.end(), mode.options.begin(), mode.options.end());
    args.insert(args.end(), {path, dir / "out", dir / "out.m2a"});
    RunResult run = RunProgram(args);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    if (recording.message) {
        EXPECT_NE(run.output.find(recording.message), std::string::npos) << run.output;
    } else {
        EXPECT_EQ(run.output.find("PTS Reset Detected"), std::string::npos) << run.output;
    }

    std::vector<uint8_t> expectedVideo = Concatenate(expected.video);
    std::vector<uint8_t> expectedAudio = Concatenate(expected.audio);
    std::vector<uint8_t> video, audio;
    std::string out;
    ParsedStream parsed;
    if (mode.options.empty()) {
        out = dir / "out.m2v";
        video = ReadBytes(out);
        audio = ReadBytes(dir / "out.m2a");
    } else {
        out = dir / (mode.vob ? "out.vob" : "out.mpg");
        parsed = ParseProgramStream(ReadBytes(out), mode.packSize);
        ASSERT_EQ(parsed.error, "");
        video = parsed.video;
        audio = parsed.audio;
    }

    EXPECT_EQ(video.size(), expectedVideo.size());
    EXPECT_TRUE(video == expectedVideo) << "the video differs from the source";
    if (recording.stamps == ClockCase::kReset) {
        // The frames the reset lets overlap the audio before it go, no more.
        size_t length = expected.audio.front()->bytes.size();
        size_t first = 0;
        while (first < expected.audio.size() && !expected.audio[first]->ptsReset)
            ++first;
        ASSERT_LE(audio.size(), expectedAudio.size());
        size_t lost = (expectedAudio.size() - audio.size()) / length;
        EXPECT_LE(lost, 3u);
        std::vector<const AudioFrame*> kept = expected.audio;
        auto gone = kept.begin() + static_cast<std::ptrdiff_t>(first);
        kept.erase(gone, gone + static_cast<std::ptrdiff_t>(lost));
        EXPECT_TRUE(audio == Concatenate(kept)) << "the audio differs from the source";
    } else {
        EXPECT_EQ(audio.size(), expectedAudio.size());
        EXPECT_TRUE(audio == expectedAudio) << "the audio differs from the source";
    }
    if (!mode.options.empty()) {
        CheckStamps(parsed, expected, recording, report.video.data());
    } else if (recording.stamps == ClockCase::kAsSource) {
        std::string line = SyncLine(SourceTime(*expected.video.front(), recording.options, report.video.data()),
                                    SourceTime(*expected.audio.front(), recording.options));
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    }

    if (mode.vob && recording.stamps == ClockCase::kAsSource) {
        // The chapter file ends at the last frame queued, on the time line
        // that starts eight frame periods before the first frame.
        const VideoFrame* base = report.video.data();
        int64_t length = SourceTime(*expected.video.back(), recording.options, base) -
                         SourceTime(*expected.video.front(), recording.options, base) + 8 * 3003;
        std::string chapters = ReadText(dir / "out.vob.chp");
        size_t stop = chapters.rfind("STOP: ");
        ASSERT_NE(stop, std::string::npos) << chapters;
        EXPECT_EQ(chapters.substr(stop), "STOP: " + vexlin::FormatTime(static_cast<uint32_t>(length)) + "\n");
    }

    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    EXPECT_EQ(FfmpegErrors(out), "");
    if (mode.options.empty()) {
        EXPECT_EQ(FfmpegErrors(dir / "out.m2a", "mp3"), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, KelpoClock, ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::ValuesIn(kModes)),
    [](const ::testing::TestParamInfo<std::tuple<ClockCase, Mode>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

} // namespace
} // namespace kelpo_e2e
