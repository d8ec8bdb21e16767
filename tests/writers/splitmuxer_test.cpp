// SPLITMUXER on synthetic open GOPs with a cut list: which frames each
// segment's file keeps, and that every file is byte for byte what a new
// MUXER writes from those frames (the writer starts each file afresh in
// place of creating a new writer).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/cuts/CutList.h"
#include "engine/writers/Muxer.h"
#include "engine/writers/SplitMuxer.h"
#include "tests/writers/MuxTestFrames.h"
#include "tests/writers/ProgramStreamParse.h"

using namespace vexlin;
using vexlin::test::FillWithoutCodes;
using vexlin::test::ParsedStream;
using vexlin::test::ParseProgramStream;
using vexlin::test::PictureBytes;
using vexlin::test::ReadWholeFile;

namespace {

constexpr uint32_t F = 3003;
constexpr uint32_t kFirstPts = 900000;
constexpr int kGopFrames = 15;

struct Frame {
    int kind;
    uint32_t pts;
    std::vector<uint8_t> bytes;
    int type = 0;        // video: 1 I, 2 P, 3 B
    int gop = -1;        // video
    bool leading = false; // a B-frame shown before its GOP's I-frame
};

// Open GOPs of 15 in decoding order I2 B0 B1 P5 B3 B4 ... (type, temporal
// reference) as recorders send them, and Layer II audio over the same time;
// an audio frame arrives `audioAhead` ticks before the video frame of its
// time.
std::vector<Frame> MakeSource(int gops, int64_t audioAhead)
{
    static const int order[kGopFrames][2] = {{1, 2},  {3, 0},  {3, 1},  {2, 5},  {3, 3},
                                             {3, 4},  {2, 8},  {3, 6},  {3, 7},  {2, 11},
                                             {3, 9},  {3, 10}, {2, 14}, {3, 12}, {3, 13}};
    std::mt19937 random(11);
    std::vector<Frame> video, audio;
    for (int g = 0; g < gops; ++g)
        for (const auto& [type, reference] : order) {
            uint32_t pts = kFirstPts + static_cast<uint32_t>((g * kGopFrames + reference) * F);
            size_t size = type == 1 ? 20000 + random() % 6000 : type == 2 ? 7000 + random() % 3000 : 2500 + random() % 2000;
            Frame frame{kNodeVideo, pts, PictureBytes(type, reference, size, random), type, g, type == 3 && reference < 2};
            video.push_back(std::move(frame));
        }
    uint32_t end = kFirstPts + static_cast<uint32_t>(gops * kGopFrames * F);
    for (uint32_t pts = kFirstPts; pts < end; pts += 2160) {
        std::vector<uint8_t> bytes(576);
        FillWithoutCodes(bytes, 0, random);
        bytes[0] = 0xFF;
        bytes[1] = 0xFD;
        audio.push_back({kNodeAudio, pts, bytes});
    }
    std::vector<Frame> frames;
    size_t a = 0;
    for (Frame& frame : video) {
        while (a < audio.size() && audio[a].pts < frame.pts + audioAhead)
            frames.push_back(audio[a++]);
        frames.push_back(std::move(frame));
    }
    while (a < audio.size())
        frames.push_back(audio[a++]);
    return frames;
}

uint32_t IFramePts(int gop) { return kFirstPts + static_cast<uint32_t>((gop * kGopFrames + 2) * F); }
uint32_t Millis(uint32_t pts) { return pts - pts % 90; }

MuxNode* NodeOf(const Frame& frame)
{
    MuxNode* node = frame.kind == kNodeVideo ? NewVideoNode(static_cast<uint32_t>(frame.bytes.size()), frame.pts)
                                             : NewAudioNode(static_cast<uint32_t>(frame.bytes.size()), frame.pts);
    std::memcpy(node->data, frame.bytes.data(), frame.bytes.size());
    node->size = static_cast<uint32_t>(frame.bytes.size());
    return node;
}

struct Config {
    bool vob = false;
    int packSize = kPackSize;
    bool ulead = false;
};

std::string Describe(const Config& c)
{
    return std::string(c.vob ? "vob" : "plain") + " pack " + std::to_string(c.packSize) + (c.ulead ? " ulead" : "");
}

template <class Writer>
void Configure(Writer& writer, const Config& config)
{
    writer.outputKind = config.vob ? kOutputVob : kOutputProgram;
    writer.vobFlag = config.vob;
    writer.packSize = config.packSize;
}

class SplitMuxerTest : public test::WriterFilesTest {
protected:
    // Cuts from the I-frame of one GOP to the I-frame of a later one, as
    // time text (whole milliseconds) the way Cutdesk writes them.
    void LoadCuts(const std::vector<std::pair<int, int>>& gops)
    {
        std::vector<std::pair<uint32_t, uint32_t>> stamps;
        for (auto [from, to] : gops)
            stamps.emplace_back(IFramePts(from), IFramePts(to));
        LoadCutStamps(stamps);
    }
    void LoadCutStamps(const std::vector<std::pair<uint32_t, uint32_t>>& stamps)
    {
        std::string text;
        for (auto [from, to] : stamps) {
            text += FormatTime(from) + " " + FormatTime(to) + "\n";
            starts_.push_back(Millis(from));
            ends_.push_back(Millis(to));
        }
        ASSERT_EQ(LoadCutText(text.data(), text.size()), kCutFileLoaded);
    }

