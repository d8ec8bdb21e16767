// Node intake: time-stamp repairs, video frame completion, the GOP marker
// repair and the video start rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/writers/BaseWriter.h"

namespace vexlin {
namespace {

// Records what reaches process; audio is kept queued, as the writers do, so
// that the duplicate check sees it.
class RecordingWriter : public BaseWriter {
public:
    ~RecordingWriter() override { FreeNodeList(&kept); }
    // The bytes are copied when the node arrives, so a later change to it would go unseen. Stray
    // bytes that come with the next node still show up in videoBytes, which means that the base
    // class holds a frame back until the next one or close.
    void process(MuxNode* node) override
    {
        if (node->kind == kNodeVideo) {
            videoPts.push_back(node->pts);
            videoBytes.emplace_back(node->data, node->data + node->size);
            AppendNode(&kept, node);
        } else {
            audioPts.push_back(node->pts);
            // Ownership passes to the queue, so the stamp is recorded before the append.
            audioQueue.append(node);
        }
    }
    int start() override { return 1; }
    void finish(int) override {}

    std::vector<int64_t> videoPts, audioPts;
    std::vector<std::vector<uint8_t>> videoBytes;
    MuxNode* kept = nullptr;
};

// A picture header of the given coding type (1 I, 2 P, 3 B) with some
// bytes of picture data behind it.
std::vector<uint8_t> Picture(int codingType)
{
    // The coding type occupies bits 3 to 5 of the sixth byte: 1 gives 0x08, 2 gives 0x10 and 3
    // gives 0x18. The temporal reference stays 0, so the order of frames shows in the stamps
    // alone.
    return {0x00, 0x00, 0x01, 0x00, 0x00, static_cast<uint8_t>(codingType << 3), 0xFF, 0xF8, 0x11, 0x22, 0x33, 0x44};
}

// Takes a 32-bit stamp, as the stream carries it, while the results are compared as int64_t. That
// difference is what lets the tables show stamps counting on past 2^32.
MuxNode* Video(std::vector<uint8_t> bytes, uint32_t pts)
{
    MuxNode* node = NewVideoNode(static_cast<uint32_t>(bytes.size()), pts);
    std::memcpy(node->data, bytes.data(), bytes.size());
    return node;
}

MuxNode* Frame(int codingType, uint32_t pts) { return Video(Picture(codingType), pts); }

// Each audio node has the same four bytes, so two of them differ in nothing but their stamps. Two
// nodes with equal stamps are thus complete duplicates.
MuxNode* Audio(uint32_t pts)
{
    MuxNode* node = NewAudioNode(4, pts);
    const uint8_t header[4] = {0xFF, 0xFD, 0x94, 0x00};
    std::memcpy(node->data, header, 4);
    return node;
}

// The reset also restores the frame duration, which one test below sets to 25 Hz and the jump
// tables need at 3003.
class BaseWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ResetEngine(); }
    void TearDown() override { ResetEngine(); }
};

struct Step {
    char kind;    // 'I', 'P', 'B' video frames, 'A' audio
    uint32_t pts;
};

// Input is interleaved in order of arrival, but the results are split by kind, so the order
// between audio and video on output is not checked.
struct IntakeCase {
    const char* name;
    std::vector<Step> in;
    // For a backward jump, take 1003003 followed by 500000: the distance is 503003, the offset
    // 503003 + 12012 = 515015, and the frame comes out at 1015015. Distances are taken between
    // input stamps and a new offset replaces the old one: 500000 then 100000 gives 400000 + 12012
    // = 412012, hence 512012.
    std::vector<int64_t> videoOut;
    // Re-timed audio follows the last good stamp by one frame: after 5002160 a stray 3000000
    // becomes 5004320. After a reset it takes the video's offset: video going from 10003003 to
    // 1000000 gives 9015015, so audio at 1004320 comes out at 10019335. The parked frames at
    // 1000000 and 1002160 would land at 10015015 and 10017175, well inside audio already sent, and
    // do not appear.
    std::vector<int64_t> audioOut;
    // Checked both ways: false means that the reset message must not appear.
    bool resetMessage;
    // Null leaves other messages unchecked; it does not demand silence.
    const char* otherMessage = nullptr;
};

