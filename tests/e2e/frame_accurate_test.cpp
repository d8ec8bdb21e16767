// Kelpo with cut entries that carry frame numbers: the GOP at each such cut
// point is decoded by FRAMEDEC.so and the frames that stay are re-encoded by
// mpeg2enc. Checked with the real tools: the output decodes silently and
// holds exactly the frames outside the cuts; decoded, the re-encoded frames
// are close to the source's (PSNR above 30 dB) and every copied frame is the
// source's, bit for bit; the audio stays with the video across each cut;
// VOB output marks a chapter at each cut that dvdauthor takes. A missing
// plug-in, a failing decode and a missing or failing encoder each say so and
// leave a valid output; a damaged GOP at a cut point is cut to the frame
// when it decodes in part, on its boundary when it does not, and the run
// goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/TimeText.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/e2e/MuxProbe.h"

namespace kelpo_e2e {
namespace {

uint32_t Rounded(uint32_t pts) { return pts - pts % 90; }

bool HaveTools()
{
    for (const char* tool : {"ffmpeg", "ffprobe", "dvdauthor", "mpeg2enc"})
        if (!OnPath(tool))
            return false;
    return true;
}

// A cut from frame startFrame of GOP startGop to frame endFrame of GOP endGop
// (frames in display order from the GOP's I-frame; -1: the GOP boundary).
struct FaCut {
    int startGop, startFrame, endGop, endFrame;
};

// The recording's GOPs as display ranges: the display index of each GOP's
// I-frame, and its PTS.
struct Gops {
    std::vector<int64_t> first;
    std::vector<uint32_t> pts;
    int64_t end(size_t gop) const { return gop + 1 < first.size() ? first[gop + 1] : first[gop] + 15; }
};

Gops GopsOf(const BuildReport& report)
{
    Gops gops;
    for (const VideoFrame& frame : report.video)
        if (frame.pictureType == 1) {
            gops.first.push_back(frame.displayIndex);
            gops.pts.push_back(frame.pts);
        }
    return gops;
}

// The cut's line as Cutdesk writes it: its frames as fields of the GOP's
// field list (two a frame: the clips repeat no field), the first field
// removed at the start and the last field removed at the end.
std::string CutLine(const FaCut& cut, const Gops& gops)
{
    const int startField = cut.startFrame < 0 ? -1 : 2 * cut.startFrame;
    const int endField = cut.endFrame < 0 ? -1 : 2 * cut.endFrame - 1;
    return vexlin::FormatTime(Rounded(gops.pts[static_cast<size_t>(cut.startGop)])) + " " +
           vexlin::FormatTime(Rounded(gops.pts[static_cast<size_t>(cut.endGop)])) + " " +
           std::to_string(startField) + " " + std::to_string(endField);
}

// What happens to each displayed frame of the uncut output.
enum class Fate { kCopied, kReencoded, kRemoved, kUnchecked };

// Fates by display index (the uncut output shows the recording from display
// index 0 on), and where each kept segment after a cut starts in the output.
struct Plan {
    std::vector<Fate> fate;
    std::vector<int64_t> segmentStarts; // output frame index of the first frame after each cut
};

// True when cut i starts in the GOP where cut i - 1 ends, at a later frame:
// the frames between them are kept, and that GOP is decoded once.
bool MeetsPrevious(const std::vector<FaCut>& cuts, size_t i)
{
    return i > 0 && cuts[i].startGop == cuts[i - 1].endGop && cuts[i].startFrame > std::max(cuts[i - 1].endFrame, 0);
}

Plan MakePlan(const std::vector<FaCut>& cuts, const Gops& gops, int64_t frames)
{
    Plan plan;
    plan.fate.assign(static_cast<size_t>(frames), Fate::kCopied);
    auto mark = [&](int64_t from, int64_t to, Fate fate) {
        for (int64_t d = std::max<int64_t>(from, 0); d < to && d < frames; ++d)
            plan.fate[static_cast<size_t>(d)] = fate;
    };
    auto range = [&](const FaCut& cut) {
        const size_t s = static_cast<size_t>(cut.startGop), e = static_cast<size_t>(cut.endGop);
        return std::pair{gops.first[s] + std::max(cut.startFrame, 0),
                         std::min(gops.first[e] + std::max(cut.endFrame, 0), gops.end(e))};
    };
    for (size_t i = 0; i < cuts.size(); ++i) {
        const FaCut& cut = cuts[i];
        const size_t s = static_cast<size_t>(cut.startGop), e = static_cast<size_t>(cut.endGop);
        const auto [from, to] = range(cut);
        if (cut.startFrame > 0) {
            mark(gops.first[s], from, Fate::kReencoded);
            // The two B-frames shown before the start GOP's I-frame refer to
            // the re-encoded one.
            mark(gops.first[s] - 2, gops.first[s], Fate::kReencoded);
        } else {
            // They refer to the frame that ends the cut: not the source's
            // pictures, as with every cut that starts on a GOP boundary.
            mark(gops.first[s] - 2, gops.first[s], Fate::kUnchecked);
        }
        if (cut.endFrame > 0 || (i + 1 < cuts.size() && MeetsPrevious(cuts, i + 1)))
            mark(to, gops.end(e), Fate::kReencoded);
    }
    // Only what an entry covers is removed.
    for (const FaCut& cut : cuts) {
        const auto [from, to] = range(cut);
        mark(from, to, Fate::kRemoved);
    }
    int64_t kept = 0;
    for (size_t d = 0; d < plan.fate.size(); ++d) {
        if (plan.fate[d] == Fate::kRemoved)
            continue;
        if (d > 0 && plan.fate[d - 1] == Fate::kRemoved)
            plan.segmentStarts.push_back(kept);
        ++kept;
    }
    return plan;
}

// Decoded pictures, 4:2:0, in display order.
struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    size_t frameSize() const { return static_cast<size_t>(width) * height * 3 / 2; }
    size_t count() const { return bytes.size() / frameSize(); }
    const uint8_t* frame(size_t i) const { return bytes.data() + i * frameSize(); }
};

Decoded Decode(const std::string& path, const std::string& rawPath, int width, int height)
{
    Decoded decoded{width, height, {}};
    RunResult run = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-fps_mode", "passthrough",
                                "-f", "rawvideo", "-pix_fmt", "yuv420p", rawPath});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    decoded.bytes = ReadBytes(rawPath);
    std::remove(rawPath.c_str());
    return decoded;
}