    // The kept segment a frame's time belongs to, -1 inside a cut.
    int SegmentAt(uint32_t pts) const
    {
        uint32_t ms = Millis(pts);
        for (size_t i = 0; i < starts_.size(); ++i)
            if (starts_[i] <= ms && ms < ends_[i])
                return -1;
        int segment = 0;
        for (uint32_t end : ends_)
            segment += end <= ms ? 1 : 0;
        return segment;
    }

    // Which file a frame belongs to (-1: none), from what the pictures
    // show: every frame shown within the segment; the next cut's first
    // I-frame, which the B-frames before it refer to; and with the Ulead
    // fix the B-frames after the segment's first I-frame.
    int FileOf(const Frame& frame, bool ulead) const
    {
        if (frame.kind == kNodeAudio)
            return SegmentAt(frame.pts);
        int segment = SegmentAt(frame.pts);
        if (segment >= 0)
            return segment;
        for (size_t i = 0; i < starts_.size(); ++i) {
            if (frame.type == 1 && Millis(frame.pts) == starts_[i])
                return SegmentAt(frame.pts - 3 * F);
            if (ulead && frame.leading && SegmentAt(IFramePts(frame.gop)) >= 0
                && Millis(IFramePts(frame.gop)) == ends_[i])
                return SegmentAt(IFramePts(frame.gop));
        }
        return -1;
    }

    std::vector<uint32_t> starts_, ends_;
};

} // namespace

