// Processing jobs on builder recordings: every file command writes what
// kelpo writes with the matching options, byte for byte; Pause holds the
// chunk counter and Resume goes on from the same chunk; key files leave the
// transcoding mode as it was; the .txt logs at verbosity 0 and 2.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/jobs/JobHarness.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"

namespace vexlin::jobs::test {
namespace {

using vexlin::test::RunProgram;
using vexlin::test::RunResult;

using kelpo_e2e::Kelpo;

// The builder recording copied into the scratch directory as rec.ty.
std::string CopiedRecording(const ScratchDir& scratch)
{
    const std::string recording = SeriesRecording();
    if (recording.empty())
        return "";
    fs::copy_file(recording, scratch / "rec.ty");
    return scratch / "rec.ty";
}

// The window's Pause at the first status line that begins with `status`.
void PauseOnStatus(RecordingController& window, const std::string& status, bool& paused)
{
    window.onMessage = [status, &paused](const Received& received) {
        if (!paused && received.message == mainmsg::Status && received.text.starts_with(status)) {
            paused = true;
            engine().pauseFlag = ~0;
        }
    };
}

// Every file of a directory by name, with its bytes; .txt logs left out
// (kelpo writes none).
std::map<std::string, std::string> Outputs(const fs::path& directory)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().extension() != ".txt")
            files[entry.path().filename().string()] = ReadText(entry.path().string());
    return files;
}

// A cut of three seconds in the middle of the 20-second recording (its
// video starts at 5 s on the recording's clock) and a chapter after it.
constexpr const char* kCutFile = "00:00:09.000 00:00:12.000\nCHAP:00:00:15.000\n";

struct Case {
    const char* name;
    int command;
    std::vector<std::string> kelpoOptions;
    int networkMode = 1; // Parse File follows the network mode
    bool vob = false, splitPerSegment = false, newFormat = false;
    bool cuts = false;
    int packSetting = 0; // 1: (S)VCD packs
    bool ulead = false, patchAudio = false;
    int transcodeMode = 0;
    int jump = 0, length = 0;
};

const Case kCases[] = {
    {.name = "split_elementary", .command = command::Split, .kelpoOptions = {}},
    {.name = "split_elementary_cut_patched",
     .command = command::Split,
     .kelpoOptions = {"-a"},
     .cuts = true,
     .patchAudio = true},
    {.name = "parse_in_multiplex_mode", .command = command::Split, .kelpoOptions = {"-m"}, .networkMode = 2},
    {.name = "multiplex", .command = command::Multiplex, .kelpoOptions = {"-m"}},
    {.name = "multiplex_svcd_jump_length",
     .command = command::Multiplex,
     .kelpoOptions = {"-m", "-d", "-j", "3", "-l", "40"},
     .packSetting = 1,
     .jump = 3,
     .length = 40},
    {.name = "split_multiplex",
     .command = command::Multiplex,
     .kelpoOptions = {"-p"},
     .splitPerSegment = true,
     .cuts = true},
    {.name = "split_multiplex_ulead",
     .command = command::Multiplex,
     .kelpoOptions = {"-p", "-f"},
     .splitPerSegment = true,
     .cuts = true,
     .ulead = true},
    {.name = "vob_with_cuts", .command = command::Multiplex, .kelpoOptions = {"-b"}, .vob = true, .cuts = true},
    {.name = "new_format_vob",
     .command = command::MultiplexNewFormat,
     .kelpoOptions = {"-b", "-w"},
     .vob = true,
     .newFormat = true,
     .cuts = true},
    {.name = "new_format_multiplex", .command = command::MultiplexNewFormat, .kelpoOptions = {"-m", "-w"}},
    {.name = "key_files", .command = command::KeyFiles, .kelpoOptions = {"-k"}},
    {.name = "key_files_transcoding_mode_5",
     .command = command::KeyFiles,
     .kelpoOptions = {"-k", "-t", "5"},
     .transcodeMode = 5},
};

class ProcessingTest : public JobFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(ProcessingTest, WritesWhatKelpoWrites)
{
    const Case& c = GetParam();
    ScratchDir scratch(c.name);
    const std::string input = CopiedRecording(scratch);
    ASSERT_FALSE(input.empty());
    if (c.cuts)
        WriteAll(input + ".cut", kCutFile);
    fs::create_directories(scratch / "job");
    fs::create_directories(scratch / "kelpo");

