// Kelpo with a cut file: one pair of elementary streams per kept segment,
// numbered after the first, each starting on the frame after its cut, and
// one A/V sync line per segment; a cut file that cannot be opened or read
// ends the run with nothing written.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/TimeText.h"
#include "tests/e2e/KelpoHarness.h"

namespace kelpo_e2e {
namespace {

struct Cut {
    uint32_t start, end;
};

// The kept frames of one stream, split where a cut ends.
template <typename Frame>
std::vector<std::vector<const Frame*>> Segments(const std::vector<const Frame*>& frames, const std::vector<Cut>& cuts)
{
    std::vector<std::vector<const Frame*>> segments;
    int state = 0; // 0 nothing kept yet, 1 keeping, 2 inside a cut
    bool newSegment = true;
    int lastCut = -1;
    for (const Frame* frame : frames) {
        uint32_t ms = frame->pts - frame->pts % 90;
        int cut = -1;
        for (size_t i = 0; i < cuts.size() && cut < 0; ++i)
            if (cuts[i].start < ms && ms < cuts[i].end)
                cut = static_cast<int>(i);
        if (state != 1) {
            if (cut >= 0) {
                lastCut = cut;
                continue;
            }
            state = 1;
        } else if (cut >= 0) {
            // Frames shown before the end of the cut just left (B-frames
            // after the I-frame that ends it) start no segment.
            if (cut != lastCut) {
                state = 2;
                newSegment = true;
            }
            lastCut = cut;
            continue;
        }
        if (newSegment)
            segments.emplace_back();
        newSegment = false;
        segments.back().push_back(frame);
    }
    return segments;
}

std::string SyncLine(int segment, uint32_t video, uint32_t audio)
{
    char line[128];
    if (audio < video)
        std::snprintf(line, sizeof line, "\nA/V Sync Offset segment %d: %ums (i.e. plays %ums early!)\n", segment,
                      (video - audio) / 90, (video - audio) / 90);
    else
        std::snprintf(line, sizeof line, "\nA/V Sync Offset segment %d: -%ums (i.e. plays %ums late!)\n", segment,
                      (audio - video) / 90, (audio - video) / 90);
    return line;
}

TEST(KelpoCuts, TwoCutsGiveThreeSegments)
{
    BuildReport report;
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    std::string recording = Recording(options, &report);
    ASSERT_FALSE(recording.empty());
    ExpectedStreams expected = Expect(report);

    // Cuts from the I-frame of one GOP to the I-frame of a later one.
    auto gopStart = [&](int gop) -> const VideoFrame& {
        for (const VideoFrame& frame : report.video)
            if (frame.gop == gop && frame.pictureType == 1)
                return frame;
        return report.video.front();
    };
    ASSERT_GE(report.video.back().gop, 12);
    const int keptGops[2] = {7, 11};
    std::vector<Cut> cuts;
    TempDir dir("kelpo_cuts");
    {
        std::ofstream cutFile(dir / "show.cut");
        cutFile << "# two cuts\n";
        for (auto [from, to] : {std::pair{3, keptGops[0]}, std::pair{9, keptGops[1]}}) {
            uint32_t start = gopStart(from).pts, end = gopStart(to).pts;
            cutFile << vexlin::FormatTime(start) << " " << vexlin::FormatTime(end) << "\r\n";
            cuts.push_back({start - start % 90, end - end % 90});
        }
    }

    RunResult run = RunProgram({Kelpo(), "-c", dir / "show", recording, dir / "out", "unused"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("CutList:\n\t  0 = ("), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nCut list loaded!\n\n"), std::string::npos);

    auto videoSegments = Segments(expected.video, cuts);
    auto audioSegments = Segments(expected.audio, cuts);
    ASSERT_EQ(videoSegments.size(), 3u);
    ASSERT_EQ(audioSegments.size(), 3u);
    const char* names[3] = {"out", "out-1", "out-2"};
    std::string report_;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(names[k]);
        std::vector<uint8_t> video = ReadBytes(dir / (std::string(names[k]) + ".m2v"));
        std::vector<uint8_t> audio = ReadBytes(dir / (std::string(names[k]) + ".m2a"));
        EXPECT_TRUE(video == Concatenate(videoSegments[k]));
        EXPECT_TRUE(audio == Concatenate(audioSegments[k]));
        EXPECT_NE(run.output.find(SyncLine(k + 1, videoSegments[k].front()->pts, audioSegments[k].front()->pts)),
                  std::string::npos)
            << run.output;
        if (k > 0) {
            // A kept segment starts on the I-frame that ends its cut.
            const VideoFrame& start = gopStart(keptGops[k - 1]);
            EXPECT_EQ(videoSegments[k].front(), &start);
            ASSERT_GE(video.size(), start.bytes.size());
            EXPECT_TRUE(std::equal(start.bytes.begin(), start.bytes.end(), video.begin()));
        }
        if (HaveFfmpeg()) {
            EXPECT_EQ(FfmpegErrors(dir / (std::string(names[k]) + ".m2a"), "mp3"), "");
        }
    }
    EXPECT_FALSE(fs::exists(dir / "out-3.m2v"));
    EXPECT_EQ(run.output.find("A/V Sync Offset segment 4"), std::string::npos);
}

// The video stamps jump forward by 400 s at 15 s: a cut between 16 and 18 s
// is nowhere on the stamps the cutting goes by. The run says so for that
// cut, and for it alone.
TEST(KelpoCuts, ACutTheStampsJumpOverIsReported)
{
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    options.ptsResetAt = 10 * 90000; // the first picture is shown at 5 s
    options.ptsResetBy = static_cast<uint32_t>(-400 * 90000); // 400 s later
    std::string recording = Recording(options, nullptr);
    ASSERT_FALSE(recording.empty());
    TempDir dir("kelpo_cuts_jumped");
    std::ofstream(dir / "show.cut") << "00:00:08.000 00:00:10.000\n00:00:16.000 00:00:18.000\n";
    for (const char* mode : {"", "-b"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {Kelpo(), "-c", dir / "show.cut", recording, dir / "out", "unused"};
        if (*mode)
            args.insert(args.begin() + 1, mode);
        RunResult run = RunProgram(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("\nCut 1 (00:00:16.000 -> 00:00:18.000) lies where the video time stamps jump from "
                                  "00:00:14."),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(" to 00:06:55."), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Cut 0 (00:00:08.000"), std::string::npos) << run.output;
    }
}

TEST(KelpoCuts, MissingCutFileEndsTheRunBeforeAnythingIsWritten)
{
    // Cuts were asked for: the whole recording written uncut is not what the
    // user wanted, so there is no output at all.
    BuildReport report;
    std::string recording = Recording(DefaultOptions(Layout::kDTivo), &report);
    ASSERT_FALSE(recording.empty());
    TempDir dir("kelpo_cuts_missing");
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"-m"}, {"-b"}}) {
        SCOPED_TRACE(args.empty() ? "elementary streams" : args[0]);
        args.insert(args.begin(), Kelpo());
        for (const std::string& arg : {std::string("-c"), dir / "none", recording, dir / "out", std::string("unused")})
            args.push_back(arg);
        RunResult run = RunProgram(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, "Error: Could not open the cut list file: '" + dir / "none" + "'\n");
        EXPECT_TRUE(fs::is_empty(dir.path())) << "no output is written";
    }
}

TEST(KelpoCuts, UnreadableLineEndsTheRunWithAnError)
{
    TempDir dir("kelpo_cuts_bad");
    std::ofstream(dir / "bad.cut") << "00:00:01.000 00:00:02.000\n00:01:00.000\n";
    RunResult run = RunProgram({Kelpo(), "-c", dir / "bad.cut", dir / "in.ty", dir / "out", "unused"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "ERROR PARSING CUT FILE: Unknown line format: '00:01:00.000'\n");
    EXPECT_FALSE(fs::exists(dir / "out.m2v"));
}

} // namespace
} // namespace kelpo_e2e