TEST_F(SplitMuxerTest, EachSegmentFileIsWhatANewMuxerWritesFromItsFrames)
{
    LoadCuts({{3, 6}, {8, 10}});
    // Audio that runs half a second ahead of the video (audio of the next
    // segment arrives before the video that starts it), and as far behind
    // (audio of the segment arrives after the frame that ends it).
    const int perChunk = 40;
    const struct {
        int64_t audioAhead;
        Config config;
    } runs[] = {
        {45045, {false, kPackSize, false}},   {45045, {false, kPackSize, true}},
        {45045, {true, kPackSize, false}},    {45045, {true, kSvcdPackSize, true}},
        {45045, {false, kSvcdPackSize, false}}, {-45045, {false, kPackSize, false}},
        {-45045, {true, kPackSize, true}},
    };
    for (const auto& [audioAhead, config] : runs) {
        SCOPED_TRACE(Describe(config) + " audio ahead " + std::to_string(audioAhead));
        const std::vector<Frame> source = MakeSource(26, audioAhead);
        const std::string tag = std::to_string(config.vob) + std::to_string(config.packSize)
                                + std::to_string(config.ulead) + (audioAhead < 0 ? "late" : "early");
        const std::string ext = config.vob ? ".vob" : ".mpg";

        MessageRecorder recorder;
        SPLITMUXER split;
        Configure(split, config);
        split.uleadFix = config.ulead;
        ASSERT_EQ(split.open((dir_ + "/split" + tag).c_str()), 0);
        split.start();
        int count = 0;
        for (const Frame& frame : source) {
            split.process(NodeOf(frame));
            if (++count % perChunk == 0)
                split.finish(0);
        }
        split.close();
        EXPECT_EQ(split.filesOpened, 3);
        EXPECT_EQ(split.outputErrors, 0);
        EXPECT_EQ(recorder.text().find("Oooppss"), std::string::npos) << recorder.text();

        // The same frames, each file's from a new MUXER, fed and asked to
        // multiplex at the same moments; audio that came ahead of its file
        // is handed over when the file begins. The new writers see no cut
        // table: they write what they are given.
        struct HiddenCuts {
            CutTable saved = engine().cuts;
            HiddenCuts() { engine().cuts.count = 0; }
            ~HiddenCuts() { engine().cuts = saved; }
        } hiddenCuts;
        std::vector<std::unique_ptr<MUXER>> fresh;
        std::vector<std::vector<const Frame*>> expected(3);
        std::vector<const Frame*> waiting;
        int current = -1;
        count = 0;
        for (const Frame& frame : source) {
            int file = FileOf(frame, config.ulead);
            if (file >= 0)
                expected[static_cast<size_t>(file)].push_back(&frame);
            if (frame.kind == kNodeVideo && file > current) {
                if (current >= 0)
                    fresh.back()->close();
                current = file;
                fresh.push_back(std::make_unique<MUXER>());
                Configure(*fresh.back(), config);
                ASSERT_EQ(fresh.back()->open((dir_ + "/fresh" + tag + "_" + std::to_string(file)).c_str()), 0);
                fresh.back()->start();
                fresh.back()->process(NodeOf(frame));
                for (const Frame* audio : waiting)
                    if (FileOf(*audio, config.ulead) == current)
                        fresh.back()->process(NodeOf(*audio));
            } else if (file >= 0 && file == current) {
                fresh.back()->process(NodeOf(frame));
            } else if (file > current) {
                waiting.push_back(&frame);
            }
            if (++count % perChunk == 0 && current >= 0)
                fresh.back()->finish(0);
        }
        fresh.back()->close();
        ASSERT_EQ(fresh.size(), 3u);

        const std::string names[3] = {"", "-1", "-2"};
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE("file " + std::to_string(k));
            std::vector<uint8_t> file = ReadWholeFile(dir_ + "/split" + tag + names[k] + ext);
            std::vector<uint8_t> reference = ReadWholeFile(dir_ + "/fresh" + tag + "_" + std::to_string(k) + ext);
            ASSERT_FALSE(file.empty());
            EXPECT_TRUE(file == reference) << file.size() << " bytes, a new writer " << reference.size();
            if (config.vob) {
                std::vector<uint8_t> chapters = ReadWholeFile(dir_ + "/split" + tag + names[k] + ".vob.chp");
                EXPECT_TRUE(chapters == ReadWholeFile(dir_ + "/fresh" + tag + "_" + std::to_string(k) + ".vob.chp"));
                EXPECT_EQ(std::string(chapters.begin(), chapters.end()).rfind("STOP: ", 0), 0u);
            }

            // And the frames are the segment's: the video from its first
            // I-frame, the audio of its own time only.
            ParsedStream parsed = ParseProgramStream(file, static_cast<size_t>(config.packSize));
            ASSERT_EQ(parsed.error, "");
            std::vector<uint8_t> video, audio;
            for (const Frame* frame : expected[static_cast<size_t>(k)]) {
                std::vector<uint8_t>& es = frame->kind == kNodeVideo ? video : audio;
                es.insert(es.end(), frame->bytes.begin(), frame->bytes.end());
            }
            EXPECT_TRUE(parsed.video == video) << parsed.video.size() << " of " << video.size();
            EXPECT_TRUE(parsed.audio == audio) << parsed.audio.size() << " of " << audio.size();
            const Frame* first = expected[static_cast<size_t>(k)].front();
            for (const Frame* frame : expected[static_cast<size_t>(k)])
                if (frame->kind == kNodeVideo) {
                    first = frame;
                    break;
                }
            EXPECT_EQ(first->type, 1);
            EXPECT_EQ(first->gop, k == 0 ? 0 : k == 1 ? 6 : 10);
            // Each file has its own time origin: its first frame at 8 frames.
            ASSERT_FALSE(parsed.pes.empty());
            EXPECT_EQ(parsed.pes.front().streamId, 0xE0);
            EXPECT_EQ(parsed.pes.front().pts, 8 * F);
        }
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/split" + tag + "-3" + ext));
    }
}