void PrintTo(const IntakeCase& c, std::ostream* out) { *out << c.name; }

class IntakeTable : public BaseWriterTest, public ::testing::WithParamInterface<IntakeCase> {};

TEST_P(IntakeTable, RepairsTimeStamps)
{
    const IntakeCase& c = GetParam();
    MessageRecorder messages;
    RecordingWriter writer;
    // Gives an audio frame duration of 2160 ticks, the step by which the expected audio stamps in
    // the table advance.
    writer.takeStreamFacts(StreamFacts{kTivoUndecided, InputKind::TyStream, kLayerII, 2160, 576});
    for (const Step& step : c.in) {
        switch (step.kind) {
        case 'I': writer.accept(Frame(1, step.pts)); break;
        case 'P': writer.accept(Frame(2, step.pts)); break;
        case 'B': writer.accept(Frame(3, step.pts)); break;
        // Any letter other than I, P and B is taken as audio.
        default: writer.accept(Audio(step.pts)); break;
        }
    }
    // The last video frame and parked audio are still inside the writer until close, so the
    // results may be compared only after it.
    writer.close();
    EXPECT_EQ(writer.videoPts, c.videoOut);
    EXPECT_EQ(writer.audioPts, c.audioOut);
    EXPECT_EQ(messages.contains("\nPTS Reset Detected... Correction in progress...\n"), c.resetMessage)
        << messages.text();
    if (c.otherMessage) {
        EXPECT_TRUE(messages.contains(c.otherMessage)) << messages.text();
    }
}

// F = 3003: a jump is more than 30030 ticks back; the offset is 12012 plus
// the distance back. Audio frames last 2160 ticks.
INSTANTIATE_TEST_SUITE_P(
    Sequences, IntakeTable,
    ::testing::Values(
        IntakeCase{"Steady", {{'I', 100000}, {'A', 100000}, {'P', 109009}, {'A', 102160}, {'B', 103003}, {'B', 106006}},
                   {100000, 109009, 103003, 106006}, {100000, 102160}, false},
        IntakeCase{"FramesBeforeTheFirstIFrameAndLeadingBFramesDropped",
                   {{'P', 100000}, {'B', 103003}, {'I', 106006}, {'B', 109009}, {'B', 112012}, {'P', 115015},
                    {'B', 118018}},
                   {106006, 115015, 118018}, {}, false},
        IntakeCase{"BackwardJumpContinuesFourFramesOn",
                   {{'I', 1000000}, {'P', 1003003}, {'P', 500000}, {'P', 503003}},
                   {1000000, 1003003, 1015015, 1018018}, {}, false},
        IntakeCase{"SmallStepBackIsNoJump",
                   {{'I', 1000000}, {'P', 1009009}, {'B', 1003003}, {'P', 981982}},
                   {1000000, 1009009, 1003003, 981982}, {}, false},
        IntakeCase{"LaterJumpReplacesTheOffset",
                   {{'I', 1000000}, {'P', 500000}, {'P', 100000}},
                   {1000000, 1012012, 512012}, {}, false},
        IntakeCase{"StreamStartingNearZero",
                   {{'I', 3003}, {'A', 1000}, {'P', 12012}, {'A', 3160}, {'B', 6006}, {'A', 5320}, {'B', 9009}},
                   {3003, 12012, 6006, 9009}, {1000, 3160, 5320}, false},
        // The 32-bit stamps pass 2^32; the writers count on.
        IntakeCase{"ClockPassingTwoTo32",
                   {{'I', 4294960000u}, {'A', 4294962400u}, {'P', 4294969009u - 4294967296u}, {'A', 4294964560u},
                    {'B', 4294963003u}, {'A', 4294966720u}, {'B', 4294966006u}, {'A', 4294968880u - 4294967296u},
                    {'P', 4294978015u - 4294967296u}},
                   {4294960000, 4294969009, 4294963003, 4294966006, 4294978015},
                   {4294962400, 4294964560, 4294966720, 4294968880}, false},
        // From near the top of the clock to near its bottom is a jump back
        // unless it is short.
        IntakeCase{"LongStepOverTwoTo32StaysAJump",
                   {{'I', 4000000000u}, {'P', 4000003003u}, {'P', 5000}},
                   {4000000000, 4000003003, 4000015015}, {}, false},
        IntakeCase{"LoneAudioStampFarBackRetimed",
                   {{'A', 5000000}, {'A', 5002160}, {'A', 3000000}, {'A', 5006480}, {'A', 5008640}},
                   {}, {5000000, 5002160, 5004320, 5006480, 5008640}, false, "Audio PTS out of line in 1 frame(s)"},
        IntakeCase{"AudioFarBackAtTheEndRetimed",
                   {{'A', 5000000}, {'A', 5002160}, {'A', 3000000}, {'A', 3002160}},
                   {}, {5000000, 5002160, 5004320, 5006480}, false, "Audio PTS out of line in 2 frame(s)"},
        // The audio before was out of line, not the audio that goes back.
        IntakeCase{"AudioBackToTheVideosTimeKept",
                   {{'I', 1000000}, {'A', 1000000}, {'P', 1009009}, {'A', 3000000}, {'B', 1003003}, {'A', 1004320},
                    {'A', 1006480}},
                   {1000000, 1009009, 1003003}, {1000000, 3000000, 1004320, 1006480}, false,
                   "Audio PTS jumps back to the video's time"},
        IntakeCase{"DuplicateAudioDropped",
                   {{'A', 5000000}, {'A', 5100000}, {'A', 5000000}, {'A', 5100000 + 2160}},
                   {}, {5000000, 5100000, 5102160}, false},
        IntakeCase{"OverlappingAudioWithoutVideoJumpParked",
                   {{'A', 5000000}, {'A', 5100000}, {'A', 5010000}, {'A', 5102160}},
                   {}, {5000000, 5100000, 5102160}, false},
        IntakeCase{"ResetParksAudioUntilTheVideoShowsTheJump",
                   {{'I', 10000000}, {'P', 10003003}, {'A', 10000000}, {'A', 10010000}, {'A', 10020000},
                    {'A', 1000000}, {'A', 1002160}, {'P', 1000000}, {'A', 1004320}, {'A', 1006480}},
                   {10000000, 10003003, 10015015}, {10000000, 10010000, 10020000, 10019335, 10021495}, true},
        IntakeCase{"ResetAfterTheVideoJumpedRestampsAtOnce",
                   {{'I', 10000000}, {'A', 10000000}, {'P', 10003003}, {'P', 1000000}, {'A', 1000000},
                    {'A', 1002160}},
                   {10000000, 10003003, 10015015}, {10000000, 10015015, 10017175}, true}),
    [](const ::testing::TestParamInfo<IntakeCase>& info) { return std::string(info.param.name); });