// PSNR of the luma of two pictures, dB (99 when they are equal).
double LumaPsnr(const uint8_t* a, const uint8_t* b, size_t samples)
{
    double sum = 0;
    for (size_t i = 0; i < samples; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / sum);
}

RunResult RunKelpo(const std::vector<std::string>& options, const std::string& recording, const std::string& out,
                   const std::string& cutFile = "", const std::string& kelpo = Kelpo(),
                   const std::string& path = "")
{
    std::vector<std::string> head;
    if (!path.empty())
        head = {"/usr/bin/env", "PATH=" + path};
    head.push_back(kelpo);
    return RunKelpoWith(head, options, cutFile, recording, out);
}

void WriteFile(const std::string& path, const std::string& text, bool executable = false)
{
    std::ofstream(path) << text;
    if (executable)
        chmod(path.c_str(), 0755);
}

struct FaCase {
    const char* name;
    Layout layout;
    double seconds; // of the source clip: a few GOPs after the last cut
    std::vector<FaCut> cuts;
};

// Every test here runs the real tools, or is skipped.
class FrameAccurate : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTools())
            GTEST_SKIP() << "ffmpeg, ffprobe, dvdauthor or mpeg2enc is not installed";
    }
};

class FrameAccurateCuts : public FrameAccurate, public ::testing::WithParamInterface<FaCase> {};

