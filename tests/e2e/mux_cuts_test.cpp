// Kelpo with a cut file and a multiplexer (-m, -m -d, -b, -w -m, -w -b): the
// cuts leave the output on GOP boundaries, the kept segments follow each
// other without a gap (measured on the output's time stamps with ffprobe),
// the audio follows the video across every cut, VOB output marks a chapter
// at every segment start, and a last cut to the end of the recording stops
// the run ten seconds after its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/TimeText.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/e2e/MuxProbe.h"

namespace kelpo_e2e {
namespace {

struct Cut {
    uint32_t start, end; // whole milliseconds, as the cut file gives them
};

uint32_t Rounded(uint32_t pts) { return pts - pts % 90; }

struct Muxing {
    const char* name;
    std::vector<std::string> options;
    bool vob;
};

const Muxing kMuxings[] = {
    {"m", {"-m"}, false},           {"m_d", {"-m", "-d"}, false}, {"b", {"-b"}, true},
    {"w_m", {"-w", "-m"}, false},   {"w_b", {"-w", "-b"}, true},
};

std::string OutputPath(const std::string& base, const Muxing& muxing) { return base + (muxing.vob ? ".vob" : ".mpg"); }

RunResult RunKelpo(const Muxing& muxing, const std::string& recording, const std::string& out,
                   const std::string& cutFile = "", std::vector<std::string> extra = {})
{
    std::vector<std::string> options = muxing.options;
    options.insert(options.end(), extra.begin(), extra.end());
    return RunKelpoWith({Kelpo()}, options, cutFile, recording, out);
}

// The I-frames of the recording that reach the output, in order.
std::vector<const VideoFrame*> IFrames(const ExpectedStreams& expected)
{
    std::vector<const VideoFrame*> frames;
    for (const VideoFrame* frame : expected.video)
        if (frame->pictureType == 1)
            frames.push_back(frame);
    return frames;
}

bool HaveTools()
{
    for (const char* tool : {"ffmpeg", "ffprobe", "dvdauthor"})
        if (!OnPath(tool))
            return false;
    return true;
}

void WriteCutFile(const std::string& path, const std::vector<std::string>& lines)
{
    std::ofstream file(path);
    for (const std::string& line : lines)
        file << line << "\n";
}

std::string CutLine(uint32_t start, uint32_t end) { return vexlin::FormatTime(start) + " " + vexlin::FormatTime(end); }

struct CutCase {
    Layout layout;
    AudioCoding coding;
    Muxing muxing;
};

class MuxCutsTest : public ::testing::TestWithParam<CutCase> {
protected:
    void SetUp() override
    {
        if (!HaveTools())
            GTEST_SKIP() << "ffmpeg, ffprobe or dvdauthor is not installed";
    }

    // A builder recording of the case's layout and audio coding, played
    // twice, and the frames and I-frames of the output it should give.
    void MakeRecording(size_t leastIFrames)
    {
        BuildOptions options = DefaultOptions(GetParam().layout, GetParam().coding);
        options.repeat = 2;
        recording = Recording(options, &report);
        ASSERT_FALSE(recording.empty());
        expected = Expect(report);
        iFrames = IFrames(expected);
        ASSERT_GE(iFrames.size(), leastIFrames);
    }

    BuildReport report;
    std::string recording;
    ExpectedStreams expected;
    std::vector<const VideoFrame*> iFrames;
};

// Three cuts: one of a single GOP, one that starts on the GOP right after
// the previous cut's end GOP, and a longer one.
TEST_P(MuxCutsTest, GopCutsShortenTheOutputByExactlyTheCutsAndKeepTheAudioInStep)
{
    const CutCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeRecording(14));