    JobRequest job;
    job.command = c.command;
    job.files = {input};
    job.vob = c.vob;
    job.splitPerSegment = c.splitPerSegment;
    job.newFormat = c.newFormat;
    job.jumpChunks = c.jump;
    job.lengthChunks = c.length;
    job.settings.networkMode = c.networkMode;
    job.settings.muxPackSize = c.packSetting;
    job.settings.uleadFix = c.ulead;
    job.settings.patchAudio = c.patchAudio;
    job.settings.transcodeMode = c.transcodeMode;
    job.settings.outputDirectory = scratch / "job/";
    ASSERT_TRUE(Run(job));

    std::vector<std::string> args = {Kelpo()};
    args.insert(args.end(), c.kelpoOptions.begin(), c.kelpoOptions.end());
    if (c.cuts) {
        args.push_back("-c");
        args.push_back(input + ".cut");
    }
    for (const std::string& arg : {input, scratch / "kelpo/rec", std::string("unused")})
        args.push_back(arg);
    const RunResult kelpo = RunProgram(args);
    ASSERT_EQ(kelpo.exitCode, 0) << kelpo.output;

    const auto expected = Outputs(scratch.path() / "kelpo");
    const auto written = Outputs(scratch.path() / "job");
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(written.size(), expected.size()) << window->log();
    for (const auto& [name, bytes] : expected) {
        ASSERT_TRUE(written.count(name)) << name << " missing; log:\n" << window->log();
        EXPECT_TRUE(written.at(name) == bytes)
            << name << " differs from kelpo's (" << written.at(name).size() << " bytes against " << bytes.size() << ")";
    }

    const std::string log = window->log();
    const char* announcement = c.command == command::Split      ? "\r\nSplitting (with cuts): "
                               : c.command == command::KeyFiles ? "Generating KeyFrame File: "
                                                                : "\r\nMux'ing (with cuts): ";
    EXPECT_TRUE(log.starts_with(announcement + input + "\r\n")) << log;
    // The end lines, then what the writer says as it closes.
    const size_t diffTime = log.find("\r\nDiffTime = ");
    EXPECT_NE(diffTime, std::string::npos) << log;
    EXPECT_NE(log.find("\r\nDone with '" + input + "'...\r\n", diffTime), std::string::npos) << log;
    EXPECT_EQ(log.find("\r\r\n"), std::string::npos) << "a line end turned into CR CR LF";
    if (!c.cuts) {
        EXPECT_NE(log.find("Error: Could not open the cut list file: '" + input + "'\r\n"), std::string::npos);
    }
    // The status line at each MiB the run reached.
    const auto statuses = window->texts(mainmsg::Status);
    ASSERT_FALSE(statuses.empty());
    EXPECT_TRUE(statuses.front().starts_with("rec.ty: looping total = 2 mbytes (")) << statuses.front();
    // A key-file run leaves the transcoding of the job's settings in place.
    EXPECT_EQ(engine().audio.transcode, c.transcodeMode != 0 ? 1 : 0);
    EXPECT_EQ(engine().audio.target, c.transcodeMode);
}

