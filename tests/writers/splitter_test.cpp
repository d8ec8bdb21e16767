// The elementary stream writer: output naming, segments per cut, the A/V
// sync report, and what a run without audio writes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/cuts/CutList.h"
#include "engine/writers/Splitter.h"

namespace vexlin {
namespace {

namespace fs = std::filesystem;

// These tests run SPLITTER through open, process, finish and close with tiny nodes whose payload
// spells their own kind and time, then read the output files back whole and compare them with the
// expected strings. Time values are 90 kHz ticks, so 90000 is one second. The fixture gives each
// test a reset engine and an empty directory, with `base` as the path stem that the writer
// extends. Cuts and settings live in the process-wide engine, so a test puts them there before the
// calls that depend on them.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A node whose payload names it: "V<pts>;" or "A<pts>;".
MuxNode* Node(int kind, uint32_t pts)
{
    std::string text = (kind == kNodeVideo ? "V" : "A") + std::to_string(pts) + ";";
    MuxNode* node = kind == kNodeVideo ? NewVideoNode(static_cast<uint32_t>(text.size()), pts)
                                       : NewAudioNode(static_cast<uint32_t>(text.size()), pts);
    // The node's size is the text length without a terminator, so output files hold just the
    // joined payloads, as in "V90000;V93003;".
    std::memcpy(node->data, text.data(), text.size());
    return node;
}

class SplitterTest : public ::testing::Test {
protected:
    // The process id in the directory name keeps test processes running side by side apart, and
    // the first remove_all clears what an earlier process with the same id may have left.
    void SetUp() override
    {
        ResetEngine();
        directory = fs::temp_directory_path() / ("splitter_test_" + std::to_string(::getpid()));
        fs::remove_all(directory);
        fs::create_directories(directory);
        base = (directory / "show").string();
    }
    void TearDown() override
    {
        ResetEngine();
        fs::remove_all(directory);
    }
    // gtest's ASSERT macros return from the enclosing function, so this helper has to return void.
    void LoadCuts(const std::string& text) { ASSERT_EQ(LoadCutText(text.data(), text.size()), kCutFileLoaded); }