    const std::pair<int, int> gopCuts[] = {{2, 3}, {4, 6}, {9, 12}}; // I-frame indices [from, to)
    std::vector<Cut> cuts;
    std::vector<std::string> lines;
    for (auto [from, to] : gopCuts) {
        cuts.push_back({Rounded(iFrames[from]->pts), Rounded(iFrames[to]->pts)});
        lines.push_back(CutLine(cuts.back().start, cuts.back().end));
    }
    TempDir dir(std::string("mux_cuts_") + c.muxing.name);
    WriteCutFile(dir / "show.cut", lines);

    RunResult plainRun = RunKelpo(c.muxing, recording, dir / "plain");
    ASSERT_EQ(plainRun.exitCode, 0) << plainRun.output;
    RunResult cutRun = RunKelpo(c.muxing, recording, dir / "cut", dir / "show.cut");
    ASSERT_EQ(cutRun.exitCode, 0) << cutRun.output;
    const std::string plainPath = OutputPath(dir / "plain", c.muxing), cutPath = OutputPath(dir / "cut", c.muxing);

    Probed plain = ProbeOutput(plainPath), cut = ProbeOutput(cutPath);
    ASSERT_EQ(plain.error, "");
    ASSERT_EQ(cut.error, "");
    ASSERT_EQ(plain.keyFrames.size(), iFrames.size());
    EXPECT_EQ(FfmpegErrors(cutPath), "");

    // Every kept I-frame moves up by exactly the ticks cut before it
    // (end - start of each cut, whole milliseconds); so the end frame of each
    // cut takes the start frame's output time, to the millisecond the cut
    // file counts in.
    std::vector<int64_t> expectedKeys;
    int64_t removed = 0;
    size_t cutIndex = 0;
    for (size_t k = 0; k < iFrames.size(); ++k) {
        if (cutIndex < cuts.size() && k == static_cast<size_t>(gopCuts[cutIndex].second)) {
            const int64_t startFrame = plain.keyFrames[static_cast<size_t>(gopCuts[cutIndex].first)] - removed;
            removed += cuts[cutIndex].end - cuts[cutIndex].start;
            EXPECT_LT(std::llabs(plain.keyFrames[k] - removed - startFrame), 90) << "cut " << cutIndex;
            ++cutIndex;
        }
        bool inside = false;
        for (auto [from, to] : gopCuts)
            inside = inside || (static_cast<int>(k) >= from && static_cast<int>(k) < to);
        if (!inside)
            expectedKeys.push_back(plain.keyFrames[k] - removed);
    }
    EXPECT_EQ(cut.keyFrames, expectedKeys);
    EXPECT_EQ(plain.keyFrames.back() - cut.keyFrames.back(), removed);

    // The B-frames that follow a start frame in decode order are shown
    // before it: they come right after the end frame that takes its place.
    // (Only the plain multiplexer stamps every frame.)
    const int64_t frameTicks = report.frameRateCode == 3 ? 3600 : 3003;
    for (size_t i = 0; i < cuts.size(); ++i) {
        int64_t removedBefore = 0;
        for (size_t j = 0; j <= i; ++j)
            removedBefore += cuts[j].end - cuts[j].start;
        const int64_t endFrame = plain.keyFrames[static_cast<size_t>(gopCuts[i].second)] - removedBefore;
        auto at = std::find(cut.video.begin(), cut.video.end(), std::make_pair(endFrame, true));
        ASSERT_NE(at, cut.video.end()) << "cut " << i;
        ASSERT_GE(cut.video.end() - at, 3);
        if ((at + 1)->first < 0)
            continue;
        EXPECT_LT(std::llabs((at + 1)->first - (endFrame - 2 * frameTicks)), 90) << "cut " << i;
        EXPECT_LT(std::llabs((at + 2)->first - (endFrame - frameTicks)), 90) << "cut " << i;
    }
    int64_t removedFrames = 0;
    for (const Cut& cutEntry : cuts)
        for (const VideoFrame* frame : expected.video)
            removedFrames += frame->pts >= cutEntry.start && frame->pts < cutEntry.end;
    EXPECT_EQ(plain.videoPackets - cut.videoPackets, removedFrames);

