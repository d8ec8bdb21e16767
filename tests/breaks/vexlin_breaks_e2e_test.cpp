// vexlin-breaks as a user runs it: its options, where it writes, and what it
// says about recordings it cannot find breaks in (no sound, black and silent
// throughout, no I-frame for minutes).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Version.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"

namespace {

using namespace vexlin::test;
using kelpo_e2e::ReadText;
using kelpo_e2e::TempDir;
namespace fs = std::filesystem;

// Runs vexlin-breaks and checks its exit code, its printed text and the cut file it leaves or does
// not leave. The recordings are made on the spot: Encode has ffmpeg render synthetic sources,
// while LateKeyFrames relabels the I-pictures in copies of a clip, writes the streams with
// WriteBytes and hands them to BuildRecording. They lie in the test's own TempDir, because without
// -o the proposal goes beside the recording. The last test depends on the order of its runs: the
// first creates the file that the second must leave alone and the third must match under another
// name.
std::string Breaks() { return std::string(VEXLIN_BIN_DIR) + "/vexlin-breaks"; }

// A small program stream made by ffmpeg from synthetic sources.
bool Encode(const std::vector<std::string>& sources, const std::string& out)
{
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    for (const std::string& source : sources) {
        args.insert(args.end(), {"-f", "lavfi", "-i", source});
    }
    // The -t stands after the inputs, so it limits the output; the lavfi sources have no end of
    // their own, and without it ffmpeg would not stop.
    args.insert(args.end(), {"-t", "40", "-c:v", "mpeg2video", "-g", "15", "-bf", "2"});
    // The first source is the picture and a second one, if given, the sound; a single source makes
    // a stream with no audio track.
    if (sources.size() > 1)
        args.insert(args.end(), {"-c:a", "mp2", "-b:a", "192k"});
    else
        args.push_back("-an");
    args.insert(args.end(), {"-f", "vob", out});
    return RunProgram(args).exitCode == 0;
}

// The clip's I-pictures marked as P-pictures: a stream without a key frame.
std::vector<uint8_t> WithoutIFrames(std::vector<uint8_t> stream)
{
    for (size_t at = 0; at + 6 < stream.size(); ++at)
        if (stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1 && stream[at + 3] == 0 &&
            ((stream[at + 5] >> 3) & 7) == 1)
            stream[at + 5] = static_cast<uint8_t>((stream[at + 5] & ~0x38) | (2 << 3));
    return stream;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; its result counts
    // because buffered bytes may fail only then.
    return std::fclose(file) == 0 && written;
}

// Three minutes of TyStream whose first two minutes hold no I-frame.
std::string LateKeyFrames(const TempDir& dir)
{
    std::vector<uint8_t> video, audio, clip, tone;
    std::string error;
    if (!ReadFile(ClipPath("ntsc.m2v"), &clip, &error) || !ReadFile(ClipPath("tone48.mp2"), &tone, &error))
        return "";
    const std::vector<uint8_t> blind = WithoutIFrames(clip);
    // Six of the nine equal passes are blind, which puts the first I-frame at two thirds of the
    // recording, two minutes into three. The tone is added on every pass, so there is sound under
    // the blind part too.
    for (int pass = 0; pass < 9; ++pass) {
        const std::vector<uint8_t>& part = pass < 6 ? blind : clip;
        video.insert(video.end(), part.begin(), part.end());
        audio.insert(audio.end(), tone.begin(), tone.end());
    }
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    options.video = dir / "late.m2v";
    options.audio = dir / "late.mp2";
    const std::string recording = dir / "late.ty";
    // The order matters: BuildRecording is given the paths of the two streams, so both must be on
    // disk before it runs.
    if (!WriteBytes(options.video, video) || !WriteBytes(options.audio, audio) ||
        !BuildRecording(options, recording, nullptr, &error)) {
        ADD_FAILURE() << error;
        return "";
    }
    return recording;
}

TEST(VexlinBreaks, HelpVersionAndUsage)
{
    RunResult help = RunProgram({Breaks(), "-h"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("Usage: vexlin-breaks RECORDING [-o FILE.cut] [-v]"), std::string::npos);
    EXPECT_NE(help.output.find("never written over"), std::string::npos);
    RunResult version = RunProgram({Breaks(), "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, std::string("vexlin-breaks ") + vexlin::VersionText() + "\n");
    // In turn: no recording, an unknown option, -o without a value, two recordings, an empty -o
    // name, and -o given twice.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{Breaks()}, {Breaks(), "-x", "a.ty"}, {Breaks(), "a.ty", "-o"},
          {Breaks(), "a.ty", "b.ty"}, {Breaks(), "a.ty", "-o", ""}, {Breaks(), "a.ty", "-o", "x.cut", "-o", "y.cut"}}) {
        RunResult run = RunProgram(wrong);
        EXPECT_EQ(run.exitCode, 1) << wrong.size();
        EXPECT_NE(run.output.find("Usage:"), std::string::npos);
    }
    RunResult missing = RunProgram({Breaks(), "/nonexistent/show.ty"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("Cannot open the input file: /nonexistent/show.ty"), std::string::npos);
}

TEST(VexlinBreaks, SaysWhyARecordingGetsNoProposal)
{
    if (!OnPath("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir("vexlin_breaks_bad");
    struct Case {
        const char* name;
        std::vector<std::string> sources;
        const char* message;
    };
    const Case cases[] = {
        {"noaudio", {"testsrc=size=352x240:rate=30000/1001"}, "holds no audio, and breaks are told by moments"},
        {"black",
         {"color=black:size=352x240:rate=30000/1001", "anullsrc=r=48000:cl=stereo"},
         "is black and silent throughout"},
    };
    for (const Case& c : cases) {
        const std::string recording = dir / (std::string(c.name) + ".mpg");
        ASSERT_TRUE(Encode(c.sources, recording)) << c.name;
        RunResult run = RunProgram({Breaks(), recording});
        EXPECT_EQ(run.exitCode, 1) << c.name << run.output;
        // The path is matched with its closing quote and a space, so the reason must follow on the
        // same line.
        EXPECT_NE(run.output.find(std::string("No breaks proposed: '") + recording + "' "), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // No -o was given, so a proposal would have landed here under the recording's name.
        EXPECT_FALSE(fs::exists(dir / (std::string(c.name) + ".cut"))) << c.name;
    }
}

// A recording whose first minutes hold no I-frame: said, looked at from its
// first I-frame on; the proposal goes beside it, and never over a file.
TEST(VexlinBreaks, LateKeyFramesAndTheProposalsName)
{
    TempDir dir("vexlin_breaks_late");
    const std::string recording = LateKeyFrames(dir);
    ASSERT_FALSE(recording.empty());
    RunResult run = RunProgram({Breaks(), recording});
    // Finding no breaks is a success: the exit code is 0 and a cut file is still written.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The text stops after the first digit of the seconds, so any time from 2:00 to 2:09 passes.
    EXPECT_NE(run.output.find("starts with an I-frame only 2:0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("No breaks found."), std::string::npos) << run.output;
    const std::string proposal = ReadText(dir / "late.cut");
    EXPECT_EQ(proposal.rfind("# This cut file proposed by vexlin-breaks...\n", 0), 0u) << proposal;
    // The leading newline ties the match to the start of a line, where a proposed break would be
    // announced.
    EXPECT_EQ(proposal.find("\n# Proposed"), std::string::npos) << proposal;
    EXPECT_NE(proposal.find("# Chapters!\n# Done!\n"), std::string::npos) << proposal;

    RunResult again = RunProgram({Breaks(), recording});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.output.find("exists already: it is not written over"), std::string::npos) << again.output;
    EXPECT_EQ(again.output.find("No breaks found."), std::string::npos) << again.output; // said before the search
    EXPECT_EQ(ReadText(dir / "late.cut"), proposal);
    RunResult named = RunProgram({Breaks(), recording, "-o", dir / "other.cut"});
    EXPECT_EQ(named.exitCode, 0) << named.output;
    EXPECT_EQ(ReadText(dir / "other.cut"), proposal);
}

} // namespace