    fs::path directory;
    std::string base;
};

TEST_F(SplitterTest, TwoCutsGiveThreeSegments)
{
    LoadCuts("00:00:02.000 00:00:03.000\n00:00:05.000 00:00:06.000\n");
    SPLITTER writer;
    ASSERT_EQ(writer.open(base.c_str()), 0);
    std::string expectedVideo[3], expectedAudio[3];
    auto segmentOf = [](uint32_t pts) { return pts <= 180000 ? 0 : pts <= 450000 ? 1 : 2; };
    for (int k = 1; k <= 16; ++k) {
        uint32_t video = 45000u * static_cast<uint32_t>(k);
        uint32_t audio = video - 13500; // 150 ms before the video
        for (auto [kind, pts] : {std::pair{kNodeVideo, video}, std::pair{kNodeAudio, audio}}) {
            if (!StrictlyInsideCut(pts))
                (kind == kNodeVideo ? expectedVideo : expectedAudio)[segmentOf(pts)] +=
                    (kind == kNodeVideo ? "V" : "A") + std::to_string(pts) + ";";
            writer.process(Node(kind, pts));
        }
        if (k % 3 == 0)
            writer.finish(0);
    }
    MessageRecorder messages;
    writer.close();

    EXPECT_EQ(ReadAll(base + ".m2v"), expectedVideo[0]);
    EXPECT_EQ(ReadAll(base + ".m2a"), expectedAudio[0]);
    EXPECT_EQ(ReadAll(base + "-1.m2v"), expectedVideo[1]);
    EXPECT_EQ(ReadAll(base + "-1.m2a"), expectedAudio[1]);
    EXPECT_EQ(ReadAll(base + "-2.m2v"), expectedVideo[2]);
    EXPECT_EQ(ReadAll(base + "-2.m2a"), expectedAudio[2]);
    EXPECT_FALSE(fs::exists(base + "-3.m2v"));
    // The cut ends are kept: segment 2 starts on the video frame at 3 s.
    EXPECT_EQ(expectedVideo[1].substr(0, 8), "V270000;");
    EXPECT_EQ(messages.text(), "\n"
                               "\nA/V Sync Offset segment 1: 150ms (i.e. plays 150ms early!)\n"
                               "\nA/V Sync Offset segment 2: -350ms (i.e. plays 350ms late!)\n"
                               "\nA/V Sync Offset segment 3: -350ms (i.e. plays 350ms late!)\n"
                               "\n");
}

TEST_F(SplitterTest, BFramesShownBeforeTheCutEndStartNoSegment)
{
    // The cut ends on an I-frame at 3 s; in decoding order the two B-frames
    // shown before it follow it, inside the cut.
    LoadCuts("00:00:02.000 00:00:03.000\n");
    SPLITTER writer;
    ASSERT_EQ(writer.open(base.c_str()), 0);
    writer.process(Node(kNodeVideo, 90000));
    writer.process(Node(kNodeAudio, 90000));
    writer.process(Node(kNodeVideo, 225000));
    writer.process(Node(kNodeAudio, 225000));
    writer.process(Node(kNodeAudio, 270000)); // the audio arrives first
    writer.process(Node(kNodeVideo, 270000)); // I
    // Both times are below 270000 and so inside the cut again, after segment 2 has begun. Were
    // that taken as entering another cut, the P-frame would open a third segment.
    writer.process(Node(kNodeVideo, 263994)); // B
    writer.process(Node(kNodeVideo, 266997)); // B
    writer.process(Node(kNodeVideo, 279009)); // P
    writer.process(Node(kNodeAudio, 272160));
    writer.finish(0);
    MessageRecorder messages;
    writer.close();
    EXPECT_EQ(ReadAll(base + "-1.m2v"), "V270000;V279009;");
    EXPECT_EQ(ReadAll(base + "-1.m2a"), "A270000;A272160;");
    EXPECT_EQ(messages.text().find("segment 3"), std::string::npos);
}

TEST_F(SplitterTest, AudioTogetherWithTheVideoReportsTheLateForm)
{
    SPLITTER writer;
    ASSERT_EQ(writer.open(base.c_str()), 0);
    writer.process(Node(kNodeVideo, 90000));
    writer.process(Node(kNodeAudio, 90000));
    MessageRecorder messages;
    writer.close();
    // An offset of zero takes the late wording, minus sign included; the early wording is for
    // audio ahead of the video.
    EXPECT_EQ(messages.text(), "\n\nA/V Sync Offset segment 1: -0ms (i.e. plays 0ms late!)\n\n");
    EXPECT_EQ(ReadAll(base + ".m2v"), "V90000;");
    EXPECT_EQ(ReadAll(base + ".m2a"), "A90000;");
}

// The elementary stream needs no audio beside its video: video that no audio
// comes with is written at the end, or once about ten seconds of it wait;
// audio that comes after that follows it into its file.
TEST_F(SplitterTest, VideoWithoutAudioIsWritten)
{
    for (int frames : {270, 400}) {
        SCOPED_TRACE(frames);
        fs::remove(base + ".m2v");
        fs::remove(base + ".m2a");
        SPLITTER writer;
        ASSERT_EQ(writer.open(base.c_str()), 0);
        std::string video;
        for (int i = 0; i < frames; ++i) {
            uint32_t pts = 90000 + 3003 * static_cast<uint32_t>(i);
            writer.process(Node(kNodeVideo, pts));
            video += "V" + std::to_string(pts) + ";";
        }
        writer.finish(0);
        bool late = frames > SPLITTER::kVideoWithoutAudio;
        if (late)
            writer.process(Node(kNodeAudio, 2000000));
        MessageRecorder messages;
        writer.close();
        EXPECT_EQ(ReadAll(base + ".m2v"), video);
        EXPECT_EQ(ReadAll(base + ".m2a"), late ? "A2000000;" : "");
        EXPECT_EQ(messages.text(), "\n\nA/V Sync Offset segment 1: no audio came with its video\n\n");
    }
}

TEST_F(SplitterTest, LaterRunsNumberTheirFiles)
{
    engine().audioExtension = "mpa";
    for (int run = 0; run < 3; ++run) {
        SPLITTER writer;
        ASSERT_EQ(writer.open(base.c_str()), 0);
        writer.close();
    }
    // The first run takes the plain name, and each later one the next number whose main file does
    // not exist yet.
    for (const char* name : {"show.m2v", "show.mpa", "show-1.m2v", "show-1.mpa", "show-2.m2v", "show-2.mpa"})
        EXPECT_TRUE(fs::exists(directory / name)) << name;
    EXPECT_FALSE(fs::exists(directory / "show.txt"));

    // Only the main file decides: a stray audio file is overwritten.
    fs::remove(directory / "show-1.m2v");
    SPLITTER writer;
    ASSERT_EQ(writer.open(base.c_str()), 0);
    EXPECT_EQ(writer.mainName, base + "-1.m2v");
    EXPECT_EQ(writer.secondName, base + "-1.mpa");
    writer.close();
}

TEST_F(SplitterTest, OutputDirectoryAndTextLog)
{
    // The configured directory replaces the folder part of the path given to open(); only its last
    // component, "show", is kept.
    engine().outputDirectory = directory.string(); // no trailing slash
    SPLITTER writer;
    writer.textLogFlag = 1;
    ASSERT_EQ(writer.open("/elsewhere/recordings/show"), 0);
    EXPECT_EQ(writer.mainName, base + ".m2v");
    EXPECT_EQ(writer.logName, base + ".txt");
    writer.close();
    EXPECT_TRUE(fs::exists(base + ".txt"));
}

TEST_F(SplitterTest, OpenFailureNamesTheFile)
{
    SPLITTER writer;
    MessageRecorder messages;
    // The folder "no" is never created, so creating a file in it fails with ENOENT.
    std::string missing = (directory / "no" / "show").string();
    EXPECT_EQ(writer.open(missing.c_str()), -1);
    EXPECT_EQ(messages.text(), "Failed to open file " + missing + ".m2v: No such file or directory\n");
    EXPECT_FALSE(writer.mainFile.isOpen());
}

TEST_F(SplitterTest, SegmentWhoseFilesCannotOpenIsCountedAndTheRunGoesOn)
{
    LoadCuts("00:00:02.000 00:00:03.000\n");
    SPLITTER writer;
    ASSERT_EQ(writer.open(base.c_str()), 0);
    writer.process(Node(kNodeVideo, 90000));
    writer.process(Node(kNodeAudio, 90000));
    writer.process(Node(kNodeVideo, 225000)); // inside the cut
    writer.process(Node(kNodeAudio, 225000));
    // The next segment's audio file cannot be created.
    fs::create_directory(base + "-1.m2a");
    MessageRecorder messages;
    writer.process(Node(kNodeVideo, 360000));
    writer.process(Node(kNodeAudio, 360000));
    writer.process(Node(kNodeVideo, 363003));
    writer.finish(0);
    writer.close();
    EXPECT_TRUE(messages.contains("Failed to open file " + base + "-1.m2a: Is a directory\n"));
    // Three nodes arrive after the cut, yet the failed segment counts once, and the run flag stays
    // set.
    EXPECT_EQ(writer.outputErrors, 1);
    EXPECT_EQ(engine().runFlag.load(), 1);
    EXPECT_EQ(ReadAll(base + ".m2v"), "V90000;");
    EXPECT_EQ(ReadAll(base + "-1.m2v"), ""); // closed again when its partner failed
}

} // namespace
} // namespace vexlin