    // No audio frame inside a cut reaches the output, and none outside is lost.
    int64_t removedAudio = 0;
    for (const Cut& cutEntry : cuts)
        for (const AudioFrame* frame : expected.audio)
            removedAudio += frame->pts >= cutEntry.start && frame->pts < cutEntry.end;
    EXPECT_EQ(static_cast<int64_t>(plain.audio.size()) - static_cast<int64_t>(cut.audio.size()), removedAudio);

    // After each cut the first audio frame is within one audio frame of the
    // end frame, in output time (measured against the A/V distance the
    // output starts with), and the audio frames before it began before the
    // end frame's time: the last one kept began before the cut's start.
    ASSERT_FALSE(plain.audio.empty());
    ASSERT_FALSE(cut.audio.empty());
    EXPECT_TRUE(std::is_sorted(cut.audio.begin(), cut.audio.end()));
    const int64_t startDistance = (plain.audio.front() - plain.keyFrames.front()) -
                                  (int64_t{expected.audio.front()->pts} - int64_t{iFrames.front()->pts});
    const int64_t d = report.audioFrameTicks;
    for (size_t i = 0; i < cuts.size(); ++i) {
        SCOPED_TRACE("cut " + std::to_string(i));
        int64_t removedBefore = 0;
        for (size_t j = 0; j <= i; ++j)
            removedBefore += cuts[j].end - cuts[j].start;
        const int64_t endFrame = plain.keyFrames[static_cast<size_t>(gopCuts[i].second)] - removedBefore;
        auto after = std::lower_bound(cut.audio.begin(), cut.audio.end(), endFrame + startDistance - 90);
        ASSERT_NE(after, cut.audio.end());
        EXPECT_LT(*after - (endFrame + startDistance), d + 90);
        ASSERT_NE(after, cut.audio.begin());
        EXPECT_LT(*(after - 1), endFrame + startDistance) << "audio from inside the cut";
    }

    if (!c.muxing.vob)
        return;
    // A chapter at every segment start after a cut, then the end.
    std::string chapters;
    {
        std::vector<uint8_t> bytes = ReadBytes(dir / "cut.vob.chp");
        chapters.assign(bytes.begin(), bytes.end());
    }
    std::string expectedChapters;
    for (size_t i = 0; i < cuts.size(); ++i) {
        int64_t removedBefore = 0;
        for (size_t j = 0; j <= i; ++j)
            removedBefore += cuts[j].end - cuts[j].start;
        const int64_t endFrame = plain.keyFrames[static_cast<size_t>(gopCuts[i].second)] - removedBefore;
        expectedChapters += "CHAP: " + vexlin::FormatTime(static_cast<uint32_t>(endFrame)) + "\n";
    }
    ASSERT_GT(chapters.size(), expectedChapters.size());
    EXPECT_EQ(chapters.substr(0, expectedChapters.size()), expectedChapters);
    EXPECT_EQ(chapters.rfind("STOP: ", 0), std::string::npos);
    EXPECT_NE(chapters.find("STOP: ", expectedChapters.size()), std::string::npos);

