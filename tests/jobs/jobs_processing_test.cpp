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

std::string Kelpo() { return std::string(VEXLIN_BIN_DIR) + "/kelpo"; }

std::string
BuilderRecording(vexlin::test::Layout layout = vexlin::test::Layout::kSeries2) {
  std::string error;
  const std::string path = vexlin::test::CachedRecording(
      vexlin::test::DefaultOptions(layout), nullptr, &error);
  EXPECT_FALSE(path.empty()) << error;
  return path;
}

// Every file of a directory by name, with its bytes; .txt logs left out
// (kelpo writes none).
std::map<std::string, std::string> Outputs(const fs::path &directory) {
  std::map<std::string, std::string> files;
  for (const auto &entry : fs::directory_iterator(directory))
    if (entry.path().extension() != ".txt")
      files[entry.path().filename().string()] = ReadAll(entry.path().string());
  return files;
}

// A cut of three seconds in the middle of the 20-second recording (its
// video starts at 5 s on the recording's clock) and a chapter after it.
constexpr const char *kCutFile =
    "00:00:09.000 00:00:12.000\nCHAP:00:00:15.000\n";

struct Case {
  const char *name;
  int command;
  int networkMode; // Parse File follows the network mode
  bool vob, splitPerSegment, newFormat;
  bool cuts;
  int packSetting; // 1: (S)VCD packs
  bool ulead, patchAudio;
  int transcodeMode;
  int jump, length;
  std::vector<std::string> kelpoOptions;
};

const Case kCases[] = {
    {"split_elementary",
     command::Split,
     1,
     false,
     false,
     false,
     false,
     0,
     false,
     false,
     0,
     0,
     0,
     {}},
    {"split_elementary_cut_patched",
     command::Split,
     1,
     false,
     false,
     false,
     true,
     0,
     false,
     true,
     0,
     0,
     0,
     {"-a"}},
    {"parse_in_multiplex_mode",
     command::Split,
     2,
     false,
     false,
     false,
     false,
     0,
     false,
     false,
     0,
     0,
     0,
     {"-m"}},
    {"multiplex",
     command::Multiplex,
     1,
     false,
     false,
     false,
     false,
     0,
     false,
     false,
     0,
     0,
     0,
     {"-m"}},
    {"multiplex_svcd_jump_length",
     command::Multiplex,
     1,
     false,
     false,
     false,
     false,
     1,
     false,
     false,
     0,
     3,
     40,
     {"-m", "-d", "-j", "3", "-l", "40"}},
    {"split_multiplex",
     command::Multiplex,
     1,
     false,
     true,
     false,
     true,
     0,
     false,
     false,
     0,
     0,
     0,
     {"-p"}},
    {"split_multiplex_ulead",
     command::Multiplex,
     1,
     false,
     true,
     false,
     true,
     0,
     true,
     false,
     0,
     0,
     0,
     {"-p", "-f"}},
    {"vob_with_cuts",
     command::Multiplex,
     1,
     true,
     false,
     false,
     true,
     0,
     false,
     false,
     0,
     0,
     0,
     {"-b"}},
    {"new_format_vob",
     command::MultiplexNewFormat,
     1,
     true,
     false,
     true,
     true,
     0,
     false,
     false,
     0,
     0,
     0,
     {"-b", "-w"}},
    {"new_format_multiplex",
     command::MultiplexNewFormat,
     1,
     false,
     false,
     true,
     false,
     0,
     false,
     false,
     0,
     0,
     0,
     {"-m", "-w"}},
    {"key_files",
     command::KeyFiles,
     1,
     false,
     false,
     false,
     false,
     0,
     false,
     false,
     0,
     0,
     0,
     {"-k"}},
    {"key_files_transcoding_mode_5",
     command::KeyFiles,
     1,
     false,
     false,
     false,
     false,
     0,
     false,
     false,
     5,
     0,
     0,
     {"-k", "-t", "5"}},
};

class ProcessingTest : public JobFixture,
                       public ::testing::WithParamInterface<Case> {};

TEST_P(ProcessingTest, WritesWhatKelpoWrites) {
  const Case &c = GetParam();
  const std::string recording = BuilderRecording();
  ASSERT_FALSE(recording.empty());
  ScratchDir scratch(c.name);
  const std::string input = scratch / "rec.ty";
  fs::copy_file(recording, input);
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
  for (const std::string &arg :
       {input, scratch / "kelpo/rec", std::string("unused")})
    args.push_back(arg);
  const RunResult kelpo = RunProgram(args);
  ASSERT_EQ(kelpo.exitCode, 0) << kelpo.output;

  const auto expected = Outputs(scratch.path() / "kelpo");
  const auto written = Outputs(scratch.path() / "job");
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(written.size(), expected.size()) << window->log();
  for (const auto &[name, bytes] : expected) {
    ASSERT_TRUE(written.count(name)) << name << " missing; log:\n"
                                     << window->log();
    EXPECT_TRUE(written.at(name) == bytes)
        << name << " differs from kelpo's (" << written.at(name).size()
        << " bytes against " << bytes.size() << ")";
  }

  const std::string log = window->log();
  const char *announcement =
      c.command == command::Split      ? "\r\nSplitting (with cuts): "
      : c.command == command::KeyFiles ? "Generating KeyFrame File: "
                                       : "\r\nMux'ing (with cuts): ";
  EXPECT_TRUE(log.starts_with(announcement + input + "\r\n")) << log;
  // The end lines, then what the writer says as it closes.
  const size_t diffTime = log.find("\r\nDiffTime = ");
  EXPECT_NE(diffTime, std::string::npos) << log;
  EXPECT_NE(log.find("\r\nDone with '" + input + "'...\r\n", diffTime),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("\r\r\n"), std::string::npos)
      << "a line end turned into CR CR LF";
  if (!c.cuts) {
    EXPECT_NE(log.find("Error: Could not open the cut list file: '" + input +
                       "'\r\n"),
              std::string::npos);
  }
  // The status line at each MiB the run reached.
  const auto statuses = window->texts(mainmsg::Status);
  ASSERT_FALSE(statuses.empty());
  EXPECT_TRUE(
      statuses.front().starts_with("rec.ty: looping total = 2 mbytes ("))
      << statuses.front();
  // A key-file run leaves the transcoding of the job's settings in place.
  EXPECT_EQ(engine().audio.transcode, c.transcodeMode != 0 ? 1 : 0);
  EXPECT_EQ(engine().audio.target, c.transcodeMode);
}