TEST_F(SplitMuxerTest, ARecordingThatStartsInACutHasItsFirstFileBeginAtTheCutsEnd)
{
    LoadCutStamps({{0, IFramePts(2)}, {IFramePts(5), IFramePts(7)}});
    const std::vector<Frame> source = MakeSource(10, 45045);
    for (bool ulead : {false, true}) {
        SCOPED_TRACE(ulead ? "ulead" : "plain");
        const std::string base = dir_ + "/lead" + std::to_string(ulead);
        SPLITMUXER split;
        Configure(split, Config{});
        split.uleadFix = ulead;
        ASSERT_EQ(split.open(base.c_str()), 0);
        split.start();
        for (const Frame& frame : source)
            split.process(NodeOf(frame));
        split.close();
        EXPECT_EQ(split.filesOpened, 2);

        // Nothing of the first cut is written: the first file holds the
        // second segment's frames, the next file the third's.
        const char* names[2] = {".mpg", "-1.mpg"};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(names[k]);
            std::vector<uint8_t> video, audio;
            for (const Frame& frame : source)
                if (FileOf(frame, ulead) == k + 1) {
                    std::vector<uint8_t>& es = frame.kind == kNodeVideo ? video : audio;
                    es.insert(es.end(), frame.bytes.begin(), frame.bytes.end());
                }
            ParsedStream parsed = ParseProgramStream(ReadWholeFile(base + names[k]), kPackSize);
            ASSERT_EQ(parsed.error, "");
            EXPECT_TRUE(parsed.video == video) << parsed.video.size() << " of " << video.size();
            EXPECT_TRUE(parsed.audio == audio) << parsed.audio.size() << " of " << audio.size();
            ASSERT_FALSE(parsed.pes.empty());
            EXPECT_EQ(parsed.pes.front().pts, 8 * F);
        }
        EXPECT_FALSE(std::filesystem::exists(base + "-2.mpg"));
    }
}

TEST_F(SplitMuxerTest, WithoutCutsItIsTheMultiplexer)
{
    const std::vector<Frame> source = MakeSource(8, 6 * F);
    for (bool vob : {false, true}) {
        Config config{vob, kPackSize, true};
        SCOPED_TRACE(Describe(config));
        SPLITMUXER split;
        MUXER muxer;
        Configure(split, config);
        Configure(muxer, config);
        split.uleadFix = 1;
        const std::string ext = vob ? ".vob" : ".mpg";
        ASSERT_EQ(split.open((dir_ + "/split" + std::to_string(vob)).c_str()), 0);
        ASSERT_EQ(muxer.open((dir_ + "/mux" + std::to_string(vob)).c_str()), 0);
        split.start();
        muxer.start();
        for (const Frame& frame : source) {
            split.process(NodeOf(frame));
            muxer.process(NodeOf(frame));
            split.finish(0);
            muxer.finish(0);
        }
        split.close();
        muxer.close();
        EXPECT_EQ(split.filesOpened, 1);
        std::vector<uint8_t> file = ReadWholeFile(dir_ + "/split" + std::to_string(vob) + ext);
        ASSERT_FALSE(file.empty());
        EXPECT_TRUE(file == ReadWholeFile(dir_ + "/mux" + std::to_string(vob) + ext));
    }
}

TEST_F(SplitMuxerTest, ChaptersAreNotMarkedInSegmentFiles)
{
    LoadCuts({{2, 4}});
    engine().chapters.pts[0] = IFramePts(1);
    engine().chapters.pts[1] = IFramePts(5);
    engine().chapters.count = 2;
    const std::vector<Frame> source = MakeSource(7, 6 * F);
    SPLITMUXER split;
    Configure(split, Config{true, kPackSize, false});
    ASSERT_EQ(split.open((dir_ + "/chap").c_str()), 0);
    split.start();
    for (const Frame& frame : source) {
        MuxNode* node = NodeOf(frame);
        node->flag = frame.kind == kNodeVideo && frame.type == 1; // marks that must not become chapters
        split.process(node);
    }
    split.close();
    for (const char* name : {"/chap.vob.chp", "/chap-1.vob.chp"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = ReadWholeFile(dir_ + name);
        std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(text.rfind("STOP: ", 0), 0u) << text;
        EXPECT_EQ(text.size(), 19u) << text;
    }
}

TEST_F(SplitMuxerTest, ANextFileThatCannotBeOpenedEndsTheRun)
{
    LoadCuts({{2, 4}});
    const std::vector<Frame> source = MakeSource(7, 6 * F);
    const std::string sub = dir_ + "/gone";
    std::filesystem::create_directories(sub);
    SPLITMUXER split;
    Configure(split, Config{});
    ASSERT_EQ(split.open((sub + "/out").c_str()), 0);
    split.start();
    // The directory goes away while the first file is written.
    std::filesystem::remove_all(sub);
    MessageRecorder recorder;
    for (const Frame& frame : source)
        split.process(NodeOf(frame));
    split.close();
    EXPECT_NE(recorder.text().find("Failed to open file " + sub + "/out.mpg: "), std::string::npos)
        << recorder.text();
    EXPECT_NE(recorder.text().find("Cannout open the MUX output file: " + sub + "/out\n"), std::string::npos)
        << recorder.text();
    EXPECT_EQ(engine().runFlag.load(), 0);
    EXPECT_GT(split.outputErrors, 0);
}
