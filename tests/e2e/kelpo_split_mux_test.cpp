// Kelpo -p: one program stream per kept segment of a cut list, numbered after
// the first. Each file starts with its segment's first frame (with -f also
// with the B-frames after it in decoding order), holds the audio of its own
// segment only, in step with its video, and plays without a complaint from
// FFmpeg; -b and -d work with it, and without cuts it writes what -m writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/TimeText.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/writers/ProgramStreamParse.h"

namespace kelpo_e2e {
namespace {

// Times on the recording's continuous clock, brought to whole milliseconds
// the way the writer does it: on the stamp modulo 2^32 that cut files hold.
int64_t Millis(uint64_t pts33)
{
    uint32_t stamp = static_cast<uint32_t>(pts33);
    return static_cast<int64_t>(pts33 - stamp) + (stamp - stamp % 90);
}

struct Cut {
    int64_t start, end;
};

// The kept segment of a time (-1 inside a cut): a cut's first millisecond
// is inside it, its end is not.
int SegmentAt(uint64_t pts33, const std::vector<Cut>& cuts)
{
    int64_t ms = Millis(pts33);
    int segment = 0;
    for (const Cut& cut : cuts) {
        if (cut.start <= ms && ms < cut.end)
            return -1;
        segment += cut.end <= ms ? 1 : 0;
    }
    return segment;
}

struct Case {
    std::vector<std::string> options;
    int packSize;
    bool vob;
    bool ulead;
};

// Every option set on the Layer II recording at 29.97 Hz; AC-3 audio, a
// 25 Hz recording and a clock that passes 2^32 with one set each.
struct Source {
    const char* name;
    BuildOptions options;
    std::vector<Case> cases;
};

// The clock passes 2^32 a little before the I-frame of GOP 8: between the
// cuts, inside the second kept segment (GOPs 7 and 8).
BuildOptions PassingTwoTo32()
{
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    options.videoStartPts = (uint64_t{1} << 32) - 8 * 45045 - 20000;
    return options;
}

const VideoFrame& GopStart(const BuildReport& report, int gop)
{
    for (const VideoFrame& frame : report.video)
        if (frame.gop == gop && frame.pictureType == 1)
            return frame;
    return report.video.front();
}

class KelpoSplitMux : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveFfmpeg() || !OnPath("ffprobe"))
            GTEST_SKIP() << "ffmpeg and ffprobe are not installed (scripts/install-deps.sh installs them)";
        recording_ = Recording(DefaultOptions(Layout::kSeries2), &report_);
        ASSERT_FALSE(recording_.empty());
        ASSERT_GE(report_.video.back().gop, 12);
    }

    const VideoFrame& gopStart(int gop) const { return GopStart(report_, gop); }

    BuildReport report_;
    std::string recording_;
};

int DecodedVideoFrames(const std::string& path)
{
    RunResult info = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-count_frames", "-show_entries",
                                 "stream=nb_read_frames", "-of", "csv=p=0", path});
    return info.exitCode == 0 ? std::atoi(info.output.c_str()) : -1;
}