INSTANTIATE_TEST_SUITE_P(Commands, ProcessingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           return std::string(info.param.name);
                         });

// The chunk count at which the pump is paused, and how long it stays paused.
constexpr int kPausedMilliseconds = 400;

using PauseTest = JobFixture;

TEST_F(PauseTest, PauseHoldsTheChunkCounterAndResumeGoesOnFromTheSameChunk) {
  const std::string recording = BuilderRecording();
  ASSERT_FALSE(recording.empty());
  ScratchDir scratch("pause");
  const std::string input = scratch / "rec.ty";
  fs::copy_file(recording, input);

  // The window pauses when the status line reaches 3 MiB (chunk 24).
  bool paused = false;
  window->onMessage = [&](const Received &received) {
    if (!paused && received.message == mainmsg::Status &&
        received.text.starts_with("rec.ty: looping total = 3 ")) {
      paused = true;
      engine().pauseFlag = ~0;
    }
  };
  JobRequest job;
  job.command = command::Multiplex;
  job.files = {input};
  jobs->submit(job);
  ASSERT_TRUE(system_.pumpUntil([&] { return paused; }, 60000));
  const size_t messagesAtPause = window->received().size();
  PumpFor(kPausedMilliseconds);
  EXPECT_EQ(window->received().size(), messagesAtPause)
      << "the pump went on while paused:\n"
      << window->log();
  EXPECT_TRUE(jobs->busy());
  engine().pauseFlag = 0;
  ASSERT_TRUE(system_.pumpUntil(
      [this] { return window->finished() && !jobs->busy(); }, 60000));

  // Every chunk from the pause on was counted once: the marks run on
  // without a gap or a repeat, to the recording's last chunk.
  const uint64_t chunks = fs::file_size(recording) / 131072;
  const std::string log = window->log();
  EXPECT_NE(log.find(MarksBetween(10, chunks) + "\r\nDiffTime"),
            std::string::npos)
      << log;
  const auto statuses = window->texts(mainmsg::Status);
  for (size_t i = 0; i < statuses.size(); ++i)
    EXPECT_TRUE(statuses[i].starts_with(
        "rec.ty: looping total = " + std::to_string(i + 2) + " mbytes"))
        << statuses[i];

  const RunResult kelpo =
      RunProgram({Kelpo(), "-m", input, scratch / "kelpo", "unused"});
  ASSERT_EQ(kelpo.exitCode, 0) << kelpo.output;
  EXPECT_TRUE(ReadAll(scratch / "rec.mpg") == ReadAll(scratch / "kelpo.mpg"))
      << "paused output differs";
}

// Make .TXT Files: the engine's messages reach the writer's .txt log at every
// verbosity, and the window's log only at verbosity 0.
class TextLogTest : public JobFixture,
                    public ::testing::WithParamInterface<int> {};

TEST_P(TextLogTest, MessagesReachTheTextLogAndAtVerbosityZeroTheLog) {
  const int verbosity = GetParam();
  const std::string recording = BuilderRecording();
  ASSERT_FALSE(recording.empty());
  ScratchDir scratch("txt" + std::to_string(verbosity));
  const std::string input = scratch / "rec.ty";
  fs::copy_file(recording, input);
  JobRequest job;
  job.command = command::Split;
  job.files = {input};
  job.verbosity = verbosity;
  job.settings.makeTxt = true;
  ASSERT_TRUE(Run(job));

  const std::string text = ReadAll(scratch / "rec.txt");
  const std::string log = window->log();
  const uint64_t chunks = fs::file_size(recording) / 131072;
  EXPECT_NE(text.find("\r\nDone with '" + input + "'...\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("\r\r\n"), std::string::npos);
  if (verbosity == 0) {
    // Everything the run printed while its writer was open, in the log too.
    EXPECT_NE(log.find(text), std::string::npos) << "log:\n"
                                                 << log << "\ntext log:\n"
                                                 << text;
    EXPECT_NE(text.find(MarksBetween(10, chunks)), std::string::npos) << text;
    EXPECT_EQ(text.find("??? Parsing chunk #"), std::string::npos);
  } else {
    EXPECT_NE(text.find("??? Parsing chunk #   20...\r\n"), std::string::npos)
        << text;
    EXPECT_EQ(log, "\r\nSplitting (with cuts): " + input + "\r\n")
        << "only the job's own lines";
  }
  EXPECT_TRUE(fs::exists(scratch / "rec.m2v"));
}

INSTANTIATE_TEST_SUITE_P(Verbosity, TextLogTest, ::testing::Values(0, 2));

} // namespace
} // namespace vexlin::jobs::test