namespace vexlin {
namespace {

// A node of `size` bytes, each the low byte of its index plus `seed`.
MuxNode* LargeNode(int kind, uint32_t pts, uint32_t size, uint8_t seed, std::string& sink)
{
    MuxNode* node = kind == kNodeVideo ? NewVideoNode(size, pts) : NewAudioNode(size, pts);
    for (uint32_t i = 0; i < size; ++i)
        node->data[i] = static_cast<uint8_t>(i + seed);
    sink.append(reinterpret_cast<const char*>(node->data), size);
    return node;
}

} // namespace

// The writing threads hand over whole blocks: frames that straddle block
// ends, outputs of many blocks and a segment change between them come out
// byte for byte, in order.
TEST_F(SplitterTest, OutputsOfManyBlocksComeOutWhole)
{
    LoadCuts("00:00:10.000 00:00:12.000\n");
    SPLITTER writer;
    ASSERT_EQ(writer.open(base.c_str()), 0);
    std::string video[2], audio[2];
    for (int i = 0; i < 900; ++i) {
        uint32_t pts = 90000 + 3003 * static_cast<uint32_t>(i);
        int segment = pts <= 900000 ? 0 : 1;
        bool inCut = StrictlyInsideCut(pts);
        std::string dropped;
        // 5001 bytes of video and 577 of audio a frame: neither divides a block.
        writer.process(LargeNode(kNodeVideo, pts, 5001, static_cast<uint8_t>(i), inCut ? dropped : video[segment]));
        writer.process(LargeNode(kNodeAudio, pts, 577, static_cast<uint8_t>(3 * i), inCut ? dropped : audio[segment]));
    }
    MessageRecorder messages;
    writer.close();
    EXPECT_GT(video[0].size(), size_t{1} << 20); // more than one block
    EXPECT_GT(video[1].size(), size_t{1} << 20);
    EXPECT_TRUE(ReadAll(base + ".m2v") == video[0]);
    EXPECT_TRUE(ReadAll(base + ".m2a") == audio[0]);
    EXPECT_TRUE(ReadAll(base + "-1.m2v") == video[1]);
    EXPECT_TRUE(ReadAll(base + "-1.m2a") == audio[1]);
}

} // namespace vexlin