    // dvdauthor takes the VOB with a chapter at each of those lines.
    std::string chapterList = "0";
    for (size_t i = 0; i < cuts.size(); ++i)
        chapterList += "," + chapters.substr(6 + 19 * i, 12);
    std::string format = report.frameRateCode == 3 ? "PAL" : "NTSC";
    RunResult author = RunProgram({"dvdauthor", "-o", dir / "dvd", "-t", "-c", chapterList, cutPath}, "/dev/null",
                                  {"VIDEO_FORMAT=" + format});
    EXPECT_EQ(author.exitCode, 0) << author.output;
    EXPECT_EQ(author.output.find("ERR:"), std::string::npos) << author.output;
    // One chapter per line, each on the GOP of its segment's first frame:
    // dvdauthor's chapter times keep one distance to the lines' times.
    std::vector<double> placed;
    for (const std::string& value : ValuesAfter(author.output, "CHAPTERS: VTS[1/1] "))
        placed.push_back(std::stod(value));
    ASSERT_EQ(placed.size(), cuts.size() + 1) << author.output;
    const double distance = placed[1] - vexlin::ParseTime(chapters.substr(6, 12).c_str()) / 90000.0;
    for (size_t i = 1; i < placed.size(); ++i)
        EXPECT_NEAR(placed[i] - vexlin::ParseTime(chapters.substr(6 + 19 * (i - 1), 12).c_str()) / 90000.0, distance,
                    0.002)
            << author.output;
}

// A cut from 0 writes nothing before its end frame; a last cut to the end of
// the recording (13:15:21.858) writes nothing from its start frame on and
// ends the run ten seconds after its start, with exit code 0.
TEST_P(MuxCutsTest, CutFromTheStartAndCutToTheEnd)
{
    const CutCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeRecording(50));

    const uint32_t firstKept = Rounded(iFrames[3]->pts), lastStart = Rounded(iFrames[20]->pts);
    // Ten seconds after the last cut's start, the run stops: the input must
    // reach well past that for the stop to show.
    ASSERT_GT(expected.video.back()->pts, lastStart + 2 * 900000u);
    TempDir dir(std::string("mux_cuts_ends_") + c.muxing.name);
    WriteCutFile(dir / "show.cut", {"00:00:00.000 " + vexlin::FormatTime(firstKept),
                                    vexlin::FormatTime(lastStart) + " 13:15:21.858"});
    RunResult plainRun = RunKelpo(c.muxing, recording, dir / "plain");
    ASSERT_EQ(plainRun.exitCode, 0) << plainRun.output;
    RunResult cutRun = RunKelpo(c.muxing, recording, dir / "cut", dir / "show.cut", {"-v"});
    ASSERT_EQ(cutRun.exitCode, 0) << cutRun.output;
    const std::string cutPath = OutputPath(dir / "cut", c.muxing);
    Probed plain = ProbeOutput(OutputPath(dir / "plain", c.muxing)), cut = ProbeOutput(cutPath);
    ASSERT_EQ(plain.error, "");
    ASSERT_EQ(cut.error, "");
    EXPECT_EQ(FfmpegErrors(cutPath), "");

    // The output is the I-frames from the first cut's end frame to the last
    // cut's start frame, in the plain output's steps (each output has its own
    // time origin at its first frames).
    ASSERT_EQ(plain.keyFrames.size(), iFrames.size());
    ASSERT_FALSE(cut.keyFrames.empty());
    std::vector<int64_t> keys;
    for (size_t k = 3; k < 20; ++k)
        keys.push_back(plain.keyFrames[k] - plain.keyFrames[3] + cut.keyFrames.front());
    EXPECT_EQ(cut.keyFrames, keys);
    // The first packet is the end frame, and nothing is shown before it or
    // from the last cut's start frame on.
    const int64_t lastStartOut = plain.keyFrames[20] - plain.keyFrames[3] + cut.keyFrames.front();
    ASSERT_FALSE(cut.video.empty());
    EXPECT_EQ(cut.video.front(), std::make_pair(keys.front(), true));
    for (const auto& [pts, key] : cut.video) {
        if (pts >= 0) {
            EXPECT_GE(pts, keys.front());
            EXPECT_LT(pts, lastStartOut);
        }
    }
    // The audio from the first cut's end frame to the last cut's start frame.
    int64_t keptAudio = 0;
    for (const AudioFrame* frame : expected.audio)
        keptAudio += frame->pts >= firstKept && frame->pts < lastStart;
    EXPECT_EQ(static_cast<int64_t>(cut.audio.size()), keptAudio);