// Every cut of the case in one cut file, through the plain multiplexer
// (every frame stamped) and the VOB multiplexer (chapters, dvdauthor).
TEST_P(FrameAccurateCuts, ExactFramesSyncedAudioAndChapters)
{
    const FaCase& c = GetParam();
    BuildReport report;
    BuildOptions options = DefaultOptions(c.layout);
    options.seconds = c.seconds;
    const std::string recording = Recording(options, &report);
    ASSERT_FALSE(recording.empty());
    const Gops gops = GopsOf(report);
    ASSERT_GT(gops.first.size(), static_cast<size_t>(c.cuts.back().endGop + 1));

    // A blank in the directory's name: the encoder gets its paths as they are.
    TempDir dir(std::string("frame accurate ") + c.name);
    std::string lines;
    for (const FaCut& cut : c.cuts)
        lines += CutLine(cut, gops) + "\n";
    WriteFile(dir / "show.cut", lines);
    // mpeg2enc through a script that notes its arguments.
    fs::create_directories(dir / "tools");
    WriteFile(dir / "tools/mpeg2enc", "#!/bin/sh\necho \"$@\" >> \"" + dir / "encoder-args" +
                                          "\"\nexec /usr/bin/mpeg2enc \"$@\"\n",
              true);
    const std::string path = dir / "tools" + ":/usr/bin:/bin";

    RunResult plainRun = RunKelpo({"-m"}, recording, dir / "plain");
    ASSERT_EQ(plainRun.exitCode, 0) << plainRun.output;
    RunResult cutRun = RunKelpo({"-m"}, recording, dir / "cut", dir / "show.cut", Kelpo(), path);
    ASSERT_EQ(cutRun.exitCode, 0) << cutRun.output;
    EXPECT_EQ(cutRun.output.find("ERROR"), std::string::npos) << cutRun.output;
    EXPECT_EQ(cutRun.output.find("GOP boundar"), std::string::npos) << cutRun.output;
    EXPECT_EQ(cutRun.output.find("overlapping"), std::string::npos) << cutRun.output;
    EXPECT_EQ(FfmpegErrors(dir / "cut.mpg"), "");
    for (const char* leftover : {"cut.mpg.y4m", "cut.mpg.m2v", "cut.mpg.end.y4m", "cut.mpg.end.m2v"})
        EXPECT_FALSE(fs::exists(dir / leftover)) << leftover;

    // The encoder's command line, once per re-encoded side; the end side has
    // work files of its own, its encoder running beside the start side's
    // (so the lines may come in either order).
    std::multiset<std::string> expectedArgs;
    const std::string encoderOptions = std::string(report.frameRateCode == 3 ? "-F3 " : "") + "-q1 -f8 -g210 -G210 -o ";
    // Where two cuts meet inside one GOP, that GOP is re-encoded once, as
    // the first one's end side.
    for (size_t i = 0; i < c.cuts.size(); ++i) {
        const FaCut& cut = c.cuts[i];
        if (cut.startFrame > 0 && !MeetsPrevious(c.cuts, i))
            expectedArgs.insert(encoderOptions + dir / "cut.mpg.m2v" + " " + dir / "cut.mpg.y4m");
        const int64_t endGopLength = gops.end(static_cast<size_t>(cut.endGop)) - gops.first[static_cast<size_t>(cut.endGop)];
        if ((cut.endFrame > 0 || (i + 1 < c.cuts.size() && MeetsPrevious(c.cuts, i + 1))) &&
            cut.endFrame < endGopLength)
            expectedArgs.insert(encoderOptions + dir / "cut.mpg.end.m2v" + " " + dir / "cut.mpg.end.y4m");
    }
    {
        std::vector<uint8_t> bytes = ReadBytes(dir / "encoder-args");
        std::multiset<std::string> args;
        std::istringstream lines(std::string(bytes.begin(), bytes.end()));
        for (std::string line; std::getline(lines, line);)
            args.insert(line);
        EXPECT_EQ(args, expectedArgs);
    }

    // The frames: exactly those outside the cuts, each the right picture.
    const Decoded plain = Decode(dir / "plain.mpg", dir / "plain.yuv", report.width, report.height);
    const Decoded cut = Decode(dir / "cut.mpg", dir / "cut.yuv", report.width, report.height);
    const Plan plan = MakePlan(c.cuts, gops, static_cast<int64_t>(plain.count()));
    const size_t keptFrames = static_cast<size_t>(std::count_if(plan.fate.begin(), plan.fate.end(),
                                                                [](Fate f) { return f != Fate::kRemoved; }));
    ASSERT_EQ(cut.count(), keptFrames);
    const size_t luma = static_cast<size_t>(report.width) * report.height;
    size_t out = 0;
    int reencoded = 0;
    double worst = 99;
    for (size_t d = 0; d < plan.fate.size(); ++d) {
        const Fate fate = plan.fate[d];
        if (fate == Fate::kRemoved)
            continue;
        SCOPED_TRACE("display index " + std::to_string(d) + ", output frame " + std::to_string(out));
        if (fate == Fate::kCopied) {
            EXPECT_TRUE(std::equal(cut.frame(out), cut.frame(out) + cut.frameSize(), plain.frame(d)));
        } else if (fate == Fate::kReencoded) {
            const double psnr = LumaPsnr(cut.frame(out), plain.frame(d), luma);
            EXPECT_GT(psnr, 30.0);
            worst = std::min(worst, psnr);
            ++reencoded;
        }
        ++out;
    }
    RecordProperty("reencoded_frames", reencoded);
    RecordProperty("worst_psnr", std::to_string(worst));

    // The audio: after each cut the first audio frame is within one audio
    // frame of the first video frame, in output time, and the audio before
    // it began before that frame; nowhere is audio missing.
    Probed probedPlain = ProbeOutput(dir / "plain.mpg"), probed = ProbeOutput(dir / "cut.mpg");
    ASSERT_EQ(probed.error, "");
    ASSERT_FALSE(probed.audio.empty());
    std::vector<int64_t> shown;
    for (const auto& [pts, key] : probed.video)
        shown.push_back(pts);
    std::sort(shown.begin(), shown.end());
    ASSERT_EQ(shown.size(), keptFrames);
    ASSERT_FALSE(shown.front() < 0) << "every frame is stamped";
    const int64_t d = report.audioFrameTicks;
    const int64_t frame = report.frameTicks;
    // The distance of the two time lines in the output, as the uncut output
    // (which starts alike) has it.
    ASSERT_FALSE(probedPlain.audio.empty());
    const int64_t avDistance = probedPlain.audio.front() - probedPlain.keyFrames.front();
    EXPECT_EQ(probed.audio.front() - shown.front(), avDistance);
    ASSERT_EQ(plan.segmentStarts.size(), c.cuts.size());
    for (size_t i = 0; i < c.cuts.size(); ++i) {
        SCOPED_TRACE("cut " + std::to_string(i));
        const int64_t at = shown[static_cast<size_t>(plan.segmentStarts[i])];
        const int64_t audioAt = at + avDistance;
        auto after = std::lower_bound(probed.audio.begin(), probed.audio.end(), audioAt - 90);
        ASSERT_NE(after, probed.audio.end());
        ASSERT_NE(after, probed.audio.begin());
        EXPECT_LT(*after - audioAt, d + 90);
        EXPECT_LT(*(after - 1), audioAt) << "audio from inside the cut";
        // The segments meet without a gap in the video (a side cut on its
        // GOP boundary is placed to the cut file's millisecond).
        EXPECT_NEAR(at - shown[static_cast<size_t>(plan.segmentStarts[i]) - 1], frame, 89);
    }
    // Whole audio frames are kept up to the cut and from its end on: at a
    // cut the output's audio may skip less than one frame, never more.
    for (size_t i = 1; i < probed.audio.size(); ++i)
        ASSERT_LT(probed.audio[i] - probed.audio[i - 1], 2 * d) << "audio frame " << i;

    // VOB: a chapter at each cut, where its kept segment starts, and
    // dvdauthor takes the file with a chapter on each.
    RunResult vobRun = RunKelpo({"-b"}, recording, dir / "cut", dir / "show.cut");
    ASSERT_EQ(vobRun.exitCode, 0) << vobRun.output;
    EXPECT_EQ(FfmpegErrors(dir / "cut.vob"), "");
    std::string chapters;
    {
        std::vector<uint8_t> bytes = ReadBytes(dir / "cut.vob.chp");
        chapters.assign(bytes.begin(), bytes.end());
    }
    std::string expectedChapters;
    for (size_t i = 0; i < c.cuts.size(); ++i)
        expectedChapters +=
            "CHAP: " + vexlin::FormatTime(static_cast<uint32_t>(shown[static_cast<size_t>(plan.segmentStarts[i])])) +
            "\n";
    ASSERT_GT(chapters.size(), expectedChapters.size());
    EXPECT_EQ(chapters.substr(0, expectedChapters.size()), expectedChapters);
    // dvdauthor counts its chapter times from the first video frame; the
    // chapter file counts from the multiplexer's time origin, a few frames
    // before it.
    Probed vob = ProbeOutput(dir / "cut.vob");
    ASSERT_FALSE(vob.keyFrames.empty());
    const int64_t lead = vob.keyFrames.front();
    std::vector<int64_t> chapterTimes;
    std::string chapterList = "0";
    for (size_t i = 0; i < c.cuts.size(); ++i) {
        chapterTimes.push_back(static_cast<int64_t>(vexlin::ParseTime(chapters.substr(6 + 19 * i, 12).c_str())) - lead);
        chapterList += "," + vexlin::FormatTime(static_cast<uint32_t>(chapterTimes.back()));
    }
    RunResult author = RunProgram({"dvdauthor", "-o", dir / "dvd", "-t", "-c", chapterList, dir / "cut.vob"},
                                  "/dev/null", {"VIDEO_FORMAT=" + std::string(report.frameRateCode == 3 ? "PAL" : "NTSC")});
    EXPECT_EQ(author.exitCode, 0) << author.output;
    EXPECT_EQ(author.output.find("ERR:"), std::string::npos) << author.output;
    // Each chapter on a DVD unit that starts right there: the first frame
    // after the cut begins a GOP.
    std::vector<double> placed;
    for (const std::string& value : ValuesAfter(author.output, "CHAPTERS: VTS[1/1] "))
        placed.push_back(std::stod(value));
    ASSERT_EQ(placed.size(), c.cuts.size() + 1) << author.output;
    for (size_t i = 0; i < c.cuts.size(); ++i) {
        double expectedTime = static_cast<double>(chapterTimes[i]) / 90000.0;
        // A cut on GOP boundaries on both sides puts the B-frames carried
        // from its start, which display two frames earlier, into the unit
        // of its end frame.
        const bool endReencoded = c.cuts[i].endFrame > 0 || (i + 1 < c.cuts.size() && MeetsPrevious(c.cuts, i + 1));
        if (c.cuts[i].startFrame <= 0 && !endReencoded)
            expectedTime -= 2.0 * static_cast<double>(frame) / 90000.0;
        EXPECT_NEAR(placed[i + 1], expectedTime, 0.002) << "cut " << i << "\n" << author.output;
    }
}

