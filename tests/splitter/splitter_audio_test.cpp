// Audio packets into audio frames: the start of the chain, the tail
// carry-over, size repair, the "too early" rule and the AC-3 stray repair.
#include <gtest/gtest.h>

#include "tests/splitter/SplitterFixture.h"

namespace vexlin::test {
namespace {

class AudioTest : public ::testing::Test {
protected:
    EngineScope scope{1};
    CapturingSplitter splitter;

    void SetUp() override
    {
        splitter.tivoType = kTivoSeries2;
        splitter.audioHeaderSize = 16;
        splitter.firstVidPTS = 0;
    }
    void Feed(const Bytes& packet) { splitter.ProcessAudioPacket(packet.data(), static_cast<uint32_t>(packet.size())); }
    // Layer II packets with PTS 90000 + 2160 i, i from `from` to `to` - 1.
    void FeedRun(int from, int to)
    {
        for (int i = from; i < to; ++i)
            Feed(AudioPes(90000 + 2160 * i) + LayerIIFrame(static_cast<uint8_t>(i)));
    }
};

TEST_F(AudioTest, FramesLeaveTwoPacketsLate)
{
    FeedRun(0, 2);
    EXPECT_TRUE(splitter.audio.empty());
    FeedRun(2, 6);
    ASSERT_EQ(splitter.audio.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(splitter.audio[i].pts, 90000u + 2160 * i);
        EXPECT_EQ(splitter.audio[i].bytes, LayerIIFrame(static_cast<uint8_t>(i)));
        EXPECT_EQ(splitter.audio[i].chunkOffset, -1);
    }
    EXPECT_EQ(splitter.firstAudPTS, 90000u);
}

TEST_F(AudioTest, FirstPacketMustStartNearItsHeader)
{
    Feed(Bytes(6, 0x99) + AudioPes(1000) + LayerIIFrame(1)); // header at offset 6
    Feed(AudioPes(3160) + LayerIIFrame(2) + Bytes(2001 - 592, 0)); // 2001 bytes
    Feed(Bytes(5, 0x99) + AudioPes(90000) + LayerIIFrame(0)); // offset 5: starts the chain
    FeedRun(1, 4);
    ASSERT_EQ(splitter.audio.size(), 2u);
    EXPECT_EQ(splitter.audio[0].pts, 90000u);
    EXPECT_EQ(splitter.audio[0].bytes, LayerIIFrame(0));
}

TEST_F(AudioTest, FrameSizesAreRepairedFromTheHeader)
{
    Bytes frame = LayerIIFrame(7);
    Feed(AudioPes(90000) + Bytes(frame.begin(), frame.begin() + 570)); // six bytes short
    Feed(AudioPes(92160) + frame + Bytes(4, 0xAB));                      // four bytes long
    FeedRun(2, 4);
    ASSERT_EQ(splitter.audio.size(), 2u);
    Bytes padded(frame.begin(), frame.begin() + 570);
    padded.resize(576, 0);
    EXPECT_EQ(splitter.audio[0].bytes, padded);
    EXPECT_EQ(splitter.audio[1].bytes, frame);
    EXPECT_TRUE(scope.messages.contains("lastAud->Size == 586 ==> size == 570 && realSize == 576  ==> "));
    EXPECT_TRUE(scope.messages.contains("We must pad the output by 6 bytes...\n"));
}

TEST_F(AudioTest, CarriedTailIsMovedBackOntoItsFrame)
{
    Bytes frame0 = LayerIIFrame(1), frame1 = LayerIIFrame(2), frame2 = LayerIIFrame(3);
    // The last 40 bytes of each frame ride in front of the next packet.
    Feed(AudioPes(90000) + Bytes(frame0.begin(), frame0.end() - 40));
    Feed(Bytes(frame0.end() - 40, frame0.end()) + AudioPes(92160) + Bytes(frame1.begin(), frame1.end() - 40));
    Feed(Bytes(frame1.end() - 40, frame1.end()) + AudioPes(94320) + frame2);
    FeedRun(3, 5);
    ASSERT_EQ(splitter.audio.size(), 3u);
    EXPECT_EQ(splitter.audio[0].bytes, frame0);
    EXPECT_EQ(splitter.audio[1].bytes, frame1);
    EXPECT_EQ(splitter.audio[2].bytes, frame2);
    EXPECT_FALSE(scope.messages.contains("pad"));
}

TEST_F(AudioTest, TooEarlyFramesAreDroppedUntilTheFirstGoodOne)
{
    splitter.firstVidPTS = 100000;
    // 48 kHz Layer II: d = 2160. 97000 is 3000 early (more than d / 2), 99000
    // only 1000; after that nothing is dropped, however early.
    for (uint32_t pts : {90000u, 97000u, 99000u, 50000u, 101160u, 103320u, 105480u})
        Feed(AudioPes(pts) + LayerIIFrame());
    splitter.settleStamps(); // too few stamps follow to tell which line holds
    ASSERT_EQ(splitter.audio.size(), 3u);
    EXPECT_EQ(splitter.audio[0].pts, 99000u);
    EXPECT_EQ(splitter.audio[1].pts, 50000u);
    EXPECT_EQ(splitter.firstAudPTS, 99000u);
    const std::string& text = scope.messages.text();
    size_t dumped = 0;
    for (size_t at = text.find("Dumping a 'too early'"); at != std::string::npos; at = text.find("Dumping a 'too early'", at + 1))
        ++dumped;
    EXPECT_EQ(dumped, 2u);
}

TEST_F(AudioTest, Ac3StrayTakesTheStampBeforeItsSuccessor)
{
    splitter.audioType = kAc3;
    for (uint32_t pts : {591360u, 594240u, 500000u, 600000u, 602880u, 605760u})
        Feed(Ac3Pes(pts) + Ac3Frame());
    ASSERT_EQ(splitter.audio.size(), 4u);
    EXPECT_EQ(splitter.audio[1].pts, 594240u);
    EXPECT_EQ(splitter.audio[2].pts, 597120u); // was 500000
    EXPECT_EQ(splitter.audio[2].bytes, Ac3Frame());
    EXPECT_EQ(splitter.audio[3].pts, 600000u);
}

TEST_F(AudioTest, DTivoHeadersAreElevenBytes)
{
    splitter.tivoType = kTivoDTivo;
    splitter.audioHeaderSize = 11;
    for (int i = 0; i < 4; ++i)
        Feed(DTivoAudioPes(90000 + 2160 * i) + LayerIIFrame(static_cast<uint8_t>(i)));
    ASSERT_EQ(splitter.audio.size(), 2u);
    EXPECT_EQ(splitter.audio[1].pts, 92160u);
    EXPECT_EQ(splitter.audio[1].bytes, LayerIIFrame(1));
}

TEST_F(AudioTest, BigBlocksAndKindChangesAreReported)
{
    FeedRun(0, 1);
    Feed(AudioPes(92160) + Bytes(2500, 0x10)); // no frame is that large
    FeedRun(2, 3);
    EXPECT_TRUE(scope.messages.contains("BIG block detected: ==> 2516\n"));
    Feed(Bytes{1, 2, 3} + Ac3Pes(96480) + Ac3Frame());
    EXPECT_TRUE(scope.messages.contains("\n\n***** Detected an AUDIO type change! From LayerII to Dolby51 *****\n"));
    FeedRun(4, 6);
    // The frame before the change is finished without the three bytes.
    ASSERT_GE(splitter.audio.size(), 2u);
    EXPECT_EQ(splitter.audio[1].bytes, LayerIIFrame(2));
}

// The last packet has no successor to bring its tail or mend its length:
// it goes out only when it holds its whole frame.
TEST_F(AudioTest, EndOfInputHandsOnTheLastFrameOnlyWhenWhole)
{
    Bytes frame = LayerIIFrame(9);
    struct Case {
        const char* name;
        Bytes last;
        bool kept;
    } cases[] = {
        {"whole", frame, true},
        {"longer than its header says", frame + Bytes(7, 0xAB), true},
        {"six bytes short", Bytes(frame.begin(), frame.end() - 6), false},
        {"header only", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturingSplitter fresh;
        fresh.tivoType = kTivoSeries2;
        fresh.audioHeaderSize = 16;
        fresh.firstVidPTS = 0;
        for (int i = 0; i < 3; ++i) {
            Bytes packet = AudioPes(90000 + 2160 * i) + LayerIIFrame(static_cast<uint8_t>(i));
            fresh.ProcessAudioPacket(packet.data(), static_cast<uint32_t>(packet.size()));
        }
        Bytes last = AudioPes(96480) + c.last;
        fresh.ProcessAudioPacket(last.data(), static_cast<uint32_t>(last.size()));
        fresh.EndOfInput();
        fresh.EndOfInput(); // nothing is left for a second call
        ASSERT_EQ(fresh.audio.size(), c.kept ? 4u : 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(fresh.audio[i].bytes, LayerIIFrame(static_cast<uint8_t>(i)));
        if (c.kept) {
            EXPECT_EQ(fresh.audio[3].pts, 96480u);
            EXPECT_EQ(fresh.audio[3].bytes, frame);
        }
    }
    EXPECT_FALSE(scope.messages.contains("pad"));
}

TEST_F(AudioTest, NoOutputCreatesNothing)
{
    splitter.noOutput = 1;
    FeedRun(0, 6);
    splitter.EndOfInput();
    EXPECT_TRUE(splitter.audio.empty());
    EXPECT_EQ(splitter.firstAudioAccepted, 1);
}

} // namespace
} // namespace vexlin::test
