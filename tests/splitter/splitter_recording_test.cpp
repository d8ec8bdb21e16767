// The demultiplexer on recordings from the recording builder, in every
// layout, clean and damaged: the analysis verdicts, and the video and audio
// frames handed on against the builder's ground truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "engine/readers/FileReader.h"
#include "engine/splitter/ChunkPump.h"
#include "tests/splitter/SplitterFixture.h"
#include "tests/support/TyBuilder.h"

namespace vexlin::test {
namespace {

BuildOptions Short(Layout layout, AudioCoding coding = AudioCoding::kLayerII)
{
    BuildOptions options = DefaultOptions(layout, coding);
    options.seconds = 4;
    return options;
}

std::string Build(const BuildOptions& options, BuildReport* report)
{
    std::string error;
    std::string path = CachedRecording(options, report, &error);
    EXPECT_FALSE(path.empty()) << error;
    return path;
}

// The analysis, then the front ends' pump over the rest of the recording.
int Pump(BaseSplitter& splitter, const std::string& path)
{
    FileReader reader;
    if (reader.open(path.c_str(), "rb") != 1)
        return -2;
    if (splitter.Analyze(&reader) < 0)
        return -1;
    ChunkPump pump(reader, splitter);
    return pump.run(PumpSettings{});
}

int PictureCount(const Bytes& bytes)
{
    int count = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        count += bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0;
    return count;
}

// The video units the demultiplexer must hand on for the given frames: all
// from the first with a sequence header, but the last (still being
// assembled at the end); standalone frames holding two pictures split.
std::vector<CapturedUnit> ExpectedVideo(const std::vector<const VideoFrame*>& frames, const BuildReport& report)
{
    std::vector<CapturedUnit> units;
    auto first = std::find_if(frames.begin(), frames.end(), [](const VideoFrame* f) { return f->sequenceHeader; });
    for (auto it = first; it != frames.end() && it + 1 != frames.end(); ++it) {
        const VideoFrame& frame = **it;
        int64_t offset = static_cast<int64_t>(report.chunks[frame.fileChunk].fileOffset);
        bool standalone = report.layout == Layout::kStandalone || report.layout == Layout::kStandaloneUk;
        if (standalone && PictureCount(frame.bytes) == 2) {
            size_t second = 4;
            while (!(frame.bytes[second] == 0 && frame.bytes[second + 1] == 0 && frame.bytes[second + 2] == 1 &&
                     frame.bytes[second + 3] == 0))
                ++second;
            units.push_back({kNodeVideo, frame.pts, offset, Bytes(frame.bytes.begin(), frame.bytes.begin() + second)});
            units.push_back({kNodeVideo, frame.pts + 4 * report.frameTicks, -1,
                             Bytes(frame.bytes.begin() + second, frame.bytes.end())});
            continue;
        }
        units.push_back({kNodeVideo, frame.pts, offset, frame.bytes});
    }
    return units;
}

// The audio frames to expect: those written, from the first that is not too
// early for the first picture, to the last.
std::vector<AudioFrame> ExpectedAudio(const std::vector<const AudioFrame*>& written, const BuildReport& report)
{
    uint32_t firstVideoPts = report.firstVideoPts;
    uint32_t frameTicks = report.audioFrameTicks;
    std::vector<AudioFrame> frames;
    bool accepted = false;
    for (const AudioFrame* frame : written) {
        if (!accepted) {
            uint32_t pts = frame->pts;
            bool early = pts + frameTicks < firstVideoPts || (pts < firstVideoPts && firstVideoPts - pts > frameTicks / 2);
            if (early)
                continue;
            accepted = true;
        }
        frames.push_back(*frame);
    }
    // An AC-3 frame more than 28800 ticks before its successor (the last one
    // before a hole) is taken for a stray and put just before it.
    for (size_t i = 0; report.audioCoding == AudioCoding::kAc3 && i + 1 < frames.size(); ++i)
        if (frames[i].pts + 28800 < frames[i + 1].pts)
            frames[i].pts = frames[i + 1].pts - 2880;
    return frames;
}

void ExpectVideo(const CapturingSplitter& splitter, const std::vector<CapturedUnit>& expected)
{
    ASSERT_EQ(splitter.video.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("video unit " + std::to_string(i));
        ASSERT_EQ(splitter.video[i].pts, expected[i].pts);
        ASSERT_EQ(splitter.video[i].bytes.size(), expected[i].bytes.size());
        ASSERT_TRUE(splitter.video[i].bytes == expected[i].bytes);
        ASSERT_EQ(splitter.video[i].chunkOffset, expected[i].chunkOffset);
    }
}

void ExpectAudio(const CapturingSplitter& splitter, const std::vector<AudioFrame>& expected)
{
    ASSERT_EQ(splitter.audio.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("audio frame " + std::to_string(i));
        ASSERT_EQ(splitter.audio[i].pts, expected[i].pts);
        ASSERT_TRUE(splitter.audio[i].bytes == expected[i].bytes);
    }
}

struct LayoutCase {
    Layout layout;
    AudioCoding coding;
    int type;
    const char* typeMessage;
    uint32_t frameDuration;
};

class RecordingTest : public ::testing::TestWithParam<LayoutCase> {
protected:
    EngineScope scope;
};

TEST_P(RecordingTest, CleanRecordingGivesTheSourceFrames)
{
    const LayoutCase& c = GetParam();
    BuildReport report;
    std::string path = Build(Short(c.layout, c.coding), &report);
    ASSERT_FALSE(path.empty());
    engine().frameDuration = 1111; // only a standalone analysis may change it
    CapturingSplitter splitter;
    ASSERT_EQ(Pump(splitter, path), 0) << scope.messages.text();

    EXPECT_EQ(splitter.tivoType, c.type);
    EXPECT_TRUE(scope.messages.contains(c.typeMessage)) << scope.messages.text().substr(0, 2000);
    EXPECT_EQ(engine().frameDuration, c.frameDuration);
    EXPECT_EQ(splitter.audioType, c.coding == AudioCoding::kAc3 ? 1 : 0);
    EXPECT_EQ(splitter.standardAudioDiff, report.audioFrameTicks);
    EXPECT_EQ(splitter.standardFrameLength, report.audioFrameLength);
    EXPECT_EQ(splitter.firstVidPTS, report.firstVideoPts);
    EXPECT_TRUE(splitter.badChunks.empty());
    for (const char* damage : {"OOB", "WARNING", "Warning", "pad", "BIG", "duplicate", "11111"})
        EXPECT_FALSE(scope.messages.contains(damage)) << damage;

    std::vector<const VideoFrame*> frames;
    for (const VideoFrame& frame : report.video)
        frames.push_back(&frame);
    ExpectVideo(splitter, ExpectedVideo(frames, report));
    ExpectAudio(splitter, ExpectedAudio(report.intactAudio(), report));
    EXPECT_EQ(splitter.finishCalls, static_cast<int>(report.chunks.size()) - 10);
}

const LayoutCase kLayouts[] = {
    {Layout::kStandalone, AudioCoding::kLayerII, kTivoStandalone, "Detected Tivo Type: Standalone -> US\n", 3003},
    {Layout::kStandaloneUk, AudioCoding::kLayerII, kTivoStandalone, "Detected Tivo Type: Standalone -> UK\n", 3600},
    {Layout::kDTivo, AudioCoding::kLayerII, kTivoDTivo, "Detected Tivo Type: DTivo\n", 1111},
    {Layout::kDTivo, AudioCoding::kAc3, kTivoDTivo, "Detected Tivo Type: DTivo\n", 1111},
    {Layout::kSeries2, AudioCoding::kLayerII, kTivoSeries2, "Detected Tivo Type: Series2\n", 1111},
    {Layout::kSeries2, AudioCoding::kAc3, kTivoSeries2, "Detected Tivo Type: Series2\n", 1111},
    {Layout::kHd, AudioCoding::kLayerII, kTivoSeries2, "Detected Tivo Type: HDTivo\n", 1111},
    {Layout::kHd, AudioCoding::kAc3, kTivoSeries2, "Detected Tivo Type: HDTivo\n", 1111},
};

std::string StreamName(Layout layout, AudioCoding coding)
{
    std::string name = LayoutName(layout);
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name + (coding == AudioCoding::kAc3 ? "Ac3" : "LayerII");
}

std::string CaseName(const ::testing::TestParamInfo<LayoutCase>& info)
{
    return StreamName(info.param.layout, info.param.coding);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RecordingTest, ::testing::ValuesIn(kLayouts), CaseName);

TEST(RecordingAnalysis, Ac3StandaloneRecordingIsRefused)
{
    EngineScope scope;
    BuildReport report;
    std::string path = Build(Short(Layout::kStandalone, AudioCoding::kAc3), &report);
    CapturingSplitter splitter;
    EXPECT_EQ(Pump(splitter, path), -1);
    EXPECT_TRUE(scope.messages.contains("Aborting... The is no chance of a DD5.1 in standalone mode...\n"));
    EXPECT_TRUE(splitter.video.empty());
}

TEST(RecordingAnalysis, HdVideoAloneMakesHdTivo)
{
    EngineScope scope;
    BuildOptions options = Short(Layout::kSeries2);
    options.video = ClipPath("hd.m2v");
    BuildReport report;
    std::string path = Build(options, &report);
    CapturingSplitter splitter;
    ASSERT_EQ(Pump(splitter, path), 0);
    EXPECT_TRUE(scope.messages.contains("Detected Tivo Type: HDTivo\n"));
    EXPECT_EQ(splitter.video.size(), report.video.size() - 1);
}

// Damage: each fault is reported as it should be, its chunk is listed, and
// every frame whose chunks all survived comes out exactly.
struct DamageCase {
    const char* name;
    Layout layout;
    AudioCoding coding;
    void (*damage)(BuildOptions&);
    std::vector<std::string> messages;
    bool listsBadChunk;
};

class DamageTest : public ::testing::TestWithParam<DamageCase> {
protected:
    EngineScope scope;
};

TEST_P(DamageTest, FaultIsHandledAndTheStreamCarriesOn)
{
    const DamageCase& c = GetParam();
    BuildOptions options = Short(c.layout, c.coding);
    c.damage(options);
    BuildReport report;
    std::string path = Build(options, &report);
    ASSERT_FALSE(path.empty());
    CapturingSplitter splitter;
    ASSERT_EQ(Pump(splitter, path), 0) << scope.messages.text().substr(0, 3000);
    for (const std::string& text : c.messages)
        EXPECT_TRUE(scope.messages.contains(text)) << text;

    std::vector<int64_t> faulty;
    for (const ChunkInfo& chunk : report.chunks)
        if (chunk.fault != ChunkFault::kNone && chunk.fault != ChunkFault::kTruncated)
            faulty.push_back(static_cast<int64_t>(chunk.fileOffset));
    if (c.listsBadChunk) {
        EXPECT_FALSE(faulty.empty());
        EXPECT_EQ(splitter.badChunks, faulty);
    }

    // Every intact frame comes out, with its bytes and time stamp.
    std::vector<const VideoFrame*> intact = report.intactVideo();
    size_t found = 0;
    size_t at = 0;
    for (const CapturedUnit& expected : ExpectedVideo(intact, report)) {
        while (at < splitter.video.size() && splitter.video[at].pts != expected.pts)
            ++at;
        ASSERT_LT(at, splitter.video.size()) << "video frame at PTS " << expected.pts << " missing";
        EXPECT_TRUE(splitter.video[at].bytes == expected.bytes) << expected.pts;
        ++found;
    }
    EXPECT_GT(found, intact.size() / 2);
    at = 0;
    for (const AudioFrame& expected : ExpectedAudio(report.intactAudio(), report)) {
        while (at < splitter.audio.size() && splitter.audio[at].pts != expected.pts)
            ++at;
        ASSERT_LT(at, splitter.audio.size()) << "audio frame at PTS " << expected.pts << " missing";
        EXPECT_TRUE(splitter.audio[at].bytes == expected.bytes) << expected.pts;
    }
}

const DamageCase kDamage[] = {
    {"duplicate", Layout::kSeries2, AudioCoding::kLayerII, [](BuildOptions& o) { o.duplicateChunks = {12}; },
     {"\n**** We got a duplicate CHUNK. ("}, true},
    {"duplicate_after_another", Layout::kDTivo, AudioCoding::kLayerII,
     [](BuildOptions& o) {
         o.duplicateChunks = {3};
         o.duplicateGap = 1;
     },
     {}, true},
    {"out_of_order", Layout::kStandalone, AudioCoding::kLayerII, [](BuildOptions& o) { o.outOfOrderChunks = {14}; },
     {}, true},
    {"zero_count", Layout::kSeries2, AudioCoding::kAc3, [](BuildOptions& o) { o.zeroCountChunks = {4, 13}; }, {},
     true},
    {"oversize", Layout::kHd, AudioCoding::kLayerII, [](BuildOptions& o) { o.oversizeChunks = {11}; },
     {}, true},
    {"chunks_start", Layout::kDTivo, AudioCoding::kAc3, [](BuildOptions& o) { o.chunksStart = true; }, {}, true},
    {"audio_hole", Layout::kSeries2, AudioCoding::kLayerII,
     [](BuildOptions& o) {
         o.audioHoleFrame = 80;
         o.audioHoleFrames = 30;
     },
     {"Found an OOB packet... The Audio Diff is: 00:00:00.744\n",
      "Is it in sequence??? It is OFF by exactly 31.000000 frames.\n",
      "It is in the right range. Let's see if it lines up.\n",
      "It is in sequence. Starting back up after the 'hole'...\n"},
     false},
    {"audio_hole_ac3", Layout::kDTivo, AudioCoding::kAc3,
     [](BuildOptions& o) {
         o.audioHoleFrame = 60;
         o.audioHoleFrames = 25;
     },
     {"Caught the DD error with the end audio PTS...\n"}, false},
    {"pts_reset", Layout::kSeries2, AudioCoding::kLayerII,
     [](BuildOptions& o) {
         o.ptsResetAt = 2 * 90000;
         o.ptsResetBy = 500000;
     },
     {"\nFound an OOB packet... The Video Diff is: 00:00:05.",
      "It is in sequence... Everything is fine...\n", "BBB the PTS was bad, but the new SEQ check lines up|!?\n",
      "Nope... Not in sequence... Skipping it...\n\n"},
     false},
    {"pts_reset_standalone", Layout::kStandaloneUk, AudioCoding::kLayerII,
     [](BuildOptions& o) {
         o.ptsResetAt = 3 * 90000;
         o.ptsResetBy = 6 * 90000;
     },
     {"BBB the PTS was bad", "Nope... Not in sequence... Skipping it...\n\n"}, false},
    {"audio_tails", Layout::kSeries2, AudioCoding::kLayerII, [](BuildOptions& o) { o.audioTailBytes = 4; }, {},
     false},
    {"audio_tails_ac3", Layout::kHd, AudioCoding::kAc3, [](BuildOptions& o) { o.audioTailBytes = 100; }, {}, false},
    {"audio_tails_dtivo", Layout::kDTivo, AudioCoding::kLayerII, [](BuildOptions& o) { o.audioTailBytes = 3; }, {},
     false},
    {"truncated", Layout::kSeries2, AudioCoding::kLayerII, [](BuildOptions& o) { o.truncateTail = 70000; }, {},
     false},
};

INSTANTIATE_TEST_SUITE_P(Damage, DamageTest, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// A recording that ends inside an audio frame: every whole frame comes out,
// to the very last, and the frame cut short is dropped rather than padded.
// Each case's duration and audio lead put an audio record across the last
// boundary before the truncated chunk.
struct CutCase {
    Layout layout;
    AudioCoding coding;
    double seconds;
    uint32_t audioLead;
};

class CutAudioTailTest : public ::testing::TestWithParam<CutCase> {
protected:
    EngineScope scope{1};
};

TEST_P(CutAudioTailTest, WholeFramesAreKeptAndTheCutOneDropped)
{
    const CutCase& c = GetParam();
    BuildOptions options = DefaultOptions(c.layout, c.coding);
    options.seconds = c.seconds;
    options.audioLead = c.audioLead;
    options.truncateTail = 1000;
    BuildReport report;
    std::string path = Build(options, &report);
    ASSERT_FALSE(path.empty());
    // The short last chunk is never parsed, so the frame that runs on into it
    // is the one cut short.
    int lastParsed = report.builtChunks - 2;
    const AudioFrame* cut = nullptr;
    for (const AudioFrame& frame : report.audio)
        if (frame.firstChunk <= lastParsed && frame.lastChunk > lastParsed)
            cut = &frame;
    ASSERT_NE(cut, nullptr) << "no audio frame crosses into the truncated chunk";

    CapturingSplitter splitter;
    ASSERT_EQ(Pump(splitter, path), 0) << scope.messages.text().substr(0, 3000);
    std::vector<AudioFrame> expected = ExpectedAudio(report.intactAudio(), report);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected.back().index + 1, cut->index);
    ExpectAudio(splitter, expected);
    EXPECT_TRUE(scope.messages.contains("Dropping the last audio frame: the recording ends after "));
    EXPECT_FALSE(scope.messages.contains("pad"));
}

const CutCase kCutCases[] = {
    {Layout::kStandalone, AudioCoding::kLayerII, 3.5, 2750},
    {Layout::kStandaloneUk, AudioCoding::kLayerII, 3, 7500},
    {Layout::kDTivo, AudioCoding::kLayerII, 4, 1000},
    {Layout::kDTivo, AudioCoding::kAc3, 4.5, 3000},
    {Layout::kSeries2, AudioCoding::kLayerII, 4, 6000},
    {Layout::kSeries2, AudioCoding::kAc3, 4, 2000},
    {Layout::kHd, AudioCoding::kLayerII, 4, 4000},
    {Layout::kHd, AudioCoding::kAc3, 4, 2000},
};

INSTANTIATE_TEST_SUITE_P(Layouts, CutAudioTailTest, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                             return StreamName(info.param.layout, info.param.coding);
                         });

// Whatever the bytes, nothing breaks: random bytes, zeros, and a real
// recording cut short or zeroed from many points on.
TEST(RecordingRobustness, ArbitraryFilesDoNotBreakTheDemultiplexer)
{
    EngineScope scope(0);
    BuildReport report;
    std::string source = Build(Short(Layout::kSeries2, AudioCoding::kAc3), &report);
    std::vector<uint8_t> recording;
    std::string error;
    ASSERT_TRUE(ReadFile(source, &recording, &error)) << error;
    recording.resize(std::min<size_t>(recording.size(), 14 * kChunkSize));

    std::string path = ::testing::TempDir() + "splitter_robustness.ty";
    auto run = [&](const std::vector<uint8_t>& bytes) {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        for (int verbosity : {0, 3}) {
            engine().verbosity = verbosity;
            CapturingSplitter splitter;
            Pump(splitter, path);
        }
        engine().verbosity = 0;
    };
    std::mt19937 random(4);
    std::vector<uint8_t> noise(12 * kChunkSize);
    for (uint8_t& byte : noise)
        byte = static_cast<uint8_t>(random());
    run(noise);
    run(std::vector<uint8_t>(12 * kChunkSize, 0));
    // Noise that passes validation: small record counts.
    for (size_t chunk = 0; chunk < 12; ++chunk) {
        noise[chunk * kChunkSize] = static_cast<uint8_t>(random() % 40 + 1);
        noise[chunk * kChunkSize + 1] = 0;
    }
    run(noise);
    for (int cut = 0; cut < 24; ++cut) {
        size_t at = random() % recording.size();
        run(std::vector<uint8_t>(recording.begin(), recording.begin() + at));
        std::vector<uint8_t> zeroed = recording;
        std::fill(zeroed.begin() + at, zeroed.begin() + std::min(zeroed.size(), at + 40000 + random() % 200000), 0);
        run(zeroed);
        std::vector<uint8_t> scrambled = recording;
        for (int k = 0; k < 200; ++k)
            scrambled[random() % scrambled.size()] = static_cast<uint8_t>(random());
        run(scrambled);
    }
    std::remove(path.c_str());
}

// Buffers lent from run to run carry nothing over: after a damaged recording
// of another layout, a demultiplexer on the same buffers gives exactly what
// a fresh one gives, and it really worked in the lent buffers.
TEST(RecordingLentBuffers, ARunOnLentBuffersGivesWhatAFreshDemultiplexerGives)
{
    BuildReport report;
    BuildOptions first = Short(Layout::kSeries2, AudioCoding::kAc3);
    first.duplicateChunks = {12};
    first.audioHoleFrame = 40;
    first.audioHoleFrames = 3;
    BuildOptions second = Short(Layout::kDTivo);
    second.duplicateChunks = {13};
    std::string firstPath = Build(first, &report);
    std::string secondPath = Build(second, &report);
    ASSERT_FALSE(firstPath.empty());
    ASSERT_FALSE(secondPath.empty());

    struct Run {
        std::vector<CapturedUnit> video, audio;
        std::vector<int64_t> badChunks;
        std::string messages;
    };
    auto pump = [](CapturingSplitter& splitter, const std::string& path) {
        EngineScope scope;
        EXPECT_EQ(Pump(splitter, path), 0);
        return Run{splitter.video, splitter.audio, splitter.badChunks, scope.messages.text()};
    };
    CapturingSplitter fresh;
    Run expected = pump(fresh, secondPath);
    ASSERT_NE(expected.messages.find("duplicate CHUNK"), std::string::npos);

    SplitterBuffers buffers;
    {
        CapturingSplitter splitter(buffers);
        pump(splitter, firstPath);
    }
    ASSERT_TRUE(buffers.frame && buffers.audio && buffers.work && buffers.firstPtsCapture && buffers.analysisChunks);
    const uint8_t* frameBuffer = buffers.frame.get();
    Run lent;
    {
        CapturingSplitter splitter(buffers);
        lent = pump(splitter, secondPath);
    }
    EXPECT_EQ(buffers.frame.get(), frameBuffer);
    EXPECT_EQ(lent.messages, expected.messages);
    EXPECT_EQ(lent.badChunks, expected.badChunks);
    ASSERT_EQ(lent.video.size(), expected.video.size());
    for (size_t i = 0; i < expected.video.size(); ++i) {
        EXPECT_EQ(lent.video[i].pts, expected.video[i].pts) << i;
        EXPECT_TRUE(lent.video[i].bytes == expected.video[i].bytes) << i;
    }
    ASSERT_EQ(lent.audio.size(), expected.audio.size());
    for (size_t i = 0; i < expected.audio.size(); ++i) {
        EXPECT_EQ(lent.audio[i].pts, expected.audio[i].pts) << i;
        EXPECT_TRUE(lent.audio[i].bytes == expected.audio[i].bytes) << i;
    }
}

} // namespace
} // namespace vexlin::test