const FaCase kCases[] = {
    {"ntsc",
     Layout::kSeries2,
     13.5,
     {
         {2, 5, 4, -1},   // starts inside a GOP, ends on a boundary
         {6, -1, 8, 7},   // starts on a boundary, ends inside a GOP
         {10, 4, 10, 10}, // starts and ends inside the same GOP
         {12, 14, 14, 14}, // at the last frame of a GOP, on both sides
         {17, 0, 19, 0},  // at the first frame: the boundaries themselves
         {22, 6, 24, 15}, // ends past the last frame: on the next GOP's I-frame
     }},
    // Cuts that meet inside one GOP: the frames between the first one's end
    // frame and the second one's start frame are kept.
    {"meeting",
     Layout::kSeries2,
     16.5,
     {
         {2, 5, 4, 3},    // the first ends at frame 3 of GOP 4,
         {4, 9, 6, 2},    // the second starts at its frame 9
         {8, -1, 10, -1}, // ends on GOP 10's boundary,
         {10, 6, 12, 4},  // the next starts at its frame 6
         {14, 3, 16, 5},
         {16, 11, 18, -1},
         {20, 3, 22, 3},  // the second inside GOP 22
         {22, 8, 22, 12},
         {26, 2, 28, 2},  // three in GOP 28
         {28, 5, 28, 8},
         {28, 10, 30, 4},
     }},
    {"pal",
     Layout::kStandaloneUk,
     6,
     {
         {3, 5, 5, 7},
         {8, 9, 8, 12},
     }},
};