// Audio that stays twenty seconds back while the video goes on as before is
// no reset: it is re-timed, a few frames at a time, and none of it is lost.
TEST_F(BaseWriterTest, AudioFarBackThatTheVideoNeverFollowsIsRetimed)
{
    MessageRecorder messages;
    RecordingWriter writer;
    writer.takeStreamFacts(StreamFacts{kTivoUndecided, InputKind::TyStream, kLayerII, 2160, 576});
    const int64_t start = 10000000;
    writer.accept(Frame(1, start));
    std::vector<int64_t> expected;
    for (int i = 0; i < 100; ++i) {
        // The video moves on 3003 ticks per turn against 2160 for the audio, and never jumps back.
        // That is the sign that the audio's step back is no reset.
        writer.accept(Frame(2, static_cast<uint32_t>(start + 3003 * (i + 1))));
        int64_t pts = start + 2160 * i;
        // From the sixth frame on the stamp lies 1800000 ticks too low, while the distance from
        // one audio frame to the next stays 2160.
        writer.accept(Audio(static_cast<uint32_t>(i < 5 ? pts : pts - 20 * 90000)));
        // The unshifted stamp is expected, since re-timing puts each late frame 2160 ticks after
        // the one before it.
        expected.push_back(pts);
    }
    writer.close();
    EXPECT_EQ(writer.audioPts, expected);
    // The opening I-frame and the hundred P-frames.
    EXPECT_EQ(writer.videoPts.size(), 101u);
    EXPECT_FALSE(messages.contains("PTS Reset Detected")) << messages.text();
    EXPECT_TRUE(messages.contains("the video does not follow")) << messages.text();
}