#include <csignal>
#include <sys/resource.h>

namespace vexlin {

// Both files fail (a full disk): the run fails with one message, however the
// two writing threads' failures fall in time.
TEST_F(SplitterTest, BothOutputsFailingGiveOneMessage)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 100000; // less than a block of either file
    auto previous = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    size_t failures = 0;
    int outputErrors = 0;
    {
        MessageRecorder messages;
        SPLITTER writer;
        if (writer.open(base.c_str()) == 0) {
            std::string sink;
            // Each file gets one block that fails before either failure is
            // seen: 1.15 MB of video, then 290 kB of audio.
            for (int i = 0; i < 230; ++i)
                writer.process(LargeNode(kNodeVideo, 90000 + 3003 * static_cast<uint32_t>(i), 5001, 2, sink));
            writer.finish(0);
            for (int i = 0; i < 500; ++i)
                writer.process(LargeNode(kNodeAudio, 90000 + 2160 * static_cast<uint32_t>(i), 577, 1, sink));
            writer.finish(0);
            writer.close();
        }
        outputErrors = writer.outputErrors;
        for (size_t at = messages.text().find("Error writing "); at != std::string::npos;
             at = messages.text().find("Error writing ", at + 1))
            ++failures;
        EXPECT_NE(messages.text().find(": File too large\n"), std::string::npos) << messages.text();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(failures, 1u);
    EXPECT_EQ(outputErrors, 1);
    EXPECT_EQ(engine().runFlag, 0);
}

} // namespace vexlin