    // The run read the input up to ten seconds after the last cut's start,
    // not to its end.
    const std::vector<std::string> total = ValuesAfter(cutRun.output, "total read == ");
    ASSERT_EQ(total.size(), 1u) << cutRun.output;
    const double readShare = std::stod(total[0]) / static_cast<double>(report.fileBytes);
    const double stopShare =
        static_cast<double>(lastStart + 900000 - iFrames.front()->pts) /
        static_cast<double>(expected.video.back()->pts - iFrames.front()->pts);
    EXPECT_LT(readShare, stopShare + 0.1);
    EXPECT_GT(readShare, stopShare - 0.1);
}

// Cut entries out of order, overlapping or repeated give the output of the
// sorted and merged table; an entry whose frame-accurate start is field 0
// (the GOP's I-frame on) and whose end is -1 is a cut on those GOP
// boundaries.
TEST_P(MuxCutsTest, MessyCutTablesGiveTheSortedMergedOutput)
{
    const CutCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeRecording(14));
    auto at = [&](int k) { return Rounded(iFrames[static_cast<size_t>(k)]->pts); };

    TempDir dir(std::string("mux_cuts_messy_") + c.muxing.name);
    WriteCutFile(dir / "sorted.cut", {CutLine(at(2), at(3)), CutLine(at(4), at(6)), CutLine(at(9), at(12))});
    WriteCutFile(dir / "messy.cut", {CutLine(at(10), at(12)), CutLine(at(4), at(6)), CutLine(at(9), at(11)),
                                     CutLine(at(2), at(3)) + " 0 -1", CutLine(at(4), at(6)),
                                     CutLine(at(10), at(11))});
    RunResult sortedRun = RunKelpo(c.muxing, recording, dir / "sorted", dir / "sorted.cut");
    ASSERT_EQ(sortedRun.exitCode, 0) << sortedRun.output;
    RunResult messyRun = RunKelpo(c.muxing, recording, dir / "messy", dir / "messy.cut");
    ASSERT_EQ(messyRun.exitCode, 0) << messyRun.output;

    EXPECT_EQ(sortedRun.output.find("sorted and merged"), std::string::npos) << sortedRun.output;
    EXPECT_NE(messyRun.output.find("sorted and merged (6 cut(s) read, 3 kept)"), std::string::npos)
        << messyRun.output;
    EXPECT_EQ(messyRun.output.find("frame-accurate"), std::string::npos) << messyRun.output;

    const std::string sortedPath = OutputPath(dir / "sorted", c.muxing);
    const std::vector<uint8_t> sortedBytes = ReadBytes(sortedPath);
    ASSERT_FALSE(sortedBytes.empty());
    EXPECT_TRUE(sortedBytes == ReadBytes(OutputPath(dir / "messy", c.muxing)));
    if (c.muxing.vob) {
        EXPECT_TRUE(ReadBytes(dir / "sorted.vob.chp") == ReadBytes(dir / "messy.vob.chp"));
    }
}

std::vector<CutCase> CutCases()
{
    std::vector<CutCase> cases;
    for (const Muxing& muxing : kMuxings) {
        cases.push_back({Layout::kSeries2, AudioCoding::kLayerII, muxing});
        cases.push_back({Layout::kStandaloneUk, AudioCoding::kLayerII, muxing});
        cases.push_back({Layout::kHd, AudioCoding::kAc3, muxing});
    }
    return cases;
}

std::string CutCaseName(const ::testing::TestParamInfo<CutCase>& info)
{
    std::string name = LayoutName(info.param.layout);
    std::replace(name.begin(), name.end(), '-', '_');
    return name + "_" + info.param.muxing.name;
}

INSTANTIATE_TEST_SUITE_P(EveryMultiplexer, MuxCutsTest, ::testing::ValuesIn(CutCases()), CutCaseName);

} // namespace
} // namespace kelpo_e2e
