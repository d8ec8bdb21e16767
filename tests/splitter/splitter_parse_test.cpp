// Chunk parsing on hand-made chunks: the duplicate, order and content checks,
// the out-of-band and hole reports, both video layouts, noOutput.
#include <gtest/gtest.h>

#include <vector>

#include "tests/splitter/SplitterFixture.h"

namespace vexlin::test {
namespace {

// A Series2 chunk: one frame with a sequence header, then `frames` more,
// and one audio frame per video frame. Frame i has PTS base + 3003 i.
Bytes Series2Chunk(uint32_t sequence, uint32_t base, int frames = 3, uint32_t audioBase = 0)
{
    ChunkMaker maker;
    maker.sequence(sequence);
    maker.video(7, VideoPes(base) + SequenceAndGop()).video(8, Picture(1, 300, 0x11));
    if (audioBase == 0)
        audioBase = base;
    for (int i = 1; i <= frames; ++i) {
        maker.audio(3, AudioPes(audioBase + 2160 * (i - 1)) + LayerIIFrame(static_cast<uint8_t>(i)));
        maker.video(i % 3 == 0 ? 10 : 11, VideoPes(base + 3003 * i) + Picture(i % 3 == 0 ? 2 : 3, 100 + i));
    }
    return maker.build();
}

class ParseTest : public ::testing::Test {
protected:
    EngineScope scope;
    CapturingSplitter splitter;