// Three kept segments of the recording, cut on GOP boundaries, with each
// option set of the source.
void CheckSource(const Source& source)
{
    SCOPED_TRACE(source.name);
    BuildReport report;
    const std::string recording = Recording(source.options, &report);
    ASSERT_FALSE(recording.empty());
    ASSERT_GE(report.video.back().gop, 12);
    ExpectedStreams expected = Expect(report);
    TempDir dir("kelpo_split_mux");
    const int keptGops[2] = {7, 11};
    std::vector<Cut> cuts;
    {
        std::ofstream cutFile(dir / "show.cut");
        for (auto [from, to] : {std::pair{3, keptGops[0]}, std::pair{9, keptGops[1]}}) {
            const VideoFrame& start = GopStart(report, from);
            const VideoFrame& end = GopStart(report, to);
            cutFile << vexlin::FormatTime(start.pts) << " " << vexlin::FormatTime(end.pts) << "\n";
            cuts.push_back({Millis(start.pts33), Millis(end.pts33)});
        }
    }

    for (const Case& c : source.cases) {
        std::string label;
        for (const std::string& option : c.options)
            label += option;
        SCOPED_TRACE(label);
        std::string base = dir / ("out" + label);
        std::vector<std::string> args = {Kelpo()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-c", dir / "show.cut", recording, base, "unused"});
        RunResult run = RunProgram(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output.find("Oooppss"), std::string::npos) << run.output;

        const std::string ext = c.vob ? ".vob" : ".mpg";
        const char* numbers[3] = {"", "-1", "-2"};
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE("file " + std::to_string(k));
            const std::string path = base + numbers[k] + ext;
            ASSERT_TRUE(fs::exists(path)) << run.output;

            // What the file must hold, in decoding order: every frame shown
            // within the segment, the next cut's first I-frame (the B-frames
            // shown before it refer to it), and with -f the B-frames after
            // the segment's first I-frame; the audio of the segment's time.
            const VideoFrame* first = k == 0 ? expected.video.front() : &GopStart(report, keptGops[k - 1]);
            std::vector<const VideoFrame*> video;
            std::vector<const AudioFrame*> audio;
            int leading = 0;
            for (const VideoFrame* frame : expected.video) {
                bool keep = SegmentAt(frame->pts33, cuts) == k;
                if (k < 2 && frame->pictureType == 1 && Millis(frame->pts33) == cuts[static_cast<size_t>(k)].start)
                    keep = true;
                if (c.ulead && k > 0 && frame->pictureType == 3 && frame->gop == first->gop
                    && frame->pts33 < first->pts33) {
                    keep = true;
                    ++leading;
                }
                if (keep)
                    video.push_back(frame);
            }
            for (const AudioFrame* frame : expected.audio)
                if (SegmentAt(frame->pts33, cuts) == k)
                    audio.push_back(frame);
            ASSERT_FALSE(video.empty());
            EXPECT_EQ(video.front(), first);
            EXPECT_EQ(leading, c.ulead && k > 0 ? 2 : 0);

            std::vector<uint8_t> file = ReadBytes(path);
            ParsedStream parsed = ParseProgramStream(file, static_cast<size_t>(c.packSize));
            ASSERT_EQ(parsed.error, "");
            EXPECT_TRUE(parsed.video == Concatenate(video)) << parsed.video.size() << " of " << Concatenate(video).size();
            EXPECT_TRUE(parsed.audio == Concatenate(audio)) << parsed.audio.size() << " of " << Concatenate(audio).size();
            // The segment's first frame opens the file, on the file's own
            // time origin.
            ASSERT_FALSE(parsed.pes.empty());
            ASSERT_GE(parsed.video.size(), first->bytes.size());
            EXPECT_TRUE(std::equal(first->bytes.begin(), first->bytes.end(), parsed.video.begin()));
            const PesInfo* firstVideo = nullptr;
            for (const PesInfo& pes : parsed.pes)
                if (pes.streamId == 0xE0) {
                    firstVideo = &pes;
                    break;
                }
            ASSERT_NE(firstVideo, nullptr);
            EXPECT_EQ(firstVideo->pts, 8 * report.frameTicks);

            // Audio in step with the video: the segment's first audio frame
            // lies within one audio frame of its first video frame, and the
            // file places the two as far apart as the recording does, give
            // or take less than one audio frame.
            const PesInfo* firstAudio = nullptr;
            for (const PesInfo& pes : parsed.pes)
                if ((pes.streamId == 0xC0 || pes.streamId == 0xBD) && pes.hasPts) {
                    firstAudio = &pes;
                    break;
                }
            ASSERT_NE(firstAudio, nullptr);
            ASSERT_FALSE(audio.empty());
            const int64_t frameTicks = report.audioFrameTicks;
            const int64_t sourceGap = static_cast<int64_t>(audio.front()->pts33) - static_cast<int64_t>(first->pts33);
            const int64_t fileGap = int64_t{firstAudio->pts} - int64_t{firstVideo->pts};
            EXPECT_LT(std::llabs(sourceGap), frameTicks);
            EXPECT_LT(std::llabs(fileGap - sourceGap), frameTicks);

            EXPECT_EQ(FfmpegErrors(path), "");
            // The B-frames kept by -f refer to a frame left out: players
            // pass over them; every other frame decodes.
            int decoded = DecodedVideoFrames(path);
            EXPECT_EQ(decoded, static_cast<int>(video.size()) - leading);

            if (c.vob) {
                std::vector<uint8_t> bytes = ReadBytes(base + numbers[k] + ".vob.chp");
                std::string chapters(bytes.begin(), bytes.end());
                EXPECT_TRUE(std::regex_match(chapters, std::regex("STOP: \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\n")))
                    << chapters;
            }
        }
        EXPECT_FALSE(fs::exists(base + "-3" + ext));
    }
}

TEST_F(KelpoSplitMux, ThreeKeptSegmentsGiveThreePlayableFiles)
{
    const Source sources[] = {
        {"series2 layer2",
         DefaultOptions(Layout::kSeries2),
         {{{"-p"}, 2048, false, false},
          {{"-p", "-f"}, 2048, false, true},
          {{"-p", "-b"}, 2048, true, false},
          {{"-p", "-f", "-b", "-d"}, 2324, true, true}}},
        {"series2 ac3", DefaultOptions(Layout::kSeries2, AudioCoding::kAc3), {{{"-p", "-f", "-b"}, 2048, true, true}}},
        {"standalone-uk", DefaultOptions(Layout::kStandaloneUk), {{{"-p", "-f"}, 2048, false, true}}},
        {"clock passing 2^32 in the second segment", PassingTwoTo32(), {{{"-p", "-f"}, 2048, false, true}}},
    };
    for (const Source& source : sources)
        CheckSource(source);
}

