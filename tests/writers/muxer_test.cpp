// MUXER and NEWMUXER on synthetic frames: every byte queued comes out in whole
// packs, in order, with the time stamps, SCRs and DVD units the multiplexers
// promise.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/writers/Muxer.h"
#include "engine/writers/NewMuxer.h"
#include "tests/writers/MuxTestFrames.h"
#include "tests/writers/ProgramStreamParse.h"

using namespace vexlin;
using vexlin::test::FillWithoutCodes;
using vexlin::test::ParsedStream;
using vexlin::test::ParseProgramStream;
using vexlin::test::PictureBytes;
using vexlin::test::ReadWholeFile;

namespace {

// One frame at 29.97 Hz on the 90 kHz clock: 90000 * 1001 / 30000 = 3003 ticks.
constexpr uint32_t F = 3003;

struct Frame {
    int kind;
    uint32_t pts;
    std::vector<uint8_t> bytes;
    int type = 0; // video: 1 I, 2 P, 3 B
};

struct Source {
    std::vector<Frame> frames; // in arrival order
    std::vector<uint8_t> video, audio;
    int iFrames = 0;
};

// `seconds` of 29.97 Hz video in 12-frame GOPs (decode order I P B B P B B ...)
// and audio frames from audioLead ticks before the first video frame.
Source MakeSource(double seconds, bool ac3, int64_t audioLead, uint32_t firstPts = 900000, uint32_t gapAfter = 0,
                  uint32_t gap = 0)
{
    // Display places in decode order. Each GOP is closed, and the P-frame at place 11 is shown
    // right before the next I-frame, which the decoding time stamp tests lean on.
    static const int displayIndex[12] = {0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 11, 10};
    static const int frameType[12] = {1, 2, 3, 3, 2, 3, 3, 2, 3, 3, 2, 3};
    std::mt19937 random(7);
    Source source;
    // The fraction is cut off: 14 s give 419 frames, which is 34 whole GOPs and 11 frames of the
    // next, so 35 I-frames. At least one frame is needed, or video.back() below has nothing to
    // return.
    int frames = static_cast<int>(seconds * 29.97);
    std::vector<Frame> video, audio;
    for (int n = 0; n < frames; ++n) {
        int gopIndex = n / 12, inGop = n % 12;
        int type = frameType[inGop];
        uint32_t pts = firstPts + static_cast<uint32_t>((gopIndex * 12 + displayIndex[inGop]) * F);
        // n counts in decode order, while the audio is cut by display time further down. The two
        // agree when gapAfter is a whole number of GOPs, as the 60 used below is; 0 means no gap.
        if (gapAfter && n >= static_cast<int>(gapAfter))
            pts += gap;
        size_t size = type == 1 ? 30000 + random() % 9000 : type == 2 ? 11000 + random() % 4000 : 4000 + random() % 3000;
        video.push_back({kNodeVideo, pts, PictureBytes(type, displayIndex[inGop], size, random), type});
        if (type == 1)
            ++source.iFrames;
    }
    // An AC-3 frame holds 1536 samples and an MPEG layer II frame 1152, so at 48 kHz they last 32
    // ms or 2880 ticks and 24 ms or 2160 ticks.
    uint32_t duration = ac3 ? 2880 : 2160;
    size_t frameSize = ac3 ? 1536 : 576;
    uint32_t end = video.back().pts + F;
    // A positive audioLead starts the audio before the video, a negative one after it: -18000
    // makes the first stamp 918000.
    for (uint32_t pts = static_cast<uint32_t>(firstPts - audioLead); pts < end; pts += duration) {
        if (gapAfter && pts >= firstPts + gapAfter * F && pts < firstPts + gapAfter * F + gap)
            continue;
        std::vector<uint8_t> bytes(frameSize);
        FillWithoutCodes(bytes, 0, random);
        // The sync bytes go in last, or the fill would overwrite them. The AC-3 pointer check
        // later looks for 0x0B 0x77 at frame starts.
        bytes[0] = ac3 ? 0x0B : 0xFF;
        bytes[1] = ac3 ? 0x77 : 0xFD;
        audio.push_back({kNodeAudio, pts, bytes});
    }
    // Arrival: by time stamp, video a little ahead as a recorder delivers it.
    size_t a = 0;
    for (const Frame& frame : video) {
        while (a < audio.size() && audio[a].pts < frame.pts + 6 * F)
            source.frames.push_back(audio[a++]);
        source.frames.push_back(frame);
    }
    while (a < audio.size())
        source.frames.push_back(audio[a++]);
    return source;
}

struct Config {
    bool newFormat = false;
    bool vob = false;
    int packSize = kPackSize;
    bool ac3 = false;
};

std::string Describe(const Config& c)
{
    return std::string(c.newFormat ? "NEWMUXER" : "MUXER") + (c.vob ? " vob" : " plain") + " pack "
           + std::to_string(c.packSize) + (c.ac3 ? " ac3" : " mp2");
}

struct MuxRun {
    std::vector<uint8_t> file;
    std::string chapters;
    std::string messages;
    ParsedStream parsed;
    uint64_t droppedAudio = 0;
};

class MuxerTest : public test::WriterFilesTest {
protected:
    // Feeds a source through one multiplexer and returns what it left on disk, parsed. The frames
    // go straight to process, past the stamp repairs of accept, and finish(0) follows after every
    // framesPerChunk frames, so a huge value leaves all the work to close.
    MuxRun Mux(const Config& config, const Source& source, int framesPerChunk = 40)
    {
        std::unique_ptr<MUXER> writer = config.newFormat ? std::make_unique<NEWMUXER>() : std::make_unique<MUXER>();
        // The settings come before open, because the output kind also decides the file name, .vob
        // or .mpg.
        writer->outputKind = config.vob ? kOutputVob : kOutputProgram;
        writer->vobFlag = config.vob;
        writer->packSize = config.packSize;
        writer->audioIsAc3 = config.ac3;
        // Each run in a test gets a new name, since the runs share dir_. The fixture is built anew
        // for each test, so the first file is out0, a name that PlainRunsWriteNoChapterFile relies
        // on.
        std::string base = dir_ + "/out" + std::to_string(runs_++);
        MessageRecorder recorder;
        EXPECT_EQ(writer->open(base.c_str()), 0);
        EXPECT_EQ(writer->start(), 1);
        int count = 0;
        for (const Frame& frame : source.frames) {
            MuxNode* node = frame.kind == kNodeVideo ? NewVideoNode(static_cast<uint32_t>(frame.bytes.size()), frame.pts)
                                                     : NewAudioNode(static_cast<uint32_t>(frame.bytes.size()), frame.pts);
            std::memcpy(node->data, frame.bytes.data(), frame.bytes.size());
            node->size = static_cast<uint32_t>(frame.bytes.size());
            writer->process(node);
            if (++count % framesPerChunk == 0)
                writer->finish(0);
        }
        writer->close();
        MuxRun run;
        // The counter is read while the writer still exists. The writer is then destroyed before
        // the file is read back, so none of the output can still be on its way.
        if (auto* newMuxer = dynamic_cast<NEWMUXER*>(writer.get()))
            run.droppedAudio = newMuxer->droppedAudio;
        writer.reset();
        run.messages = recorder.text();
        run.file = ReadWholeFile(base + (config.vob ? ".vob" : ".mpg"));
        if (config.vob) {
            std::vector<uint8_t> chapters = ReadWholeFile(base + ".vob.chp");
            run.chapters.assign(chapters.begin(), chapters.end());
        }
        run.parsed = ParseProgramStream(run.file, static_cast<size_t>(config.packSize));
        return run;
    }