INSTANTIATE_TEST_SUITE_P(Recordings, FrameAccurateCuts, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaCase>& info) { return std::string(info.param.name); });


// What goes wrong in a failure case, and how the run takes it.
enum class Trouble { kNoPlugin, kDecodeFails, kNoEncoder, kEncoderFails, kNoOutput, kUnreadable, kEncoderBeside };

struct FailureCase {
    const char* name;
    Trouble trouble;
    std::vector<std::string> messages; // "@" stands for the test's directory
    bool runEnds; // true: the run stops at the cut; false: the cut is made on its GOP boundaries
};

class FrameAccurateFailures : public FrameAccurate, public ::testing::WithParamInterface<FailureCase> {};

// The recording the failure and damage cases cut (four seconds of Series2)
// and their cut, from frame 5 of GOP 2 to frame 7 of GOP 4.
BuildOptions FourSeconds()
{
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    options.seconds = 4;
    return options;
}
constexpr FaCut kFourSecondsCut{2, 5, 4, 7};

// Each failure says what went wrong, and the output is valid and decodable:
// either the whole recording with the cut made on its GOP boundaries (the
// encoder's failures), or everything up to the cut, the run ended there
// (the plug-in's failures and an unreadable re-encoded file).
TEST_P(FrameAccurateFailures, SayWhyAndLeaveAValidOutput)
{
    const FailureCase& c = GetParam();
    BuildReport report;
    const std::string recording = Recording(FourSeconds(), &report);
    ASSERT_FALSE(recording.empty());
    const Gops gops = GopsOf(report);
    TempDir dir(std::string("frame_accurate_failure_") + c.name);
    const FaCut cut = kFourSecondsCut;
    WriteFile(dir / "show.cut", CutLine(cut, gops) + "\n");

    std::string kelpo = Kelpo();
    std::string path = "/usr/bin:/bin";
    fs::create_directories(dir / "tools");
    auto ownProgramDirectory = [&](bool withPlugin) {
        fs::create_directories(dir / "prog");
        fs::copy_file(Kelpo(), dir / "prog/kelpo");
        if (withPlugin)
            fs::copy_file(std::string(VEXLIN_BIN_DIR) + "/FRAMEDEC.so", dir / "prog/FRAMEDEC.so");
        kelpo = dir / "prog/kelpo";
    };
    switch (c.trouble) {
    case Trouble::kNoPlugin: ownProgramDirectory(false); break;
    case Trouble::kDecodeFails: fs::create_directories(dir / "cut.mpg.y4m"); break; // the decoder cannot write
    case Trouble::kNoEncoder: path = dir / "tools"; break;
    case Trouble::kEncoderFails:
        WriteFile(dir / "tools/mpeg2enc", "#!/bin/sh\necho cannot encode >&2\nexit 3\n", true);
        path = dir / "tools:" + path;
        break;
    case Trouble::kNoOutput:
        WriteFile(dir / "tools/mpeg2enc", "#!/bin/sh\nexit 0\n", true);
        path = dir / "tools:" + path;
        break;
    case Trouble::kUnreadable:
        WriteFile(dir / "tools/mpeg2enc",
                  "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && mkdir \"$2\"; shift; done\nexit 0\n", true);
        path = dir / "tools:" + path;
        break;
    case Trouble::kEncoderBeside:
        // The program directory's mpeg2enc comes before the one on PATH.
        ownProgramDirectory(true);
        WriteFile(dir / "prog/mpeg2enc", "#!/bin/sh\nexit 4\n", true);
        break;
    }

    RunResult run = RunKelpo({"-m"}, recording, dir / "cut", dir / "show.cut", kelpo, path);
    EXPECT_EQ(run.exitCode, c.runEnds ? 1 : 0) << run.output;
    for (std::string message : c.messages) {
        for (size_t at = message.find('@'); at != std::string::npos; at = message.find('@'))
            message.replace(at, 1, dir.path().string());
        EXPECT_NE(run.output.find(message), std::string::npos) << message << "\n" << run.output;
    }
    for (const char* leftover : {"cut.mpg.m2v", "cut.mpg.end.y4m", "cut.mpg.end.m2v"})
        EXPECT_FALSE(fs::exists(dir / leftover)) << leftover;
    if (c.trouble != Trouble::kDecodeFails) { // there the test made it
        EXPECT_FALSE(fs::exists(dir / "cut.mpg.y4m"));
    }
    EXPECT_EQ(FfmpegErrors(dir / "cut.mpg"), "");

    const Decoded plain = [&] {
        RunResult plainRun = RunKelpo({"-m"}, recording, dir / "plain");
        EXPECT_EQ(plainRun.exitCode, 0) << plainRun.output;
        return Decode(dir / "plain.mpg", dir / "plain.yuv", report.width, report.height);
    }();
    const Decoded output = Decode(dir / "cut.mpg", dir / "cut.yuv", report.width, report.height);
    Plan plan = MakePlan({{cut.startGop, -1, cut.endGop, -1}}, gops, static_cast<int64_t>(plain.count()));
    size_t planned = plan.fate.size();
    if (c.runEnds) {
        // The frames before the start GOP (less the two B-frames shown just
        // before it) are all there; the cut itself is finished with the
        // frames that had arrived when the run ended: its end frame and a
        // few after it, never the rest of the recording.
        planned = static_cast<size_t>(gops.first[static_cast<size_t>(cut.startGop)] - 2);
        EXPECT_GE(output.count(), planned);
        EXPECT_LT(output.count(), static_cast<size_t>(gops.first[static_cast<size_t>(cut.endGop)]));
    }
    size_t out = 0;
    for (size_t d = 0; d < planned; ++d) {
        if (plan.fate[d] == Fate::kRemoved)
            continue;
        ASSERT_LT(out, output.count());
        if (plan.fate[d] == Fate::kCopied) {
            EXPECT_TRUE(std::equal(output.frame(out), output.frame(out) + output.frameSize(), plain.frame(d)))
                << "display index " << d;
        }
        ++out;
    }
    if (!c.runEnds) {
        EXPECT_EQ(output.count(), out);
    }
}