TEST_F(KelpoSplitMux, DvdauthorAuthorsEverySegmentFile)
{
    if (!OnPath("dvdauthor"))
        GTEST_SKIP() << "dvdauthor is not installed";
    TempDir dir("kelpo_split_mux_dvd");
    std::ofstream(dir / "show.cut") << vexlin::FormatTime(gopStart(4).pts) << " "
                                    << vexlin::FormatTime(gopStart(8).pts) << "\n";
    RunResult run = RunProgram({Kelpo(), "-p", "-b", "-c", dir / "show.cut", recording_, dir / "out", "unused"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* name : {"out.vob", "out-1.vob"}) {
        SCOPED_TRACE(name);
        std::string format = report_.frameRateCode == 3 ? "PAL" : "NTSC";
        RunResult author = RunProgram({"dvdauthor", "-o", dir / (std::string("dvd_") + name), "-t", dir / name},
                                      "/dev/null", {"VIDEO_FORMAT=" + format});
        EXPECT_EQ(author.exitCode, 0) << author.output;
        EXPECT_EQ(author.output.find("ERR:"), std::string::npos) << author.output;
    }
    EXPECT_FALSE(fs::exists(dir / "out-2.vob"));
}

// A first segment and cut that both end within the chunks the analysis
// reads, before the multiplexer has started: the first file still holds the
// segment (every frame shown before the cut, and the cut's first I-frame),
// the second the rest.
TEST_F(KelpoSplitMux, ASegmentEndingWithinTheAnalysisIsWritten)
{
    TempDir dir("kelpo_split_mux_early");
    std::ofstream(dir / "show.cut") << vexlin::FormatTime(gopStart(1).pts) << " "
                                    << vexlin::FormatTime(gopStart(2).pts) << "\n";
    RunResult run = RunProgram({Kelpo(), "-p", "-c", dir / "show.cut", recording_, dir / "out", "unused"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    int shownBefore = 0;
    for (const VideoFrame& frame : report_.video)
        shownBefore += frame.pts33 < gopStart(1).pts33;
    EXPECT_EQ(FfmpegErrors(dir / "out.mpg"), "");
    EXPECT_EQ(DecodedVideoFrames(dir / "out.mpg"), shownBefore + 1);
    EXPECT_EQ(FfmpegErrors(dir / "out-1.mpg"), "");
    EXPECT_GT(DecodedVideoFrames(dir / "out-1.mpg"), 0);
}

// The next segment's chapter file cannot be created (a directory holds its
// name): the run ends there with exit code 1, the first file whole.
TEST_F(KelpoSplitMux, ASegmentFileThatCannotBeOpenedEndsTheRunWithExitCode1)
{
    TempDir dir("kelpo_split_mux_blocked");
    std::ofstream(dir / "show.cut") << vexlin::FormatTime(gopStart(4).pts) << " "
                                    << vexlin::FormatTime(gopStart(8).pts) << "\n";
    fs::create_directories(dir / "out-1.vob.chp");
    RunResult run = RunProgram({Kelpo(), "-p", "-b", "-c", dir / "show.cut", recording_, dir / "out", "unused"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Failed to open file " + dir / "out-1.vob.chp: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Cannout open the MUX output file: " + dir / "out" + "\n"), std::string::npos)
        << run.output;
    ParsedStream first = ParseProgramStream(ReadBytes(dir / "out.vob"), 2048);
    EXPECT_EQ(first.error, "");
    EXPECT_FALSE(first.video.empty());
    EXPECT_EQ(FfmpegErrors(dir / "out.vob"), "");
    EXPECT_FALSE(fs::exists(dir / "out-2.vob"));
}

TEST_F(KelpoSplitMux, WithoutCutsItWritesWhatTheMultiplexerWrites)
{
    TempDir dir("kelpo_split_mux_none");
    for (std::vector<std::string> extra : {std::vector<std::string>{}, {"-b", "-d"}}) {
        SCOPED_TRACE(extra.empty() ? "plain" : "vob");
        std::vector<uint8_t> outputs[2];
        const char* modes[2] = {"-p", "-m"};
        for (int i = 0; i < 2; ++i) {
            std::vector<std::string> args = {Kelpo(), modes[i]};
            args.insert(args.end(), extra.begin(), extra.end());
            std::string base = dir / (std::string("out") + modes[i] + (extra.empty() ? "" : "b"));
            args.insert(args.end(), {recording_, base, "unused"});
            RunResult run = RunProgram(args);
            ASSERT_EQ(run.exitCode, 0) << run.output;
            outputs[i] = ReadBytes(base + (extra.empty() ? ".mpg" : ".vob"));
        }
        ASSERT_FALSE(outputs[0].empty());
        EXPECT_TRUE(outputs[0] == outputs[1]);
    }
}

} // namespace
} // namespace kelpo_e2e