    int runs_ = 0;
};

std::vector<Config> AllConfigs()
{
    std::vector<Config> configs;
    for (bool newFormat : {false, true})
        for (bool vob : {false, true})
            for (int packSize : {kPackSize, kSvcdPackSize})
                for (bool ac3 : {false, true})
                    configs.push_back({newFormat, vob, packSize, ac3});
    return configs;
}

} // namespace

TEST_F(MuxerTest, EveryByteComesOutInWholePacksWithRisingScr)
{
    for (const Config& config : AllConfigs()) {
        SCOPED_TRACE(Describe(config));
        Source source = MakeSource(14.0, config.ac3, 3000);
        MuxRun run = Mux(config, source);
        ASSERT_EQ(run.parsed.error, "");
        EXPECT_EQ(run.messages.find("Oooppss"), std::string::npos) << run.messages;
        // DVD files stay whole sectors: their end code closes the last pack.
        EXPECT_EQ(run.parsed.endCodeInPack, config.vob);

        std::vector<uint8_t> video, audio;
        // Arrival order within each stream is what the file must reproduce; how audio and video
        // interleave is left open.
        for (const Frame& frame : source.frames) {
            std::vector<uint8_t>& es = frame.kind == kNodeVideo ? video : audio;
            es.insert(es.end(), frame.bytes.begin(), frame.bytes.end());
        }
        // Compared as a plain bool, so that a mismatch reports two sizes instead of printing both
        // buffers.
        EXPECT_TRUE(run.parsed.video == video) << run.parsed.video.size() << " video bytes of " << video.size();
        EXPECT_TRUE(run.parsed.audio == audio) << run.parsed.audio.size() << " audio bytes of " << audio.size();

        // Equal neighbours are allowed, as plain output starts with two packs at SCR 0.
        for (size_t i = 1; i < run.parsed.packs.size(); ++i)
            ASSERT_GE(run.parsed.packs[i].scr, run.parsed.packs[i - 1].scr) << "pack " << i;

        // Audio packets are only of the expected stream, each AC-3 one with
        // its sub-stream header pointing at a frame start inside it.
        int audioId = config.ac3 ? 0xBD : 0xC0;
        for (const auto& pes : run.parsed.pes) {
            if (pes.streamId == 0xE0)
                continue;
            ASSERT_EQ(pes.streamId, audioId);
            if (config.ac3) {
                EXPECT_EQ(pes.substream[0], 0x80);
                // The 16-bit pointer counts from 1, so 1 means the packet's first audio byte and 0
                // means that no frame starts in the packet. That is why 1 comes off below.
                int pointer = pes.substream[2] << 8 | pes.substream[3];
                if (pointer > 0) {
                    size_t at = pes.esOffset + static_cast<size_t>(pointer) - 1;
                    EXPECT_EQ(run.parsed.audio[at], 0x0B);
                    EXPECT_EQ(run.parsed.audio[at + 1], 0x77);
                }
            }
        }

        // The first PES header of each stream carries the P-STD extension.
        bool seenVideo = false, seenAudio = false;
        for (const auto& pes : run.parsed.pes) {
            bool& seen = pes.streamId == 0xE0 ? seenVideo : seenAudio;
            EXPECT_EQ(pes.hasExtension, !seen);
            seen = true;
        }

        if (config.vob) {
            // One DVD unit per GOP: a navigation pack, then the I-frame's packet.
            int navigation = 0;
            for (size_t i = 0; i < run.parsed.packs.size(); ++i) {
                if (!run.parsed.packs[i].navigation)
                    continue;
                ++navigation;
                ASSERT_LT(i + 1, run.parsed.packs.size());
                // A placeholder until the search finds a packet in pack i + 1; if there is none,
                // the check of the pack number after the loop fails.
                const auto* next = &run.parsed.pes.front();
                for (const auto& pes : run.parsed.pes)
                    if (pes.pack == i + 1) {
                        next = &pes;
                        break;
                    }
                EXPECT_EQ(next->pack, i + 1);
                EXPECT_EQ(next->streamId, 0xE0);
                EXPECT_TRUE(next->hasPts && next->hasDts);
                // Byte 3 of the packet's data is the code behind 00 00 01, so the I-frame has to
                // begin right at the start of the packet.
                EXPECT_EQ(run.parsed.video[next->esOffset + 3], 0xB3); // sequence header first
            }
            EXPECT_EQ(navigation, source.iFrames);
            EXPECT_TRUE(run.parsed.packs.front().navigation);
            EXPECT_EQ(run.chapters.rfind("STOP: ", 0), 0u) << run.chapters;
        } else {
            EXPECT_TRUE(run.parsed.packs.front().systemHeader);
            EXPECT_EQ(run.parsed.packs.front().scr, 0u);
            EXPECT_EQ(run.parsed.packs[1].scr, 0u);
        }
    }
}