TEST_F(BaseWriterTest, StrayLeadingBytesGoToThePreviousFrame)
{
    RecordingWriter writer;
    std::vector<uint8_t> first = {0xAA, 0xBB};
    std::vector<uint8_t> picture = Picture(1);
    first.insert(first.end(), picture.begin(), picture.end());
    writer.accept(Video(first, 100000)); // the leading junk is dropped

    // Two stray bytes fit the spare room; twenty need a bigger buffer.
    std::vector<uint8_t> second = {0x01, 0x02};
    std::vector<uint8_t> p = Picture(2);
    second.insert(second.end(), p.begin(), p.end());
    writer.accept(Video(second, 103003));

    std::vector<uint8_t> third(20, 0x5A);
    third.insert(third.end(), p.begin(), p.end());
    writer.accept(Video(third, 106006));
    writer.close();

    ASSERT_EQ(writer.videoBytes.size(), 3u);
    std::vector<uint8_t> expectFirst = picture;
    // The two bytes arrived in front of the second picture but belong to the end of the first, so
    // they must be found there, in order, after its own data.
    expectFirst.push_back(0x01);
    expectFirst.push_back(0x02);
    EXPECT_EQ(writer.videoBytes[0], expectFirst);
    std::vector<uint8_t> expectSecond = p;
    expectSecond.insert(expectSecond.end(), 20, 0x5A);
    EXPECT_EQ(writer.videoBytes[1], expectSecond);
    // The twenty leading bytes have moved to the second frame, and nothing follows to add to this
    // one.
    EXPECT_EQ(writer.videoBytes[2], p);
}

TEST_F(BaseWriterTest, GopMarkerBitIsSet)
{
    // Sequence header, GOP header with the time-code marker bit clear, picture.
    std::vector<uint8_t> frame = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0xFF, 0xFF, 0xE0, 0x18,
                                  0x00, 0x00, 0x01, 0xB8, 0x80, 0x00, 0x00, 0x00};
    // The sequence header takes 12 bytes and the GOP start code 4, so offset 17 is the second byte
    // of the time code. The marker is its bit 3, 0x08.
    const size_t markerByte = 12 + 5;
    frame[markerByte] = 0xF7; // every bit but the marker
    std::vector<uint8_t> picture = Picture(1);
    frame.insert(frame.end(), picture.begin(), picture.end());

    RecordingWriter writer;
    writer.accept(Video(frame, 100000));
    writer.accept(Frame(2, 103003));
    writer.close();
    ASSERT_EQ(writer.videoBytes.size(), 2u);
    std::vector<uint8_t> expected = frame;
    // 0xF7 | 0x08 = 0xFF. Comparing the whole frame also shows that no other byte was touched.
    expected[markerByte] = 0xFF;
    EXPECT_EQ(writer.videoBytes[0], expected);
}

TEST_F(BaseWriterTest, AudioDroppedWhenTheRunStops)
{
    RecordingWriter writer;
    writer.accept(Audio(100000));
    // The flag is read as each node comes in: the first audio frame has already reached process,
    // the second is dropped although its stamp follows on correctly.
    engine().runFlag = 0;
    writer.accept(Audio(102160));
    EXPECT_EQ(writer.audioPts, std::vector<int64_t>{100000});
}

TEST_F(BaseWriterTest, TwentyFiveHertzWidensTheJumpWindow)
{
    // Both the jump window and the distance to continue at are multiples of this value: ten frames
    // make 36000 ticks and four make 14400.
    engine().frameDuration = 3600;
    RecordingWriter writer;
    // 33000 back is a jump at 29.97 Hz (window 30030) but not at 25 Hz (36000).
    writer.accept(Frame(1, 1000000));
    writer.accept(Frame(2, 967000));
    // This goes back 967000 - 900000 = 67000 ticks, beyond the window, so the offset is 67000 +
    // 14400 = 81400 and the frame comes out at 981400, four frames after the one before.
    writer.accept(Frame(2, 900000));
    writer.close();
    EXPECT_EQ(writer.videoPts, (std::vector<int64_t>{1000000, 967000, 967000 + 4 * 3600}));
}

} // namespace
} // namespace vexlin