    void SetUp() override { Series2(); }
    void Series2()
    {
        splitter.tivoType = kTivoSeries2;
        splitter.audioHeaderSize = 16;
        splitter.firstVidPTS = 0;
        splitter.analysisDone = 1;
    }
    void Standalone()
    {
        splitter.tivoType = kTivoStandalone;
        splitter.audioHeaderSize = 16;
    }
    int Parse(const Bytes& chunk, int64_t offset = 0)
    {
        splitter.curChunkOffset = offset;
        int result = splitter.ParseChunk(chunk.data(), kChunkSize);
        // These chunks' stamps need not run on one line from chunk to chunk.
        splitter.settleStamps();
        return result;
    }
};

TEST_F(ParseTest, DuplicateIsSkippedOnlyRightAfterItsTwin)
{
    Bytes first = Series2Chunk(1, 90000);
    Bytes second = Series2Chunk(2, 90000 + 4 * 3003);
    EXPECT_EQ(Parse(first), 0);
    EXPECT_EQ(Parse(first), -1);
    EXPECT_TRUE(scope.messages.contains("\n**** We got a duplicate CHUNK. ( 8  0  0  0) Skipping... *****\n"))
        << scope.messages.text();
    EXPECT_EQ(splitter.finishCalls, 1);
    EXPECT_EQ(Parse(second), 0);
    // Delivered again after another chunk it is no duplicate; the sequence
    // value has gone back, though, so the order test turns it away.
    scope.messages.clear();
    EXPECT_EQ(Parse(first), -1);
    EXPECT_FALSE(scope.messages.contains("duplicate"));
    EXPECT_TRUE(scope.messages.contains("\n**** We got a CHUNK out of sequence. (1 after 2) Skipping... *****\n"));
}

TEST_F(ParseTest, DuplicateAtVerbosityThreeDumpsBothTables)
{
    engine().verbosity = 3;
    Bytes chunk = Series2Chunk(1, 90000);
    EXPECT_EQ(Parse(chunk), 0);
    EXPECT_EQ(Parse(chunk), -1);
    EXPECT_TRUE(scope.messages.contains("\nNew Chunk: Number of Records:   8 ( 8  0  0  0)\n"));
    EXPECT_TRUE(scope.messages.contains("\nOld Chunk: Number of Records:   8 ( 8  0  0  0)\n"));
}

TEST_F(ParseTest, SameTableDifferentBytesIsNoDuplicate)
{
    Bytes chunk = Series2Chunk(1, 90000);
    Bytes twin = chunk;
    twin[kChunkSize - 1] = 0x77; // the filler differs, the table does not
    EXPECT_EQ(Parse(chunk), 0);
    EXPECT_EQ(Parse(twin), -1); // the first four bytes and the table match
    Bytes other = chunk;
    other[4 + 6] ^= 1; // an uninterpreted record byte of the table
    EXPECT_EQ(Parse(other), 0);
}

TEST_F(ParseTest, OrderTest)
{
    EXPECT_EQ(Parse(Series2Chunk(5000, 90000)), 0); // the first chunk passes whatever its value
    EXPECT_EQ(Parse(Series2Chunk(5001, 90000 + 12012)), 0); // and is the reference once followed
    size_t parsed = splitter.video.size();
    scope.messages.clear();
    EXPECT_EQ(Parse(Series2Chunk(5001 + 337, 90000 + 24024)), -1);
    EXPECT_EQ(Parse(Series2Chunk(5001 + 400, 90000 + 36036)), -1);
    EXPECT_EQ(Parse(Series2Chunk(4999, 90000 + 48048)), -1);
    // Each is turned away with a message, and nothing of them is parsed.
    EXPECT_EQ(scope.messages.text(), "\n**** We got a CHUNK out of sequence. (5338 after 5001) Skipping... *****\n"
                                     "\n**** We got a CHUNK out of sequence. (5401 after 5001) Skipping... *****\n"
                                     "\n**** We got a CHUNK out of sequence. (4999 after 5001) Skipping... *****\n");
    EXPECT_EQ(splitter.video.size(), parsed);
    // A jump of 336 is in order; the chunk waits until the next one agrees.
    EXPECT_EQ(Parse(Series2Chunk(5001 + 336, 90000 + 60060)), 0);
    EXPECT_EQ(splitter.video.size(), parsed);
    EXPECT_EQ(Parse(Series2Chunk(5001 + 336, 90000 + 72072, 2)), 0); // the same value again is in order
    EXPECT_EQ(splitter.lastSeq, 5337u);
    EXPECT_GT(splitter.video.size(), parsed);
}

// A damaged first value is no reference: the chunks after it do not follow
// it, and the order goes on from them. Chunks turned away that follow one
// another are the recording going on from new values.
TEST_F(ParseTest, OrderFollowsTheChunksNotOneValue)
{
    EXPECT_EQ(Parse(Series2Chunk(900000, 90000)), 0); // damaged: the recording runs from 1
    scope.messages.clear();
    for (uint32_t sequence = 2; sequence < 6; ++sequence)
        EXPECT_EQ(Parse(Series2Chunk(sequence, 90000 + 12012 * (sequence - 1))), 0) << sequence;
    EXPECT_EQ(scope.messages.text(), "\n**** The CHUNK sequence value 2 does not follow 900000, which no chunk has "
                                     "followed yet: going on from 2. *****\n");
    EXPECT_EQ(splitter.lastSeq, 5u);

    // Once confirmed, one value out of line is turned away, three in a row
    // that follow one another are not.
    scope.messages.clear();
    EXPECT_EQ(Parse(Series2Chunk(7000, 90000 + 12012 * 5)), -1);
    EXPECT_EQ(Parse(Series2Chunk(6, 90000 + 12012 * 5)), 0);
    EXPECT_EQ(Parse(Series2Chunk(1000, 90000 + 12012 * 6)), -1);
    EXPECT_EQ(Parse(Series2Chunk(1001, 90000 + 12012 * 7)), -1);
    EXPECT_EQ(Parse(Series2Chunk(1002, 90000 + 12012 * 8)), 0);
    EXPECT_EQ(splitter.lastSeq, 1002u);
    EXPECT_NE(scope.messages.text().find("3 CHUNKs in a row follow one another from sequence value 1002 on"),
              std::string::npos);
}

// A chunk whose sequence value jumps ahead is parsed once the chunk after it
// goes on from it. One that fell between its neighbours is dropped (listed
// and reported), or put back when it belongs right after the next chunk.
TEST_F(ParseTest, ChunkOutOfLineIsDroppedOrPutBack)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> fed;    // sequence values in the order fed
        std::vector<uint32_t> parsed; // the chunks parsed, in order
        std::vector<int> rejected;    // positions in `fed` of the chunks listed as bad
        const char* message;
    } cases[] = {
        {"stray from far ahead", {1, 2, 300, 3, 4}, {1, 2, 3, 4}, {2},
         "\n**** We got a CHUNK out of sequence. (300 between 2 and 3) Skipping... *****\n"},
        {"one place early", {1, 2, 4, 3, 5}, {1, 2, 3, 4, 5}, {},
         "\n**** We got a CHUNK one place early. (4 before 3) Putting it back... *****\n"},
        {"a gap the recording goes on from", {1, 2, 40, 41, 42}, {1, 2, 40, 41, 42}, {}, nullptr},
        {"a chunk from the past does not decide", {1, 2, 9, 1, 10}, {1, 2, 9, 10}, {3},
         "\n**** We got a CHUNK out of sequence. (1 after 2) Skipping... *****\n"},
        {"the last chunk has nothing against it", {1, 2, 9}, {1, 2, 9}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scope.messages.clear();
        CapturingSplitter fresh;
        fresh.tivoType = kTivoSeries2;
        fresh.audioHeaderSize = 16;
        fresh.firstVidPTS = 0;
        fresh.analysisDone = 1;
        // As the pump does: a rejected chunk is listed.
        for (size_t i = 0; i < c.fed.size(); ++i) {
            fresh.curChunkOffset = static_cast<int64_t>(i) * kChunkSize;
            Bytes chunk = Series2Chunk(c.fed[i], 90000 + 12012 * c.fed[i]);
            if (fresh.ParseChunk(chunk.data(), kChunkSize) < 0)
                fresh.badChunks.push_back(fresh.curChunkOffset);
        }
        fresh.EndOfInput();
        // Each chunk's first frame has its sequence header.
        std::vector<uint32_t> parsed;
        for (const CapturedUnit& unit : fresh.video)
            if (unit.bytes.size() > 3 && unit.bytes[3] == 0xB3)
                parsed.push_back((unit.pts - 90000) / 12012);
        EXPECT_EQ(parsed, c.parsed);
        std::vector<int64_t> rejected;
        for (int position : c.rejected)
            rejected.push_back(int64_t{position} * kChunkSize);
        EXPECT_EQ(fresh.badChunks, rejected);
        if (c.message)
            EXPECT_TRUE(scope.messages.contains(c.message)) << scope.messages.text();
        else
            EXPECT_FALSE(scope.messages.contains("CHUNK")) << scope.messages.text();
    }
}

TEST_F(ParseTest, ChunkWithNeitherAudioNorVideo)
{
    ChunkMaker maker;
    maker.add(kMarkerRecord, 15, Bytes(4, 0)).add(0x55, 0, Bytes(100, 9));
    // Video and audio records whose byte counts are 0 count as neither.
    maker.add(kVideoRecord, 7, VideoPes(90000) + SequenceAndGop(), false);
    EXPECT_EQ(Parse(maker.build()), -1);
    EXPECT_TRUE(scope.messages.contains("\n11111 -> Chunk contains neither audio nor video data. Stop here...\n\n"));
    EXPECT_TRUE(scope.messages.contains("*****DONE with HEADERS!!!!!\n"));
    EXPECT_TRUE(splitter.video.empty());
    EXPECT_EQ(splitter.finishCalls, 0);
}

TEST_F(ParseTest, Series2FramesLoseTheirPesHeaderAndKeepTheirChunk)
{
    EXPECT_EQ(Parse(Series2Chunk(1, 90000), 0), 0);
    EXPECT_EQ(Parse(Series2Chunk(2, 90000 + 4 * 3003), kChunkSize), 0);
    // Four frames of the first chunk, three of the second (its last waits).
    ASSERT_EQ(splitter.video.size(), 7u);
    EXPECT_EQ(splitter.video[0].bytes, SequenceAndGop() + Picture(1, 300, 0x11));
    EXPECT_EQ(splitter.video[0].pts, 90000u);
    EXPECT_EQ(splitter.video[0].chunkOffset, 0);
    EXPECT_EQ(splitter.video[1].bytes, Picture(3, 101));
    EXPECT_EQ(splitter.video[3].bytes, Picture(2, 103));
    EXPECT_EQ(splitter.video[3].pts, 90000u + 3 * 3003);
    EXPECT_EQ(splitter.video[4].pts, 90000u + 4 * 3003);
    EXPECT_EQ(splitter.video[4].chunkOffset, kChunkSize);
    EXPECT_EQ(splitter.finishCalls, 2);
}

TEST_F(ParseTest, VideoBeforeTheFirstSequenceHeaderIsDropped)
{
    ChunkMaker maker;
    maker.video(11, VideoPes(80000) + Picture(3)).video(2, Bytes(50, 1)).video(10, VideoPes(83003) + Picture(2));
    maker.video(7, VideoPes(90000) + SequenceAndGop()).video(8, Picture(1)).video(11, VideoPes(93003) + Picture(3));
    EXPECT_EQ(Parse(maker.build()), 0);
    ASSERT_EQ(splitter.video.size(), 1u);
    EXPECT_EQ(splitter.video[0].bytes, SequenceAndGop() + Picture(1));
    EXPECT_EQ(splitter.videoSync, 2);
}

TEST_F(ParseTest, DamagedSeries2FrameIsDroppedAndTheNextStartsClean)
{
    ChunkMaker maker;
    maker.video(7, VideoPes(90000) + SequenceAndGop()).video(8, Picture(1));
    maker.video(11, Picture(3)); // its PES header is missing
    maker.video(11, VideoPes(96006) + Picture(3, 60));
    maker.video(10, VideoPes(99009) + Picture(2));
    EXPECT_EQ(Parse(maker.build()), 0);
    EXPECT_TRUE(scope.messages.contains("\nWARNING: Encountered a damaged SeriesII Video Frame!\n"));
    ASSERT_EQ(splitter.video.size(), 2u);
    EXPECT_EQ(splitter.video[1].bytes, Picture(3, 60));
    EXPECT_EQ(splitter.video[1].pts, 96006u);
}

TEST_F(ParseTest, StandaloneFramesTakeThePtsOfTheirPesRecord)
{
    Standalone();
    ChunkMaker maker;
    maker.video(6, VideoPes(11111)); // nothing assembled and no sequence header: ignored
    maker.video(7, SequenceAndGop()).video(6, VideoPes(90000)).video(10, Picture(1)).video(2, Bytes(30, 7));
    maker.video(6, VideoPes(93003)).video(11, Picture(3));
    maker.video(6, VideoPes(96006)).video(11, Picture(3, 20));
    maker.video(7, SequenceAndGop());
    maker.audio(3, AudioPes(90000)).extension(0xFF, 0xFF, 0xFF, 0xFF).audio(2, LayerIIFrame());
    EXPECT_EQ(Parse(maker.build()), 0);
    ASSERT_EQ(splitter.video.size(), 3u);
    EXPECT_EQ(splitter.video[0].bytes, SequenceAndGop() + Picture(1) + Bytes(30, 7));
    EXPECT_EQ(splitter.video[0].pts, 90000u);
    EXPECT_EQ(splitter.video[1].bytes, Picture(3));
    EXPECT_EQ(splitter.video[1].pts, 93003u);
    EXPECT_EQ(splitter.video[2].pts, 96006u);
}

TEST_F(ParseTest, StandaloneFrameWithTwoPicturesIsSplit)
{
    Standalone();
    engine().frameDuration = 3600;
    ChunkMaker maker;
    maker.video(7, SequenceAndGop()).video(6, VideoPes(90000)).video(10, Picture(1)).video(11, Picture(3, 12));
    maker.video(6, VideoPes(104400)).video(11, Picture(3)).video(11, Picture(3)).video(11, Picture(3));
    maker.video(6, VideoPes(108000)).video(2, Bytes(10, 1));
    maker.audio(3, AudioPes(90000)).extension(0xFF, 0xFF, 0xFF, 0xFF).audio(2, LayerIIFrame());
    EXPECT_EQ(Parse(maker.build(), 5 * kChunkSize), 0);
    ASSERT_EQ(splitter.video.size(), 3u);
    EXPECT_EQ(splitter.video[0].bytes, SequenceAndGop() + Picture(1));
    EXPECT_EQ(splitter.video[0].pts, 90000u);
    EXPECT_EQ(splitter.video[0].chunkOffset, 5 * kChunkSize);
    EXPECT_EQ(splitter.video[1].bytes, Picture(3, 12));
    EXPECT_EQ(splitter.video[1].pts, 90000u + 4 * 3600);
    EXPECT_EQ(splitter.video[1].chunkOffset, -1);
    // Three pictures: handed on as they are.
    EXPECT_EQ(splitter.video[2].bytes, Picture(3) + Picture(3) + Picture(3));
    EXPECT_EQ(splitter.video[2].pts, 104400u);
}

TEST_F(ParseTest, OversizedFrameDropsRecordsAndRecovers)
{
    // Seventeen chunks of 120000-byte continuation records: the frame passes
    // 2 MiB in the eighteenth.
    Bytes big(120000, 0x42);
    ASSERT_EQ(Parse(ChunkMaker().video(7, VideoPes(90000) + SequenceAndGop()).video(2, Bytes(10, 1)).build()), 0);
    for (uint32_t i = 0; i < 18; ++i)
        ASSERT_EQ(Parse(ChunkMaker().video(2, big).sequence(2 + i).build()), 0);
    EXPECT_TRUE(scope.messages.contains(
        "\nWarning: Serious damage present. A single Video record was larger than 1meg. Recovering...\n"));
    ASSERT_EQ(Parse(ChunkMaker().video(11, VideoPes(93003) + Picture(3)).sequence(20).build()), 0);
    ASSERT_EQ(splitter.video.size(), 1u);
    EXPECT_EQ(splitter.video[0].bytes.size(), SequenceAndGop().size() + 10u + 17u * 120000u);
}

TEST_F(ParseTest, AudioContinuationWithoutStartIsDropped)
{
    ChunkMaker maker;
    maker.video(7, VideoPes(90000) + SequenceAndGop());
    maker.audio(2, Bytes(300, 0xEE)); // nothing to continue
    for (int i = 0; i < 5; ++i) {
        Bytes frame = LayerIIFrame(static_cast<uint8_t>(i + 1));
        maker.audio(3, AudioPes(90000 + 2160 * i) + Bytes(frame.begin(), frame.begin() + 200));
        maker.audio(4, Bytes(frame.begin() + 200, frame.end()));
    }
    EXPECT_EQ(Parse(maker.build()), 0);
    // Two frames out, each whole: the last packet is still being assembled,
    // the two before it are held back.
    ASSERT_EQ(splitter.audio.size(), 2u);
    EXPECT_EQ(splitter.audio[0].bytes, LayerIIFrame(1));
    EXPECT_EQ(splitter.audio[1].bytes, LayerIIFrame(2));
    EXPECT_EQ(splitter.audio[1].pts, 92160u);
}

TEST_F(ParseTest, NoOutputChecksEverythingAndHandsOnNothing)
{
    splitter.noOutput = 1;
    EXPECT_EQ(Parse(Series2Chunk(1, 90000)), 0);
    EXPECT_EQ(Parse(Series2Chunk(1, 90000)), -1);
    EXPECT_TRUE(scope.messages.contains("duplicate CHUNK"));
    EXPECT_EQ(Parse(Series2Chunk(2, 90000 + 4 * 3003, 3, 90000 + 3 * 2160)), 0);
    EXPECT_EQ(Parse(Series2Chunk(3, 900000, 3, 90000 + 6 * 2160)), 0);
    EXPECT_TRUE(scope.messages.contains("Found an OOB packet... "));
    EXPECT_TRUE(splitter.video.empty());
    EXPECT_TRUE(splitter.audio.empty());
    EXPECT_EQ(splitter.finishCalls, 0);
    EXPECT_EQ(splitter.curVidPTS, 900000u + 2 * 3003);
    EXPECT_EQ(splitter.lastAudPTS, 90000u + 8 * 2160);
    EXPECT_EQ(splitter.firstAudioAccepted, 1);
}

// The out-of-band and hole reports. Chunk 1 sets the references; chunk 2
// starts with the given video and audio jumps.
TEST_F(ParseTest, OutOfBandReports)
{
    struct Case {
        const char* name;
        int audioCoding; // 0 Layer II, 1 AC-3
        uint32_t videoJump;
        uint32_t audioJump; // from the last audio PTS of chunk 1
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"in step", 0, 3003, 2160, {}, {"OOB", "Nope"}},
        {"audio hole of five frames",
         0,
         3003,
         6 * 2160,
         {"Found an OOB packet... The Audio Diff is: 00:00:00.144\n",
          "Is it in sequence??? It is OFF by exactly 6.000000 frames.\n",
          "It is in the right range. Let's see if it lines up.\n",
          "It is in sequence. Starting back up after the 'hole'...\n"},
         {"Nope"}},
        {"audio off the frame grid",
         0,
         3003,
         6 * 2160 + 900,
         {"It is in the right range. Let's see if it lines up.\n", "Nope... Not in sequence... Skipping it...\n\n"},
         {"Starting back up"}},
        {"time stamp reset",
         0,
         0u - 5000000u,
         0u - 5000000u,
         {"\nFound an OOB packet... The Video Diff is: 00:00:55.555\n",
          "BBB the PTS was bad, but the new SEQ check lines up|!?\n", "Nope... Not in sequence... Skipping it...\n\n"},
         {"It is in the right range", "Everything is fine"}},
        {"video jump vouched for by the audio",
         0,
         40000,
         2160,
         {"BBB the PTS was bad", "It is in sequence... Everything is fine...\n"},
         {"Nope"}},
    };
    for (const Case& c : cases) {
        EngineScope local;
        CapturingSplitter parser;
        parser.tivoType = kTivoSeries2;
        parser.audioHeaderSize = 16;
        parser.standardAudioDiff = 2160; // one Layer II frame at 48 kHz
        parser.firstVidPTS = 0;
        parser.analysisDone = 1;
        parser.curChunkOffset = 0;
        const uint32_t base = 9000000;
        ASSERT_EQ(parser.ParseChunk(Series2Chunk(1, base, 3, base).data(), kChunkSize), 0);
        local.messages.clear();
        uint32_t video = base + 3 * 3003 + c.videoJump;
        uint32_t audio = base + 2 * 2160 + c.audioJump;
        ASSERT_EQ(parser.ParseChunk(Series2Chunk(2, video, 3, audio).data(), kChunkSize), 0) << c.name;
        for (const std::string& text : c.present)
            EXPECT_TRUE(local.messages.contains(text)) << c.name << ": " << text << "\n" << local.messages.text();
        for (const std::string& text : c.absent)
            EXPECT_FALSE(local.messages.contains(text)) << c.name << ": " << text << "\n" << local.messages.text();
        // The stream carries on: the chunk's frames all come out.
        EXPECT_EQ(parser.video.size(), 7u) << c.name;
        EXPECT_EQ(parser.lastAudPTS, audio + 2 * 2160) << c.name;
    }
}