TEST_F(MuxerTest, FirstTimeStampsOfEachMultiplexer)
{
    for (bool newFormat : {false, true}) {
        for (bool vob : {false, true}) {
            Config config{newFormat, vob, kPackSize, false};
            SCOPED_TRACE(Describe(config));
            // Audio begins 0.2 s after the video.
            MuxRun run = Mux(config, MakeSource(12.0, false, -18000));
            ASSERT_EQ(run.parsed.error, "");
            const test::PesInfo* video = nullptr;
            const test::PesInfo* audio = nullptr;
            for (const auto& pes : run.parsed.pes) {
                if (pes.streamId == 0xE0 && !video)
                    video = &pes;
                if (pes.streamId != 0xE0 && !audio)
                    audio = &pes;
            }
            ASSERT_TRUE(video && audio);
            ASSERT_TRUE(video->hasPts && video->hasDts && audio->hasPts);
            if (newFormat) {
                // 24024 and 15015 are 8 and 5 frames of 3003, so both multiplexers decode the
                // first I-frame at the same time and show it three frames later. They differ on
                // the audio: NEWMUXER keeps the 0.2 s and gives 42024, MUXER starts it at 24024
                // like the video.
                EXPECT_EQ(video->pts, 24024u);
                EXPECT_EQ(video->dts, 15015u);
                EXPECT_EQ(audio->pts, 24024u + 18000u); // keeps its distance to the video
            } else {
                EXPECT_EQ(video->pts, 8 * F);
                EXPECT_EQ(video->dts, 5 * F);
                EXPECT_EQ(audio->pts, 8 * F); // its own origin
            }
        }
    }
}

