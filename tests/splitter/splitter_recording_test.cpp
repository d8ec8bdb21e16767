// The demultiplexer on recordings from the recording builder, in every
// layout, clean and damaged: the analysis verdicts, and the video and audio
// frames handed on against the builder's ground truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "engine/mpeg/MpegHeaders.h"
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

// Builds (or reuses) the recording and runs the analysis and the pump over it.
::testing::AssertionResult BuildAndPump(const BuildOptions& options, BuildReport& report, CapturingSplitter& splitter)
{
    std::string error;
    std::string path = CachedRecording(options, &report, &error);
    if (path.empty())
        return ::testing::AssertionFailure() << error;
    if (int result = Pump(splitter, path); result != 0)
        return ::testing::AssertionFailure() << "the demultiplexer ended with " << result;
    return ::testing::AssertionSuccess();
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
// early for the first picture (the first of the recording unless told), to
// the last.
std::vector<AudioFrame> ExpectedAudio(const std::vector<const AudioFrame*>& written, const BuildReport& report,
                                      uint32_t firstVideoPts = 0)
{
    if (firstVideoPts == 0)
        firstVideoPts = report.firstVideoPts;
    const int32_t halfFrame = static_cast<int32_t>(report.audioFrameTicks / 2);
    std::vector<AudioFrame> frames;
    bool accepted = false;
    for (const AudioFrame* frame : written) {
        if (!accepted) {
            // The distance on the 32-bit clock, which a recording may pass
            // 2^32 on.
            bool early = static_cast<int32_t>(firstVideoPts - frame->pts) > halfFrame;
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

std::vector<const AudioFrame*> WrittenAudio(const BuildReport& report)
{
    std::vector<const AudioFrame*> frames;
    for (const AudioFrame& frame : report.audio)
        if (!frame.dropped)
            frames.push_back(&frame);
    return frames;
}

std::vector<const VideoFrame*> AllVideo(const BuildReport& report)
{
    std::vector<const VideoFrame*> frames;
    for (const VideoFrame& frame : report.video)
        frames.push_back(&frame);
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

    ExpectVideo(splitter, ExpectedVideo(AllVideo(report), report));
    ExpectAudio(splitter, ExpectedAudio(report.intactAudio(), report));
    EXPECT_EQ(splitter.finishCalls, static_cast<int>(report.chunks.size()) - 10);
}

// For the key file writer the demultiplexer hands on every I-frame whole
// and every other frame only up to its picture header; stamps, positions and
// the audio are what a full run gives.
TEST_P(RecordingTest, KeyFramesOnlyCutsOtherFramesAfterTheirPictureHeader)
{
    const LayoutCase& c = GetParam();
    BuildReport report;
    std::string path = Build(Short(c.layout, c.coding), &report);
    ASSERT_FALSE(path.empty());
    CapturingSplitter full;
    ASSERT_EQ(Pump(full, path), 0) << scope.messages.text();
    const std::string fullMessages = scope.messages.text();
    scope.messages.clear();
    CapturingSplitter keys;
    keys.keyFramesOnly = true;
    ASSERT_EQ(Pump(keys, path), 0) << scope.messages.text();
    EXPECT_EQ(scope.messages.text(), fullMessages);

    ASSERT_EQ(keys.video.size(), full.video.size());
    int cutShort = 0;
    for (size_t i = 0; i < full.video.size(); ++i) {
        const CapturedUnit& whole = full.video[i];
        const CapturedUnit& handed = keys.video[i];
        EXPECT_EQ(handed.pts, whole.pts) << i;
        EXPECT_EQ(handed.chunkOffset, whole.chunkOffset) << i;
        const int type = FrameTypeOf(whole.bytes.data(), whole.bytes.size());
        if (c.type == kTivoStandalone || type == kFrameI || type == kFrameUnknown) {
            EXPECT_TRUE(handed.bytes == whole.bytes) << i;
            continue;
        }
        const int picture = FindPictureStart(whole.bytes.data(), static_cast<int>(whole.bytes.size()));
        ASSERT_EQ(handed.bytes.size(), static_cast<size_t>(picture) + 8) << i;
        EXPECT_TRUE(std::equal(handed.bytes.begin(), handed.bytes.end(), whole.bytes.begin())) << i;
        ++cutShort;
    }
    if (c.type != kTivoStandalone) {
        EXPECT_GT(cutShort, 0);
    }
    ASSERT_EQ(keys.audio.size(), full.audio.size());
    for (size_t i = 0; i < full.audio.size(); ++i)
        EXPECT_TRUE(keys.audio[i].bytes == full.audio[i].bytes && keys.audio[i].pts == full.audio[i].pts) << i;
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

// A clock that passes 2^32 early on: the first audio frame to keep may lie
// past it while the first video frame lies short of it, or the other way.
struct TimeLineCase {
    const char* name;
    uint64_t videoStartPts;
    uint32_t audioLead;
};

void PrintTo(const TimeLineCase& c, std::ostream* out) { *out << c.name; }

class TimeLineTest : public ::testing::TestWithParam<TimeLineCase> {
protected:
    EngineScope scope;
};

TEST_P(TimeLineTest, AudioIsKeptFromTheFirstVideoFrame)
{
    BuildOptions options = Short(Layout::kSeries2);
    options.videoStartPts = GetParam().videoStartPts;
    options.audioLead = GetParam().audioLead;
    BuildReport report;
    std::string path = Build(options, &report);
    ASSERT_FALSE(path.empty());
    CapturingSplitter splitter;
    ASSERT_EQ(Pump(splitter, path), 0) << scope.messages.text().substr(0, 3000);
    EXPECT_EQ(splitter.firstVidPTS, report.firstVideoPts);

    std::vector<const VideoFrame*> frames;
    for (const VideoFrame& frame : report.video)
        frames.push_back(&frame);
    ExpectVideo(splitter, ExpectedVideo(frames, report));
    std::vector<AudioFrame> audio = ExpectedAudio(report.intactAudio(), report);
    ASSERT_GT(audio.size(), 150u);
    ExpectAudio(splitter, audio);
}

constexpr uint64_t kTwoTo32 = uint64_t{1} << 32;
const TimeLineCase kTimeLines[] = {
    {"VideoShortOfItAudioPast", kTwoTo32 - 300, 1500},
    {"BothShortOfIt", kTwoTo32 - 45000, 9000},
    {"VideoPastItAudioShort", kTwoTo32 + 200, 1500},
};

INSTANTIATE_TEST_SUITE_P(NearTwoTo32, TimeLineTest, ::testing::ValuesIn(kTimeLines),
                         [](const ::testing::TestParamInfo<TimeLineCase>& info) { return std::string(info.param.name); });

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

// Every unit begins with a header (video: sequence, GOP or picture; audio:
// a frame header), and every
// frame whose chunks all survived comes out with its bytes and time stamp;
// so does the audio from the first picture that came out on.
void ExpectIntactFramesCarriedOn(const CapturingSplitter& splitter, const BuildReport& report)
{
    for (const CapturedUnit& unit : splitter.video) {
        const Bytes& b = unit.bytes;
        ASSERT_TRUE(b.size() >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && (b[3] == 0xB3 || b[3] == 0xB8 || b[3] == 0))
            << "a video unit at PTS " << unit.pts << " begins with no video header";
    }
    for (const CapturedUnit& unit : splitter.audio) {
        const Bytes& b = unit.bytes;
        ASSERT_TRUE(b.size() >= 2 && ((b[0] == 0xFF && (b[1] & 0xF0) == 0xF0) || (b[0] == 0x0B && b[1] == 0x77)))
            << "an audio unit at PTS " << unit.pts << " begins with no frame header";
    }
    std::vector<const VideoFrame*> intact = report.intactVideo();
    std::vector<CapturedUnit> expectedVideo = ExpectedVideo(intact, report);
    ASSERT_FALSE(expectedVideo.empty());
    size_t found = 0;
    size_t at = 0;
    for (const CapturedUnit& expected : expectedVideo) {
        while (at < splitter.video.size() && splitter.video[at].pts != expected.pts)
            ++at;
        ASSERT_LT(at, splitter.video.size()) << "video frame at PTS " << expected.pts << " missing";
        EXPECT_TRUE(splitter.video[at].bytes == expected.bytes) << expected.pts;
        ++found;
    }
    EXPECT_GT(found, intact.size() / 2);
    std::vector<AudioFrame> expectedAudio = ExpectedAudio(report.intactAudio(), report, expectedVideo.front().pts);
    ASSERT_FALSE(expectedAudio.empty());
    at = 0;
    for (const AudioFrame& expected : expectedAudio) {
        while (at < splitter.audio.size() && splitter.audio[at].pts != expected.pts)
            ++at;
        ASSERT_LT(at, splitter.audio.size()) << "audio frame at PTS " << expected.pts << " missing";
        EXPECT_TRUE(splitter.audio[at].bytes == expected.bytes) << expected.pts;
    }
}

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
        EXPECT_TRUE(scope.messages.contains(text)) << text << "\n" << scope.messages.text().substr(0, 3000);

    std::vector<int64_t> faulty;
    for (const ChunkInfo& chunk : report.chunks)
        if (chunk.fault != ChunkFault::kNone && chunk.fault != ChunkFault::kTruncated)
            faulty.push_back(static_cast<int64_t>(chunk.fileOffset));
    if (c.listsBadChunk) {
        EXPECT_FALSE(faulty.empty());
        EXPECT_EQ(splitter.badChunks, faulty);
    }
    ExpectIntactFramesCarriedOn(splitter, report);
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
    {"out_of_order_late", Layout::kStandalone, AudioCoding::kLayerII,
     [](BuildOptions& o) {
         o.outOfOrderChunks = {14};
         o.outOfOrderShift = 3;
     },
     {"\n**** We got a CHUNK out of sequence. (15 after 18) Skipping... *****\n"}, true},
    // A chunk from further on, early: the chunks after it are kept.
    {"out_of_order_early", Layout::kSeries2, AudioCoding::kLayerII,
     [](BuildOptions& o) {
         o.seconds = 8;
         o.outOfOrderChunks = {30};
         o.outOfOrderShift = -20;
     },
     {"\n**** We got a CHUNK out of sequence. (31 between 10 and 11) Skipping... *****\n"}, true},
    // Random bytes under a plausible table in the analysis chunks: the other
    // chunks outvote it.
    {"noise_in_analysis", Layout::kDTivo, AudioCoding::kLayerII, [](BuildOptions& o) { o.noiseChunks = {3}; },
     {"Detected Tivo Type: DTivo\n"}, false},
    {"noise_standalone", Layout::kStandalone, AudioCoding::kLayerII, [](BuildOptions& o) { o.noiseChunks = {0}; },
     {"Detected Tivo Type: Standalone -> US\n"}, false},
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

// Two chunks swapped: the early one waits and goes back in its place, so
// nothing is lost.
TEST(RecordingOrder, SwappedChunksArePutBack)
{
    EngineScope scope;
    BuildOptions options = Short(Layout::kStandalone);
    options.outOfOrderChunks = {14};
    BuildReport report;
    CapturingSplitter splitter;
    ASSERT_TRUE(BuildAndPump(options, report, splitter));
    EXPECT_TRUE(
        scope.messages.contains("\n**** We got a CHUNK one place early. (16 before 15) Putting it back... *****\n"))
        << scope.messages.text().substr(0, 3000);
    EXPECT_TRUE(splitter.badChunks.empty());
    ExpectVideo(splitter, ExpectedVideo(AllVideo(report), report));
    ExpectAudio(splitter, ExpectedAudio(WrittenAudio(report), report));
}

// An audio record whose size field says 0 moves every payload after it: the
// records that open a frame no longer begin with a header, and the chunk is
// dropped instead of being read from the wrong bytes. The record zeroed is
// an audio record ahead of such a record; in chunk 0 it is the one that made
// an audio packet the head of the video stream.
TEST(RecordingDamage, RecordSizeThatMovesThePayloadsDropsTheChunk)
{
    struct Case {
        Layout layout;
        int chunk;
    } cases[] = {{Layout::kDTivo, 0}, {Layout::kSeries2, 12}, {Layout::kStandalone, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(LayoutName(c.layout));
        EngineScope scope;
        BuildOptions options = Short(c.layout);
        BuildReport cleanReport;
        std::string clean = Build(options, &cleanReport);
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(ReadFile(clean, &bytes, &error)) << error;
        // The last audio record before the first record that opens a frame.
        PayloadWalk walk(bytes.data() + static_cast<size_t>(c.chunk) * kChunkSize);
        TyRecord record;
        uint32_t offset = 0;
        int audio = -1;
        while (walk.next(record, offset)) {
            bool opening = record.type == kVideoRecord &&
                           (c.layout == Layout::kSeries2
                                ? record.subtype == 7 || record.subtype == 10 || record.subtype == 11
                                : record.subtype == 7 || (record.subtype == 6 && record.size == 16));
            if (opening && audio >= 0)
                break;
            if (record.type == kAudioRecord)
                audio = walk.index();
        }
        ASSERT_GE(audio, 0);
        options.resizeRecord = {c.chunk, audio, 0};
        BuildReport report;
        CapturingSplitter splitter;
        ASSERT_TRUE(BuildAndPump(options, report, splitter));
        EXPECT_TRUE(scope.messages.contains("\n**** We got a damaged CHUNK: video record #"))
            << scope.messages.text().substr(0, 3000);
        EXPECT_EQ(splitter.badChunks, std::vector<int64_t>{static_cast<int64_t>(report.chunks[c.chunk].fileOffset)});
        ExpectIntactFramesCarriedOn(splitter, report);
    }
}

// I-frames so large that the first one fills the ten analysis chunks: the
// first video time stamp comes from the first frame parsed, and the audio
// from the first picture on is kept.
TEST(RecordingAnalysis, FirstVideoPtsBeyondTheAnalysisChunks)
{
    // Chunks inside one frame draw no verdict from the type vote: marker
    // records (in Series2) and type-14 records (in HD) tell the type.
    for (auto [layout, coding] : {std::pair{Layout::kSeries2, AudioCoding::kLayerII},
                                  std::pair{Layout::kHd, AudioCoding::kAc3}}) {
        SCOPED_TRACE(LayoutName(layout));
        EngineScope scope;
        BuildOptions options = Short(layout, coding);
        options.seconds = 2;
        options.padIFrames = 1500000;
        options.markerRecords = layout == Layout::kSeries2;
        BuildReport report;
        CapturingSplitter splitter;
        ASSERT_TRUE(BuildAndPump(options, report, splitter));
        ASSERT_GE(report.video[0].lastChunk, 10);
        EXPECT_TRUE(scope.messages.contains("No video time stamp in the first 10 chunks"));
        EXPECT_EQ(splitter.firstVidPTS, report.firstVideoPts);
        ExpectVideo(splitter, ExpectedVideo(AllVideo(report), report));
        ExpectAudio(splitter, ExpectedAudio(WrittenAudio(report), report));
    }
}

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