TEST_F(ParseTest, Ac3EndStampCatchesTheDolbyError)
{
    splitter.audioType = kAc3;
    splitter.standardAudioDiff = 2880;
    auto chunk = [](uint32_t sequence, uint32_t video, const std::vector<uint32_t>& audio) {
        ChunkMaker maker;
        maker.sequence(sequence).video(7, VideoPes(video) + SequenceAndGop()).video(8, Picture(1));
        for (uint32_t pts : audio)
            maker.audio(9, Ac3Pes(pts) + Ac3Frame());
        return maker.build();
    };
    ASSERT_EQ(Parse(chunk(1, 90000, {90000, 92880})), 0);
    // The first stamp of the next chunk is far behind, the last lines up.
    scope.messages.clear();
    ASSERT_EQ(Parse(chunk(2, 93003, {10000, 92880 + 2880 * 2})), 0);
    EXPECT_TRUE(scope.messages.contains("Caught the DD error with the end audio PTS...\n"));
    // A lone stray stamp: start and end the same, far from the reference.
    scope.messages.clear();
    ASSERT_EQ(Parse(chunk(3, 96006, {500})), 0);
    EXPECT_TRUE(scope.messages.contains("Is it in sequence??? It is OFF by exactly"));
    scope.messages.clear();
    ASSERT_EQ(Parse(chunk(4, 99009, {500 + 4 * 2880 + 7, 800000})), 0);
    EXPECT_TRUE(scope.messages.contains("In checking dolby errors we need more than 1 audio packet!\n"));
}