TEST_F(MuxerTest, NewMuxerDecodingTimeStampsFollowTheReferenceFrames)
{
    // Outside DVD mode every I-frame starts a pack; only I-frames carry time
    // stamps in their headers, so check them GOP after GOP.
    Config config{true, false, kPackSize, false};
    MuxRun run = Mux(config, MakeSource(12.0, false, 0));
    ASSERT_EQ(run.parsed.error, "");
    std::vector<const test::PesInfo*> stamped;
    for (const auto& pes : run.parsed.pes)
        if (pes.streamId == 0xE0 && pes.hasPts)
            stamped.push_back(&pes);
    // 12 s make 359 frames and so 30 I-frames; the bound keeps the loop from passing on an almost
    // empty list.
    ASSERT_GT(stamped.size(), 10u);
    for (size_t g = 0; g < stamped.size(); ++g) {
        // A GOP lasts 12 * 3003 = 36036 ticks. For g = 1 the I-frame is shown at 60060 and decoded
        // at 57057, when the P-frame at place 11 is shown. The first I-frame has no predecessor
        // and takes 15015.
        EXPECT_EQ(stamped[g]->pts, 24024u + g * 12 * F);
        // The I-frame decodes when the previous GOP's last P-frame is shown.
        EXPECT_EQ(stamped[g]->dts, g == 0 ? 15015u : 24024u + g * 12 * F - F);
    }
}

TEST_F(MuxerTest, NewMuxerDropsOnlyAudioBeforeTheOutputsStart)
{
    Config config{true, true, kPackSize, false};
    // Audio from 1 s before the first video frame: what lies more than 24024
    // ticks before it cannot be placed.
    Source source = MakeSource(12.0, false, 90000);
    MuxRun run = Mux(config, source);
    ASSERT_EQ(run.parsed.error, "");
    std::vector<uint8_t> audio;
    uint64_t expectedDropped = 0;
    for (const Frame& frame : source.frames) {
        if (frame.kind != kNodeAudio)
            continue;
        // The unsigned difference is read as signed, so stamps before 875976 turn negative. The
        // audio begins at 810000 in steps of 2160, so 31 frames, up to 874800, are dropped and
        // 876960 is the first to stay.
        if (static_cast<int32_t>(frame.pts - (900000 - 24024)) < 0)
            ++expectedDropped;
        else
            audio.insert(audio.end(), frame.bytes.begin(), frame.bytes.end());
    }
    EXPECT_GT(expectedDropped, 0u);
    EXPECT_EQ(run.droppedAudio, expectedDropped);
    EXPECT_TRUE(run.parsed.audio == audio);
}