INSTANTIATE_TEST_SUITE_P(Commands, ProcessingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// How long the messages already on their way are given, and how long the
// job then stays paused.
constexpr int kSettleMilliseconds = 200;
constexpr int kPausedMilliseconds = 400;

using PauseTest = JobFixture;

TEST_F(PauseTest, PauseHoldsTheChunkCounterAndResumeGoesOnFromTheSameChunk)
{
    ScratchDir scratch("pause");
    const std::string input = CopiedRecording(scratch);
    ASSERT_FALSE(input.empty());

    // The window pauses when the status line reaches 3 MiB (chunk 24).
    bool paused = false;
    PauseOnStatus(*window, "rec.ty: looping total = 3 ", paused);
    JobRequest job;
    job.command = command::Multiplex;
    job.files = {input};
    jobs->submit(job);
    ASSERT_TRUE(system_.pumpUntil([&] { return paused; }, 60000));
    // What the job sent before it reached its next pass (it runs a few
    // messages ahead of the window) arrives; then nothing more.
    PumpFor(kSettleMilliseconds);
    const size_t messagesAtPause = window->received().size();
    PumpFor(kPausedMilliseconds);
    EXPECT_EQ(window->received().size(), messagesAtPause) << "the pump went on while paused:\n" << window->log();
    EXPECT_TRUE(jobs->busy());
    engine().pauseFlag = 0;
    ASSERT_TRUE(system_.pumpUntil([this] { return window->finished() && !jobs->busy(); }, 60000));

    // Every chunk from the pause on was counted once: the marks run on
    // without a gap or a repeat, to the recording's last chunk.
    const uint64_t chunks = fs::file_size(input) / 131072;
    const std::string log = window->log();
    EXPECT_NE(log.find(MarksBetween(10, chunks) + "\r\nDiffTime"), std::string::npos) << log;
    const auto statuses = window->texts(mainmsg::Status);
    for (size_t i = 0; i < statuses.size(); ++i)
        EXPECT_TRUE(statuses[i].starts_with("rec.ty: looping total = " + std::to_string(i + 2) + " mbytes"))
            << statuses[i];

    const RunResult kelpo = RunProgram({Kelpo(), "-m", input, scratch / "kelpo", "unused"});
    ASSERT_EQ(kelpo.exitCode, 0) << kelpo.output;
    EXPECT_TRUE(ReadText(scratch / "rec.mpg") == ReadText(scratch / "kelpo.mpg")) << "paused output differs";
}

// The program ends while a job runs: stop() aborts it (the pump ends at its
// next pass, the output is closed whole, the end lines still reach the
// window) and the thread is joined, without waiting on the window.
TEST_F(PauseTest, StopAbortsARunningJobAndJoinsIt)
{
    ScratchDir scratch("stop");
    const std::string input = CopiedRecording(scratch);
    ASSERT_FALSE(input.empty());
    bool paused = false;
    PauseOnStatus(*window, "", paused);
    JobRequest job;
    job.command = command::Multiplex;
    job.files = {input, input}; // the second is never started
    jobs->submit(job);
    ASSERT_TRUE(system_.pumpUntil([&] { return paused; }, 60000));
    const size_t before = window->received().size();

    const auto stopAt = std::chrono::steady_clock::now();
    jobs->stop(25);
    jobs.reset(); // joins
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(3));

    // What the ending job said was posted; the window reads it now.
    system_.pump();
    std::string after;
    for (size_t i = before; i < window->received().size(); ++i)
        if (window->received()[i].message == mainmsg::Log)
            after += window->received()[i].text;
    EXPECT_NE(after.find("\r\nDone with '" + input + "'...\r\n"), std::string::npos) << after;
    EXPECT_EQ(CountOf(window->log(), "\r\nMux'ing (with cuts): "), 1u);
    EXPECT_EQ(window->count(mainmsg::Enable), 1);
    // The program stream written so far is whole: FFmpeg reads it to its end.
    ASSERT_TRUE(fs::exists(scratch / "rec.mpg"));
    EXPECT_GT(fs::file_size(scratch / "rec.mpg"), 0u);
    EXPECT_LT(fs::file_size(scratch / "rec.mpg"), fs::file_size(input));
    if (vexlin::test::OnPath("ffmpeg")) {
        const RunResult check =
            RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", scratch / "rec.mpg", "-f", "null", "-"});
        EXPECT_EQ(check.exitCode, 0);
        EXPECT_EQ(check.output, "");
    }
}

// Make .TXT Files: the engine's messages reach the writer's .txt log at every
// verbosity, and the window's log only at verbosity 0.
class TextLogTest : public JobFixture, public ::testing::WithParamInterface<int> {};

TEST_P(TextLogTest, MessagesReachTheTextLogAndAtVerbosityZeroTheLog)
{
    const int verbosity = GetParam();
    ScratchDir scratch("txt" + std::to_string(verbosity));
    const std::string input = CopiedRecording(scratch);
    ASSERT_FALSE(input.empty());
    JobRequest job;
    job.command = command::Split;
    job.files = {input};
    job.verbosity = verbosity;
    job.settings.makeTxt = true;
    ASSERT_TRUE(Run(job));

    const std::string text = ReadText(scratch / "rec.txt");
    const std::string log = window->log();
    const uint64_t chunks = fs::file_size(input) / 131072;
    EXPECT_NE(text.find("\r\nDone with '" + input + "'...\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\r\r\n"), std::string::npos);
    if (verbosity == 0) {
        // Everything the run printed while its writer was open, in the log too.
        EXPECT_NE(log.find(text), std::string::npos) << "log:\n" << log << "\ntext log:\n" << text;
        EXPECT_NE(text.find(MarksBetween(10, chunks)), std::string::npos) << text;
        EXPECT_EQ(text.find("??? Parsing chunk #"), std::string::npos);
    } else {
        EXPECT_NE(text.find("??? Parsing chunk #   20...\r\n"), std::string::npos) << text;
        EXPECT_EQ(log, "\r\nSplitting (with cuts): " + input + "\r\n") << "only the job's own lines";
    }
    EXPECT_TRUE(fs::exists(scratch / "rec.m2v"));
}

INSTANTIATE_TEST_SUITE_P(Verbosity, TextLogTest, ::testing::Values(0, 2));

} // namespace
} // namespace vexlin::jobs::test