TEST_F(ParseTest, VerboseParseSpeaksAtEachLevel)
{
    Bytes chunk = Series2Chunk(1, 90000);
    struct Case {
        int verbosity;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {0, {}, {"PARSE_CHUNK", "PTS CHECK", "recs:"}},
        {1, {"PARSE_CHUNK: We found the SEQ header start!\n"}, {"PTS CHECK", "recs:"}},
        {2,
         {"PARSE_CHUNK: We found", "\n\nlast  4 = ", "PTS CHECK: Video == (90000) 00:00:01.000\n",
          "PTS CHECK: Audio == (90000) ", "sVid = 90000 ", "eVid = 99009 ", "Vid ByteCount = ", "Aud ByteCount =  0  2 50\n",
          "ParseChunk: Number of Records:"},
         {"recs:"}},
        {3, {"PARSE_CHUNK: We found", "recs: 8 unk: 0 vid: ", "video at rec 1 ofs "}, {"PTS CHECK"}},
    };
    for (const Case& c : cases) {
        EngineScope local(c.verbosity);
        CapturingSplitter parser;
        parser.tivoType = kTivoSeries2;
        parser.audioHeaderSize = 16;
        parser.curChunkOffset = 0;
        ASSERT_EQ(parser.ParseChunk(chunk.data(), kChunkSize), 0);
        for (const std::string& text : c.present)
            EXPECT_TRUE(local.messages.contains(text)) << c.verbosity << ": " << text;
        for (const std::string& text : c.absent)
            EXPECT_FALSE(local.messages.contains(text)) << c.verbosity << ": " << text;
    }
}

} // namespace
} // namespace vexlin::test