const FailureCase kFailures[] = {
    {"no_plugin",
     Trouble::kNoPlugin,
     {"Could not open the FRAMEDEC library (",
      "\n\nFRAMEDEC ERROR: Could not open the DLL!\nPlease make sure it is in the same directory as the EXE!\n"
      "Leaving...\n"},
     true},
    {"decode_fails", Trouble::kDecodeFails, {"\n\nFRAMEDEC ERROR: GOP Decode failed!!!\n"}, true},
    {"no_encoder",
     Trouble::kNoEncoder,
     {"ERROR: mpeg2enc was found neither in the program directory nor on PATH.\nThe start of cut 0 (",
      "ERROR: mpeg2enc was found neither in the program directory nor on PATH.\nThe end of cut 0 ("},
     false},
    {"encoder_fails",
     Trouble::kEncoderFails,
     {"ERROR: mpeg2enc (@/tools/mpeg2enc) failed with exit code 3.\nThe start of cut 0 (",
      ") is made on the GOP boundary.\n"},
     false},
    {"no_output", Trouble::kNoOutput, {"ERROR: mpeg2enc left no re-compressed file.\nThe end of cut 0 ("}, false},
    {"unreadable", Trouble::kUnreadable, {"Error: We couldn't read the entire re-compressed file!...\n"}, true},
    {"encoder_beside_kelpo",
     Trouble::kEncoderBeside,
     {"ERROR: mpeg2enc (@/prog/mpeg2enc) failed with exit code 4.\n"},
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, FrameAccurateFailures, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Frame-accurate cuts on a damaged GOP (the recording builder garbles bytes
// of the GOP's I-frame). A few damaged slices still give the cut to the
// frame: what they leave undecoded shows the picture decoded before, so the
// same bytes come out every time (under valgrind: not one byte written that
// nothing set). An I-frame whose slices are all gone does not decode: that
// side of the cut is made on its GOP boundary with a message, and the run
// keeps the rest of the recording.
enum class GopDamage { kSomeSlices, kAllSlices };

struct DamagedGopCase {
    const char* name;
    int side;         // the side whose GOP is damaged
    GopDamage damage;
};

class FrameAccurateDamagedGop : public FrameAccurate, public ::testing::WithParamInterface<DamagedGopCase> {};

bool UnderSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
    return __has_feature(address_sanitizer);
#else
    return false;
#endif
}

TEST_P(FrameAccurateDamagedGop, CutToTheFrameOrOnTheBoundaryAndTheRunGoesOn)
{
    const DamagedGopCase& c = GetParam();
    BuildReport clean;
    BuildOptions options = FourSeconds();
    const std::string cleanRecording = Recording(options, &clean);
    ASSERT_FALSE(cleanRecording.empty());
    const Gops gops = GopsOf(clean);
    const FaCut cut = kFourSecondsCut;
    const int damagedGop = c.side == 0 ? cut.startGop : cut.endGop;
    size_t iFrame = 0;
    while (iFrame < clean.video.size() &&
           !(clean.video[iFrame].pictureType == 1 && clean.video[iFrame].gop == damagedGop))
        ++iFrame;
    ASSERT_LT(iFrame, clean.video.size());
    const std::vector<uint8_t>& bytes = clean.video[iFrame].bytes;
    std::vector<size_t> slices; // where the I-frame's slices start
    for (size_t i = 0; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] >= 0x01 && bytes[i + 3] <= 0xAF)
            slices.push_back(i);
    ASSERT_GT(slices.size(), 3u);
    if (c.damage == GopDamage::kSomeSlices)
        options.garbleVideo = {{static_cast<int64_t>(iFrame), static_cast<int>(slices[2] + 4), 300}};
    else
        options.garbleVideo = {{static_cast<int64_t>(iFrame), static_cast<int>(slices[0]),
                                static_cast<int>(bytes.size() - slices[0])}};
    BuildReport report;
    const std::string recording = Recording(options, &report);
    ASSERT_FALSE(recording.empty());

    TempDir dir(std::string("frame_accurate_damaged_") + c.name);
    WriteFile(dir / "show.cut", CutLine(cut, gops) + "\n");
    RunResult run = RunKelpo({"-m"}, recording, dir / "cut", dir / "show.cut");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const bool toTheFrame = c.damage == GopDamage::kSomeSlices;
    if (toTheFrame) {
        EXPECT_EQ(run.output.find("GOP boundar"), std::string::npos) << run.output;
    } else {
        const std::string message = std::string("\n\nFRAMEDEC ERROR: GOP Decode failed!!!\nThe ") +
                                    (c.side == 0 ? "start" : "end") + " of cut 0 (" + CutLine(cut, gops).substr(0, 12) +
                                    " -> " + CutLine(cut, gops).substr(13, 12) + ") is made on the GOP boundary.\n";
        EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
    }
    // The damaged GOP stays in the output only when a cut ends on its boundary.
    const bool damageKept = !toTheFrame && c.side == 1;
    if (!damageKept) {
        EXPECT_EQ(FfmpegErrors(dir / "cut.mpg"), "");
    }

    // Every frame outside the cut is there, the copied ones as recorded (as
    // the undamaged recording has them: a decoder may drop a damaged frame);
    // those of the damaged GOP, when kept, decode as the damage lets them.
    RunResult plainRun = RunKelpo({"-m"}, cleanRecording, dir / "plain");
    ASSERT_EQ(plainRun.exitCode, 0) << plainRun.output;
    const Decoded plain = Decode(dir / "plain.mpg", dir / "plain.yuv", report.width, report.height);
    const Decoded output = Decode(dir / "cut.mpg", dir / "cut.yuv", report.width, report.height);
    FaCut made = cut;
    if (!toTheFrame)
        (c.side == 0 ? made.startFrame : made.endFrame) = -1;
    const Plan plan = MakePlan({made}, gops, static_cast<int64_t>(plain.count()));
    const int64_t damagedFrom = gops.first[static_cast<size_t>(damagedGop)] - 2; // its leading B-frames too
    const int64_t damagedTo = gops.end(static_cast<size_t>(damagedGop));
    std::vector<size_t> before, after; // kept frames on either side of the damaged GOP
    size_t kept = 0;
    for (size_t d = 0; d < plan.fate.size(); ++d) {
        if (plan.fate[d] == Fate::kRemoved)
            continue;
        ++kept;
        if (static_cast<int64_t>(d) < damagedFrom)
            before.push_back(d);
        else if (static_cast<int64_t>(d) >= damagedTo)
            after.push_back(d);
    }
    if (damageKept) {
        // A decoder may drop a damaged frame: the frames after it are
        // matched from the end.
        EXPECT_LE(output.count(), kept);
        ASSERT_GE(output.count(), before.size() + after.size());
    } else {
        ASSERT_EQ(output.count(), kept);
    }
    auto same = [&](size_t out, size_t d) {
        if (plan.fate[d] == Fate::kCopied) {
            EXPECT_TRUE(std::equal(output.frame(out), output.frame(out) + output.frameSize(), plain.frame(d)))
                << "display index " << d;
        }
    };
    for (size_t i = 0; i < before.size(); ++i)
        same(i, before[i]);
    for (size_t i = 0; i < after.size(); ++i)
        same(output.count() - after.size() + i, after[i]);

    // Under valgrind: nothing the plug-in writes is left unset, and the
    // output is the same to the byte.
    if (toTheFrame && OnPath("valgrind") && !UnderSanitizer()) {
        RunResult checked = RunKelpoWith({"valgrind", "-q", "--error-exitcode=99", Kelpo()}, {"-m"},
                                         dir / "show.cut", recording, dir / "checked");
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
        EXPECT_EQ(checked.output.find("uninitialised"), std::string::npos) << checked.output;
        EXPECT_EQ(ReadBytes(dir / "checked.mpg"), ReadBytes(dir / "cut.mpg"));
    }
}

const DamagedGopCase kDamagedGops[] = {
    {"start_some_slices", 0, GopDamage::kSomeSlices},
    {"end_some_slices", 1, GopDamage::kSomeSlices},
    {"start_undecodable", 0, GopDamage::kAllSlices},
    {"end_undecodable", 1, GopDamage::kAllSlices},
};

INSTANTIATE_TEST_SUITE_P(Cases, FrameAccurateDamagedGop, ::testing::ValuesIn(kDamagedGops),
                         [](const ::testing::TestParamInfo<DamagedGopCase>& info) { return std::string(info.param.name); });

// The new-format multiplexer cuts to the frame as the plain one does. The
// per-segment multiplexer keeps the recording's own frames: it cuts such an
// entry on its GOP boundaries and says so once (frame 0 on both sides is the
// boundary itself and needs no word).
using FrameAccurateOtherMultiplexers = FrameAccurate;

TEST_F(FrameAccurateOtherMultiplexers, NewFormatCutsToTheFramePerSegmentOnGopBoundaries)
{
    BuildReport report;
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    options.seconds = 6;
    const std::string recording = Recording(options, &report);
    ASSERT_FALSE(recording.empty());
    const Gops gops = GopsOf(report);
    TempDir dir("frame_accurate_multiplexers");
    const std::vector<FaCut> cuts = {{6, 5, 8, 7}, {9, 0, 10, 0}};
    WriteFile(dir / "show.cut", CutLine(cuts[0], gops) + "\n" + CutLine(cuts[1], gops) + "\n");

    RunResult newRun = RunKelpo({"-w", "-m"}, recording, dir / "new", dir / "show.cut");
    ASSERT_EQ(newRun.exitCode, 0) << newRun.output;
    EXPECT_EQ(newRun.output.find("frame-accurate"), std::string::npos) << newRun.output;
    EXPECT_EQ(FfmpegErrors(dir / "new.mpg"), "");
    RunResult plainRun = RunKelpo({"-m"}, recording, dir / "plain");
    ASSERT_EQ(plainRun.exitCode, 0) << plainRun.output;
    const Decoded plain = Decode(dir / "plain.mpg", dir / "plain.yuv", report.width, report.height);
    const Plan plan = MakePlan(cuts, gops, static_cast<int64_t>(plain.count()));
    const Decoded cut = Decode(dir / "new.mpg", dir / "new.yuv", report.width, report.height);
    EXPECT_EQ(cut.count(), static_cast<size_t>(std::count_if(plan.fate.begin(), plan.fate.end(),
                                                             [](Fate f) { return f != Fate::kRemoved; })));

    RunResult splitRun = RunKelpo({"-p", "-m"}, recording, dir / "split", dir / "show.cut");
    ASSERT_EQ(splitRun.exitCode, 0) << splitRun.output;
    const std::string message = "Cut 0 (" + vexlin::FormatTime(Rounded(gops.pts[6])) + " -> " +
                                vexlin::FormatTime(Rounded(gops.pts[8])) +
                                ") asks for frame-accurate editing, which the per-segment multiplexer does not do: "
                                "it is cut on the GOP boundaries at its start and end.\n";
    const size_t at = splitRun.output.find(message);
    EXPECT_NE(at, std::string::npos) << splitRun.output;
    EXPECT_EQ(splitRun.output.find("frame-accurate", at + message.size()), std::string::npos) << splitRun.output;
    for (const char* file : {"split.mpg", "split-1.mpg", "split-2.mpg"})
        EXPECT_EQ(FfmpegErrors(dir / file), "") << file;
}

} // namespace
} // namespace kelpo_e2e