TEST_F(MuxerTest, LongGapsAreDrainedWholeAtClose)
{
    // A gap of 1100 s in the middle: more than a thousand empty seconds must
    // pass at close before the rest is reached, and none of it is dropped.
    for (bool newFormat : {false, true}) {
        Config config{newFormat, false, kPackSize, false};
        SCOPED_TRACE(Describe(config));
        Source source = MakeSource(4.0, false, 0, 900000, 60, 1100 * 90000);
        // With 1 << 30 frames per chunk, finish is not called at all, so close faces the whole
        // gap.
        MuxRun run = Mux(config, source, 1 << 30);
        ASSERT_EQ(run.parsed.error, "");
        size_t videoBytes = 0, audioBytes = 0;
        for (const Frame& frame : source.frames)
            (frame.kind == kNodeVideo ? videoBytes : audioBytes) += frame.bytes.size();
        EXPECT_EQ(run.parsed.video.size(), videoBytes);
        EXPECT_EQ(run.parsed.audio.size(), audioBytes);
        // 1100 s of 27 MHz ticks make 29700000000, too many for 32 bits, hence the 64-bit factor.
        EXPECT_GT(run.parsed.packs.back().scr, uint64_t{1100} * 27000000);
    }
}

TEST_F(MuxerTest, MuxerSecondsSpanOneSecondOfScr)
{
    Config config{false, false, kPackSize, false};
    MuxRun run = Mux(config, MakeSource(13.0, false, 0));
    ASSERT_EQ(run.parsed.error, "");
    // Within one second the packs are evenly spaced at the second's rate.
    const auto& packs = run.parsed.packs;
    int checked = 0;
    // Starts at pack 2, since packs 0 and 1 share SCR 0. A change of rate between neighbours marks
    // the border of two seconds, and that step is not measured.
    for (size_t i = 2; i + 1 < packs.size(); ++i) {
        if (packs[i].muxRate != packs[i + 1].muxRate)
            continue;
        // The mux rate counts in units of 50 bytes a second, so a rate of 20000 is 1000000 bytes a
        // second and each byte of a pack takes 27 ticks of the 27 MHz SCR.
        double step = static_cast<double>(kPackSize) * 27000000.0 / (packs[i].muxRate * 50.0);
        EXPECT_NEAR(static_cast<double>(packs[i + 1].scr - packs[i].scr), step, step * 0.001);
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

TEST_F(MuxerTest, ChapterFileLinesInVobMode)
{
    for (bool newFormat : {false, true}) {
        Config config{newFormat, true, kPackSize, false};
        SCOPED_TRACE(Describe(config));
        ResetEngine();
        ChapterTable& chapters = engine().chapters;
        chapters.pts[0] = 900000 + 2 * 90000;  // before multiplexing starts
        chapters.pts[1] = 900000 + 12 * 90000; // after
        chapters.count = 2;
        Source source = MakeSource(14.0, false, 0);
        MuxRun run = Mux(config, source);
        ASSERT_EQ(run.parsed.error, "");

        // Both origins come to 875976, so the first frame at 900000 is written as 24024.
        uint32_t origin = newFormat ? 900000 - 24024 : 900000 - 8 * F;
        uint32_t secondChapter = 0, lastVideo = 0;
        for (const Frame& frame : source.frames) {
            if (frame.kind != kNodeVideo)
                continue;
            // The first frame in arrival order at or after the chapter's 1980000 is the I-frame of
            // the thirty-first GOP, 1981080, which is written as 1105104 ticks, about 12.28 s. A
            // value of 0 stands for not found yet.
            if (!secondChapter && frame.pts >= chapters.pts[1])
                secondChapter = frame.pts;
            lastVideo = frame.pts;
        }
        // The early chapter waits for the first frame after multiplexing began.
        ASSERT_EQ(run.chapters.rfind("CHP2: ", 0), 0u) << run.chapters;
        // The label with its space takes six characters, the time twelve and the line end one, so
        // the next line begins at 19.
        uint32_t first = ParseTime(run.chapters.substr(6, 12).c_str());
        // The chapter's own time would be 1080000 - 875976 = 204024 ticks, under 2.3 s; the wait
        // moves it past 10 s.
        EXPECT_GE(first, 10u * 90000);
        EXPECT_LT(first, 12u * 90000);
        std::string rest = run.chapters.substr(19);
        EXPECT_EQ(rest, "CHP2: " + FormatTime(secondChapter - origin) + "\nSTOP: " + FormatTime(lastVideo - origin)
                            + "\n");
    }
    ResetEngine();
}

TEST_F(MuxerTest, PlainRunsWriteNoChapterFile)
{
    Config config{false, false, kPackSize, false};
    MuxRun run = Mux(config, MakeSource(2.0, false, 0));
    ASSERT_EQ(run.parsed.error, "");
    EXPECT_NE(access((dir_ + "/out0.mpg").c_str(), F_OK), -1);
    EXPECT_EQ(access((dir_ + "/out0.mpg.chp").c_str(), F_OK), -1);
    EXPECT_EQ(access((dir_ + "/out0.vob.chp").c_str(), F_OK), -1);
    EXPECT_EQ(access((dir_ + "/out0.m2a").c_str(), F_OK), -1);
}

TEST_F(MuxerTest, AFailedWriteIsReportedOnceAndEndsTheRun)
{
    MUXER writer;
    writer.outputKind = kOutputProgram;
    ASSERT_EQ(writer.open((dir_ + "/full").c_str()), 0);
    writer.mainFile.close();
    // open puts its own file in place first, so that file is exchanged afterwards for /dev/full,
    // the Linux device that refuses each write for lack of space.
    ASSERT_EQ(writer.mainFile.open("/dev/full", "wb"), 1);
    MessageRecorder recorder;
    writer.start();
    Source source = MakeSource(12.0, false, 0);
    for (const Frame& frame : source.frames) {
        MuxNode* node = frame.kind == kNodeVideo ? NewVideoNode(static_cast<uint32_t>(frame.bytes.size()), frame.pts)
                                                 : NewAudioNode(static_cast<uint32_t>(frame.bytes.size()), frame.pts);
        std::memcpy(node->data, frame.bytes.data(), frame.bytes.size());
        node->size = static_cast<uint32_t>(frame.bytes.size());
        writer.process(node);
        // Calling finish after each frame gives the failure many chances to be reported a second
        // time.
        writer.finish(0);
    }
    writer.close();
    const std::string message = "Error writing /dev/full: ";
    size_t first = recorder.text().find(message);
    ASSERT_NE(first, std::string::npos) << recorder.text();
    EXPECT_EQ(recorder.text().find(message, first + 1), std::string::npos) << recorder.text();
    EXPECT_EQ(engine().runFlag.load(), 0);
    EXPECT_GT(writer.outputErrors, 0);
}

TEST_F(MuxerTest, ReferenceFramesDecodeWhileTheirPredecessorIsShown)
{
    // A recording's last GOP is often just I B (the B shown before the I):
    // its I-frame is decoded two frames, not three, before it is shown.
    for (bool vob : {false, true}) {
        Config config{false, vob, kPackSize, false};
        SCOPED_TRACE(Describe(config));
        Source source = MakeSource(12.0, false, 0);
        std::mt19937 random(3);
        uint32_t next = 0;
        // Ends as the display time right after everything so far: the last frame shown is at
        // 900000 + 359 * 3003, so next is 1981080.
        for (const Frame& frame : source.frames)
            if (frame.kind == kNodeVideo)
                next = std::max(next, frame.pts + F);
        // Decode order puts the I-frame first although it is shown second, hence next + F and
        // place 1; the B-frame behind it takes next and place 0.
        source.frames.push_back({kNodeVideo, next + F, PictureBytes(1, 1, 30000, random), 1});
        source.frames.push_back({kNodeVideo, next, PictureBytes(3, 0, 5000, random), 3});
        MuxRun run = Mux(config, source);
        ASSERT_EQ(run.parsed.error, "");

        uint32_t origin = 900000 - 8 * F;
        std::vector<const test::PesInfo*> stamped;
        for (const auto& pes : run.parsed.pes)
            if (pes.streamId == 0xE0 && pes.hasDts)
                stamped.push_back(&pes);
        ASSERT_FALSE(stamped.empty());
        EXPECT_EQ(stamped.front()->dts, 5 * F);
        EXPECT_EQ(stamped.back()->pts, next + F - origin);
        // The P-frame before is shown at next - F, and that is when this I-frame decodes: 367 *
        // 3003 on the output clock, against its display at 369 * 3003.
        EXPECT_EQ(stamped.back()->dts, next - F - origin);
        for (size_t i = 1; i < stamped.size(); ++i) {
            EXPECT_GT(stamped[i]->dts, stamped[i - 1]->dts);
            EXPECT_LE(stamped[i]->dts, stamped[i]->pts);
        }
    }
}

TEST_F(MuxerTest, NewMuxerWaitsWithIdlePackIntervalsNotPadding)
{
    // Two GOPs three seconds apart: nothing is due in between, so B moves on
    // without packs and the second GOP's packs carry an SCR close to its DTS.
    Source first = MakeSource(0.4, false, 0);
    Source later = MakeSource(0.4, false, 0, 900000 + 3 * 90000);
    Source source;
    source.frames = first.frames;
    source.frames.insert(source.frames.end(), later.frames.begin(), later.frames.end());
    Config config{true, false, kPackSize, false};
    MuxRun run = Mux(config, source);
    ASSERT_EQ(run.parsed.error, "");
    const test::PesInfo* secondI = nullptr;
    for (const auto& pes : run.parsed.pes)
        if (pes.streamId == 0xE0 && pes.hasPts && pes.pts >= 24024 + 3 * 90000) {
            secondI = &pes;
            break;
        }
    ASSERT_NE(secondI, nullptr);
    // The SCR counts at 27 MHz, so dividing by 300 brings it to the 90 kHz of the DTS.
    uint64_t scr90 = run.parsed.packs[secondI->pack].scr / 300;
    // The two bounds together: the pack may leave no earlier than 24024 ticks before its frame is
    // decoded, and at most 2 * 1463 = 2926 ticks after that moment.
    EXPECT_LE(scr90 + 24024, uint64_t{secondI->dts} + 2 * 1463); // released as soon as due
    EXPECT_GE(scr90 + 24024, uint64_t{secondI->dts});
    size_t padOnly = 0;
    for (size_t i = 1; i < run.parsed.packs.size(); ++i) {
        bool hasPes = false;
        for (const auto& pes : run.parsed.pes)
            hasPes |= pes.pack == i;
        // Counts packs that have neither a packet nor a system header, that is, nothing but
        // padding.
        padOnly += !hasPes && !run.parsed.packs[i].systemHeader;
    }
    EXPECT_EQ(padOnly, 0u);
}

// A cut whose start and end fall between frames is entered on the first
// I-frame at or after its start and left on the first I-frame at or after its
// end; audio that arrives long after the video (the video has left the cut
// already) keeps the stamps of its own side of the cut.
TEST_F(MuxerTest, CutsBetweenFramesAndLateAudio)
{
    Source source = MakeSource(8.0, false, 0);
    std::vector<const Frame*> iFrames;
    for (const Frame& frame : source.frames)
        if (frame.kind == kNodeVideo && frame.type == 1)
            iFrames.push_back(&frame);
    ASSERT_GE(iFrames.size(), 8u);
    // Rounds down to whole milliseconds of 90 ticks. I-frame 2 at 972072 becomes 972000, so the
    // cut's start, 972090, lies just past it and the cut is entered on I-frame 3, 1008108, rounded
    // to 1008090. In the same way the end, 1044180, misses I-frame 4 at 1044144, and the cut is
    // left on I-frame 5 at 1080180.
    auto rounded = [](uint32_t pts) { return pts - pts % 90; };
    const uint32_t cutStart = rounded(iFrames[2]->pts) + 90, cutEnd = rounded(iFrames[4]->pts) + 90;
    const uint32_t startFrame = rounded(iFrames[3]->pts), endFrame = rounded(iFrames[5]->pts);

    // The audio two seconds behind the video.
    Source late;
    std::vector<const Frame*> audio;
    for (const Frame& frame : source.frames)
        if (frame.kind == kNodeAudio)
            audio.push_back(&frame);
    size_t a = 0;
    for (const Frame& frame : source.frames) {
        if (frame.kind != kNodeVideo)
            continue;
        // An audio frame is let in once the video is more than 180000 ticks, two seconds, past it.
        // The cut is shorter than that, so audio from before it still arrives when the video has
        // already left it.
        while (a < audio.size() && audio[a]->pts + 180000 < frame.pts)
            late.frames.push_back(*audio[a++]);
        late.frames.push_back(frame);
    }
    while (a < audio.size())
        late.frames.push_back(*audio[a++]);

    std::vector<uint8_t> keptVideo, keptAudio;
    std::vector<uint32_t> keptAudioPts;
    bool inside = false;
    for (const Frame& frame : source.frames) {
        if (frame.kind == kNodeVideo) {
            // Just an I-frame can switch the state, so whole GOPs are kept or removed; the P- and
            // B-frames depend on frames of their own GOP.
            if (frame.type == 1 && frame.pts >= startFrame)
                inside = frame.pts < endFrame;
            if (!inside)
                keptVideo.insert(keptVideo.end(), frame.bytes.begin(), frame.bytes.end());
        }
    }
    for (const Frame* frame : audio) {
        // Audio is judged by its own stamp, not by where the video stands when it arrives. A frame
        // at startFrame is cut, one at endFrame stays.
        if (frame->pts < startFrame || frame->pts >= endFrame) {
            keptAudio.insert(keptAudio.end(), frame->bytes.begin(), frame->bytes.end());
            keptAudioPts.push_back(frame->pts);
        }
    }
    const int64_t removed = int64_t{endFrame} - startFrame;

    for (bool newFormat : {false, true}) {
        Config config{newFormat, false, kPackSize, false};
        SCOPED_TRACE(Describe(config));
        ResetEngine();
        engine().cuts.entries[0].start = cutStart;
        engine().cuts.entries[0].end = cutEnd;
        engine().cuts.count = 1;
        MuxRun run = Mux(config, late);
        ASSERT_EQ(run.parsed.error, "");
        EXPECT_TRUE(run.parsed.video == keptVideo);
        ASSERT_TRUE(run.parsed.audio == keptAudio);

        // Every audio stamp keeps one distance to the recording's time, less
        // the cut for the frames after it.
        std::optional<int64_t> distance;
        for (const test::PesInfo& pes : run.parsed.pes) {
            if (pes.streamId == 0xE0 || !pes.hasPts)
                continue;
            // A packet's stamp belongs to the first frame that starts in it, so the offset is
            // rounded up to whole 576-byte frames: offset 1000 gives 1575 / 576 = 2, the frame at
            // byte 1152.
            const size_t frame = (pes.esOffset + 575) / 576;
            ASSERT_LT(frame, keptAudioPts.size());
            // removed is 1080180 - 1008090 = 72090 ticks, the distance by which frames after the
            // cut move up.
            const int64_t recording = keptAudioPts[frame] - (keptAudioPts[frame] >= endFrame ? removed : 0);
            if (!distance)
                distance = int64_t{pes.pts} - recording;
            EXPECT_EQ(int64_t{pes.pts} - recording, *distance) << "audio frame " << frame;
        }
        // Catches a run in which no audio packet carried a stamp and the loop compared nothing.
        ASSERT_TRUE(distance.has_value());
    }
    ResetEngine();
}
