// The start-up analysis on hand-made chunks: the type vote, the HD test, the
// television standard, the audio type and measurements, the first video time
// stamp, failures, and the analysis fed from a connection.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "engine/core/Engine.h"
#include "engine/readers/DescriptorReader.h"
#include "engine/readers/FileReader.h"
#include "engine/readers/MemoryReader.h"
#include "tests/splitter/SplitterFixture.h"

namespace vexlin::test {
namespace {

// Chunks that draw a given verdict from the type vote. Every kind carries
// Layer II audio at 48 kHz in its own layout and video time stamps.
Bytes VerdictChunk(int verdict, uint32_t sequence, uint32_t pts = 900000, bool hdRecord = false)
{
    ChunkMaker maker;
    maker.sequence(sequence);
    if (hdRecord)
        maker.add(kHdRecord, 0, Bytes(8, 0));
    switch (verdict) {
    case 0: // nothing the vote counts
        maker.video(2, Picture(2, 200));
        break;
    case 1: // standalone: bare 16-byte audio headers with bytes 12-15 set
        maker.video(7, SequenceAndGop()).video(6, VideoPes(pts)).video(10, Picture(1));
        for (int i = 0; i < 3; ++i)
            maker.audio(3, AudioPes(pts + 2160 * i)).extension(0xFF, 0xFF, 0xFF, 0xFF).audio(2, LayerIIFrame());
        break;
    case 2: // DTivo: embedded 11-byte audio headers, PES header records for video
        maker.video(7, SequenceAndGop()).video(6, VideoPes(pts)).video(10, Picture(1));
        for (int i = 0; i < 3; ++i)
            maker.audio(3, DTivoAudioPes(pts + 2160 * i) + LayerIIFrame());
        break;
    case 3: // Series2: embedded PES headers everywhere
        maker.video(7, VideoPes(pts) + SequenceAndGop()).video(8, Picture(1));
        for (int i = 0; i < 3; ++i) {
            maker.video(i == 1 ? 10 : 11, VideoPes(pts + 3003 * (i + 1)) + Picture(i == 1 ? 2 : 3));
            maker.audio(3, AudioPes(pts + 2160 * i) + LayerIIFrame());
        }
        break;
    }
    return maker.build();
}

class AnalysisTest : public ::testing::Test {
protected:
    EngineScope scope;
    std::string path = ::testing::TempDir() + "analysis_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ty";

    void TearDown() override { std::remove(path.c_str()); }

    void Write(const std::vector<Bytes>& chunks)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (const Bytes& chunk : chunks)
            ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), file), chunk.size());
        std::fclose(file);
    }
    int Run(CapturingSplitter& splitter, const std::vector<Bytes>& chunks)
    {
        Write(chunks);
        FileReader reader;
        EXPECT_EQ(reader.open(path.c_str(), "rb"), 1);
        return splitter.Analyze(&reader);
    }
};

TEST_F(AnalysisTest, VoteSequences)
{
    struct Case {
        std::vector<int> verdicts; // the rest of the ten chunks draw no verdict; the most
                                   // frequent verdict wins, a tie goes by the order
        int type;
        const char* message;
    };
    const Case cases[] = {
        {{3, 3, 2, 2, 2}, kTivoDTivo, "Detected Tivo Type: DTivo\n"}, // the majority, not the first pair
        {{2, 0, 3, 3, 1, 1}, kTivoSeries2, "Detected Tivo Type: Series2\n"}, // a tie: the first confirmed
        {{1, 2, 1, 2, 1, 2, 1, 2, 1, 2}, kTivoDTivo, "Detected Tivo Type: DTivo\n"},
        {{2, 1, 2, 1, 2, 1, 2, 1, 2, 1}, kTivoStandalone, "Detected Tivo Type: Standalone -> "},
        {{1, 1, 2}, kTivoStandalone, "Detected Tivo Type: Standalone -> US\n"},
        {{2, 2}, kTivoDTivo, "Detected Tivo Type: DTivo\n"},
        {{0}, kTivoUndecided, "Detected Tivo Type: **Unknown**\n"},
    };
    for (const Case& c : cases) {
        std::vector<Bytes> chunks;
        for (int i = 0; i < 10; ++i)
            chunks.push_back(VerdictChunk(i < static_cast<int>(c.verdicts.size()) ? c.verdicts[i] : 0, i + 1));
        scope.messages.clear();
        CapturingSplitter splitter;
        EXPECT_EQ(Run(splitter, chunks), 0);
        EXPECT_EQ(splitter.tivoType, c.type) << c.message;
        EXPECT_TRUE(scope.messages.contains(c.message)) << scope.messages.text();
        EXPECT_EQ(splitter.audioHeaderSize, c.type == kTivoDTivo ? 11 : 16) << c.message;
        EXPECT_EQ(splitter.analysisDone, 1);
    }
}

TEST_F(AnalysisTest, ClassifierCountsEachSign)
{
    CapturingSplitter splitter;
    for (int verdict = 0; verdict <= 3; ++verdict)
        EXPECT_EQ(splitter.ClassifyChunk(VerdictChunk(verdict, 1).data()), verdict);
    // A marker record alone decides Series2.
    EXPECT_EQ(splitter.ClassifyChunk(ChunkMaker().add(kMarkerRecord, 15, Bytes(4, 0)).build().data()), 3);
    // Two bare standalone headers are not enough.
    ChunkMaker two;
    for (int i = 0; i < 2; ++i)
        two.audio(3, AudioPes(1000 * i)).extension(1, 2, 3, 4);
    EXPECT_EQ(splitter.ClassifyChunk(two.build().data()), 0);
}

// One chunk with an HD sign among ten: the majority of the chunks decides
// the layout, and the sign makes an HDTivo only of a Series2 layout or of a
// recording whose other chunks say nothing. An HDTivo skips the television
// standard.
TEST_F(AnalysisTest, HdSignCountsAsOneVote)
{
    struct Case {
        int others; // the verdict the nine other chunks draw
        int type;
        const char* message;
        uint32_t frameDuration;
    } cases[] = {
        {0, kTivoSeries2, "Detected Tivo Type: HDTivo\n", 3600},
        {3, kTivoSeries2, "Detected Tivo Type: HDTivo\n", 3600},
        {1, kTivoStandalone, "Detected Tivo Type: Standalone -> US\n", 3003},
        {2, kTivoDTivo, "Detected Tivo Type: DTivo\n", 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        engine().frameDuration = 3600;
        engine().palFlag = 1;
        scope.messages.clear();
        std::vector<Bytes> chunks;
        for (int i = 0; i < 10; ++i)
            chunks.push_back(VerdictChunk(c.others, i + 1)); // sequence headers of 29.97 Hz
        ChunkMaker hd;
        hd.add(kHdRecord, 0, Bytes{}).video(2, Picture(2)).sequence(7);
        chunks[6] = hd.build();
        // A header-only type-14 record: bit 7 of byte 0 set, no payload.
        chunks[6][4] = 0x80;
        CapturingSplitter splitter;
        ASSERT_EQ(Run(splitter, chunks), 0);
        EXPECT_EQ(splitter.tivoType, c.type);
        EXPECT_EQ(splitter.audioHeaderSize, c.type == kTivoDTivo ? 11 : 16);
        EXPECT_TRUE(scope.messages.contains(c.message)) << scope.messages.text();
        EXPECT_EQ(engine().frameDuration, c.frameDuration);
    }
}

TEST_F(AnalysisTest, HdSequenceSizeCountsOnlyWhenLarge)
{
    auto chunk = [](int width, int height) {
        return ChunkMaker()
            .video(7, VideoPes(1000) + SequenceAndGop(width, height))
            .video(8, Picture(1))
            .build();
    };
    CapturingSplitter splitter;
    EXPECT_EQ(splitter.IsHdChunk(chunk(720, 480).data()), 0);
    EXPECT_EQ(splitter.IsHdChunk(chunk(720, 576).data()), 0);
    EXPECT_EQ(splitter.IsHdChunk(chunk(780, 480).data()), 1);
    EXPECT_EQ(splitter.IsHdChunk(chunk(720, 577).data()), 1);
    // The capture carries over: sequence record in one chunk, its end in the next.
    EXPECT_EQ(splitter.IsHdChunk(ChunkMaker().video(7, VideoPes(1) + SequenceAndGop(1280, 720)).build().data()), 0);
    EXPECT_EQ(splitter.IsHdChunk(ChunkMaker().video(8, Picture(1)).build().data()), 1);
}

TEST_F(AnalysisTest, TelevisionStandardOfStandaloneRecordings)
{
    struct Case {
        int rateCode;
        uint32_t frameDuration;
        int palFlag;
        const char* message;
    };
    const Case cases[] = {
        {4, 3003, 0, "Standalone -> US\n"},
        {3, 3600, 1, "Standalone -> UK\n"},
        {1, 1234, 7, "Standalone -> Detected Audio"}, // 23.976 Hz: both stay as they were
    };
    for (const Case& c : cases) {
        engine().frameDuration = 1234;
        engine().palFlag = 7;
        scope.messages.clear();
        std::vector<Bytes> chunks;
        for (int i = 0; i < 10; ++i) {
            ChunkMaker maker;
            maker.sequence(i + 1).video(7, SequenceAndGop(720, 480, c.rateCode)).video(6, VideoPes(9000 + i));
            maker.video(10, Picture(1));
            for (int k = 0; k < 3; ++k)
                maker.audio(3, AudioPes(9000 + 2160 * k)).extension(1, 1, 1, 1).audio(2, LayerIIFrame());
            chunks.push_back(maker.build());
        }
        CapturingSplitter splitter;
        ASSERT_EQ(Run(splitter, chunks), 0);
        EXPECT_EQ(engine().frameDuration, c.frameDuration) << c.rateCode;
        EXPECT_EQ(engine().palFlag, c.palFlag) << c.rateCode;
        EXPECT_TRUE(scope.messages.contains(c.message)) << scope.messages.text();
    }
}

TEST_F(AnalysisTest, AudioTypeIsDecidedByTheLastChunkNotIgnored)
{
    auto ac3Chunk = [](uint32_t sequence) {
        ChunkMaker maker;
        maker.sequence(sequence).video(7, VideoPes(90000) + SequenceAndGop()).video(8, Picture(1));
        for (int i = 0; i < 4; ++i) {
            maker.video(11, VideoPes(93003 + 3003 * i) + Picture(3));
            maker.audio(9, Ac3Pes(90000 + 2880 * i) + Ac3Frame());
        }
        return maker.build();
    };
    {
        std::vector<Bytes> chunks;
        for (int i = 0; i < 10; ++i)
            chunks.push_back(ac3Chunk(i + 1));
        CapturingSplitter splitter;
        ASSERT_EQ(Run(splitter, chunks), 0);
        EXPECT_EQ(splitter.audioType, 1);
        EXPECT_TRUE(scope.messages.contains("Detected Audio Stream Type: Dolby Digital 5.1\n"));
        EXPECT_EQ(splitter.standardAudioDiff, 2880u);
        EXPECT_EQ(splitter.standardFrameLength, 1536u);
    }
    {
        // The tenth chunk carries no audio at all: Layer II.
        std::vector<Bytes> chunks;
        for (int i = 0; i < 9; ++i)
            chunks.push_back(ac3Chunk(i + 1));
        chunks.push_back(ChunkMaker().video(2, Picture(2)).sequence(10).build());
        scope.messages.clear();
        CapturingSplitter splitter;
        ASSERT_EQ(Run(splitter, chunks), 0);
        EXPECT_EQ(splitter.audioType, 0);
        EXPECT_TRUE(scope.messages.contains("Detected Audio Stream Type: MPEG Layer II\n"));
    }
    {
        // A chunk with both kinds is ignored with its message.
        std::vector<Bytes> chunks;
        for (int i = 0; i < 10; ++i)
            chunks.push_back(ac3Chunk(i + 1));
        ChunkMaker both;
        both.video(7, VideoPes(90000) + SequenceAndGop())
            .audio(3, AudioPes(90000) + LayerIIFrame())
            .audio(9, Ac3Pes(92160) + Ac3Frame())
            .sequence(10);
        chunks[9] = both.build();
        scope.messages.clear();
        CapturingSplitter splitter;
        ASSERT_EQ(Run(splitter, chunks), 0);
        EXPECT_EQ(splitter.audioType, 1);
        EXPECT_TRUE(scope.messages.contains(
            "Woah... We saw both LayerII headers and DD5.1 headers. Should never happen...\nIgnoring this chunk...\n"));
    }
}

TEST_F(AnalysisTest, AudioStepNeedsThreeSightingsOfTheSmallest)
{
    auto steps = [](const std::vector<uint32_t>& diffs, uint32_t pts = 90000) {
        ChunkMaker maker;
        maker.audio(3, AudioPes(pts) + LayerIIFrame());
        for (uint32_t diff : diffs) {
            pts += diff;
            maker.audio(3, AudioPes(pts) + LayerIIFrame());
        }
        return maker.build();
    };
    CapturingSplitter splitter;
    splitter.tivoType = kTivoSeries2;
    splitter.audioHeaderSize = 16;
    EXPECT_EQ(splitter.MeasureAudioStep(steps({2160, 2160, 2160}).data()), 2160u);
    EXPECT_EQ(splitter.MeasureAudioStep(steps({2160, 2160, 2160, 2160, 2150}).data()), 0u);
    EXPECT_EQ(splitter.MeasureAudioStep(steps({2160, 2160, 4320, 4320}).data()), 0u);
    // Whole milliseconds: 2159 and 2161 both count as 2160 here.
    EXPECT_EQ(splitter.MeasureAudioStep(steps({2159, 2161, 2160}, 100000).data()), 2160u);
}

TEST_F(AnalysisTest, AudioDiffStaysWhenNoStepRepeats)
{
    std::vector<Bytes> chunks;
    for (int i = 0; i < 10; ++i) {
        ChunkMaker maker;
        maker.sequence(i + 1).video(7, VideoPes(90000) + SequenceAndGop()).video(8, Picture(1));
        maker.video(11, VideoPes(93003) + Picture(3)).video(11, VideoPes(96006) + Picture(3));
        maker.video(10, VideoPes(99009) + Picture(2));
        for (uint32_t pts : {90000u, 92160u, 96480u, 101000u})
            maker.audio(3, AudioPes(pts) + LayerIIFrame());
        chunks.push_back(maker.build());
    }
    CapturingSplitter splitter;
    ASSERT_EQ(Run(splitter, chunks), 0);
    EXPECT_EQ(splitter.tivoType, kTivoSeries2);
    EXPECT_EQ(splitter.standardAudioDiff, 6480u);
    EXPECT_EQ(splitter.standardAudioSize, 16u + 576u);
    EXPECT_EQ(splitter.standardFrameLength, 576u);
    EXPECT_EQ(splitter.firstVidPTS, 90000u);
    EXPECT_TRUE(scope.messages.contains("Final standardAudioDiff = 6480 or 00:00:00.072\n"));
    EXPECT_TRUE(scope.messages.contains("First Video PTS: 00:00:01.000\n"));
}

TEST_F(AnalysisTest, FirstVideoPtsInBothLayouts)
{
    {
        // Series2: the PES header embedded in the sequence record.
        CapturingSplitter splitter;
        Bytes chunk = ChunkMaker()
                          .video(2, Picture(3))
                          .video(7, VideoPes(123456) + SequenceAndGop())
                          .video(8, Picture(1))
                          .video(11, VideoPes(126459) + Picture(3))
                          .build();
        EXPECT_EQ(splitter.FindFirstVideoPts(chunk.data()), 123456u);
    }
    {
        // Standalone: the PES header record after the sequence record, the
        // capture running on into the next chunk.
        CapturingSplitter splitter;
        EXPECT_EQ(splitter.FindFirstVideoPts(ChunkMaker().video(7, SequenceAndGop()).build().data()), 0u);
        EXPECT_EQ(splitter.FindFirstVideoPts(
                      ChunkMaker().video(6, VideoPes(777777)).video(10, Picture(1)).build().data()),
                  777777u);
    }
}

TEST_F(AnalysisTest, TooFewChunksFails)
{
    std::vector<Bytes> chunks;
    for (int i = 0; i < 9; ++i)
        chunks.push_back(VerdictChunk(3, i + 1));
    chunks.push_back(Bytes(5000, 0)); // a short last piece is no chunk
    CapturingSplitter splitter;
    EXPECT_EQ(Run(splitter, chunks), -1);
    EXPECT_TRUE(scope.messages.contains("Sorry... Failed to get the first 10 initial chunks...\nHave to have at least "
                                        "that many to start the analysis phase...\n"));
    EXPECT_TRUE(splitter.video.empty());
    EXPECT_EQ(splitter.analysisDone, 0);
}

TEST_F(AnalysisTest, BadChunksAreSkippedAndListed)
{
    engine().verbosity = 1;
    std::vector<Bytes> chunks;
    for (int i = 0; i < 12; ++i)
        chunks.push_back(VerdictChunk(3, i + 1, 900000 + 12012 * i));
    chunks[1][0] = chunks[1][1] = 0; // record count 0
    chunks[4][1] = 5;                // more than 1279 records
    CapturingSplitter splitter;
    ASSERT_EQ(Run(splitter, chunks), 0);
    EXPECT_EQ(splitter.badChunks, (std::vector<int64_t>{1 * kChunkSize, 4 * kChunkSize}));
    EXPECT_TRUE(scope.messages.contains(
        "Startup: Found a bad chunk in the first Analysis-10. Skipping until there are 10 good ones.\n"));
    EXPECT_TRUE(scope.messages.contains("Read the first 10 chunk's for analysis...\n"));
    // The ten good chunks were parsed, the writer was not asked to finish.
    EXPECT_FALSE(splitter.video.empty());
    EXPECT_EQ(splitter.video.front().chunkOffset, 0);
    EXPECT_EQ(splitter.finishCalls, 0);
}

TEST_F(AnalysisTest, Ac3InAStandaloneRecordingAborts)
{
    std::vector<Bytes> chunks;
    for (int i = 0; i < 10; ++i) {
        ChunkMaker maker;
        maker.sequence(i + 1).video(7, SequenceAndGop()).video(6, VideoPes(9000));
        for (int k = 0; k < 3; ++k)
            maker.audio(3, AudioPes(9000 + 2880 * k)).extension(1, 1, 1, 1);
        maker.audio(9, Ac3Pes(9000) + Ac3Frame());
        chunks.push_back(maker.build());
    }
    CapturingSplitter splitter;
    EXPECT_EQ(Run(splitter, chunks), -1);
    EXPECT_TRUE(scope.messages.contains("Aborting... The is no chance of a DD5.1 in standalone mode...\n"));
    EXPECT_TRUE(splitter.video.empty());
}

// A recording the vote cannot place keeps the DTivo video rules and reads
// its audio headers in the form its records show.
TEST_F(AnalysisTest, UndecidedTypeTakesTheAudioHeaderFormItSees)
{
    struct Case {
        bool dtivoHeaders;
        int headerSize;
    };
    for (Case c : {Case{true, 11}, Case{false, 16}}) {
        std::vector<Bytes> chunks;
        uint32_t audioPts = 90000;
        for (int i = 0; i < 12; ++i) {
            ChunkMaker maker; // two audio packets a chunk: no verdict
            maker.sequence(i + 1).video(7, SequenceAndGop()).video(6, VideoPes(90000 + 6006 * i)).video(10, Picture(1));
            for (int k = 0; k < 2; ++k, audioPts += 2160)
                maker.audio(3, (c.dtivoHeaders ? DTivoAudioPes(audioPts) : AudioPes(audioPts)) + LayerIIFrame(k + 1));
            chunks.push_back(maker.build());
        }
        CapturingSplitter splitter;
        ASSERT_EQ(Run(splitter, std::vector<Bytes>(chunks.begin(), chunks.begin() + 10)), 0);
        EXPECT_EQ(splitter.tivoType, kTivoUndecided);
        EXPECT_EQ(splitter.audioHeaderSize, c.headerSize);
        // Audio frames come out whole, with their own time stamps.
        ASSERT_GE(splitter.audio.size(), 10u);
        for (size_t k = 0; k < splitter.audio.size(); ++k) {
            EXPECT_EQ(splitter.audio[k].pts, 90000 + 2160 * k);
            EXPECT_EQ(splitter.audio[k].bytes, LayerIIFrame(k % 2 + 1));
        }
    }
}

TEST_F(AnalysisTest, ConnectionFeedsTheSameAnalysis)
{
    std::vector<Bytes> chunks;
    // A type-14 record would make a file HDTivo; a connection skips that test.
    for (int i = 0; i < 11; ++i)
        chunks.push_back(VerdictChunk(3, i + 1, 900000 + 12012 * i, i == 5));
    chunks[2][0] = chunks[2][1] = 0; // a bad chunk, at byte 2 x 131072 of the stream

    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    std::thread sender([&] {
        // Odd-sized sends, so that chunks arrive in pieces.
        for (const Bytes& chunk : chunks)
            for (size_t at = 0; at < chunk.size(); at += 7777)
                if (::send(sockets[1], chunk.data() + at, std::min<size_t>(7777, chunk.size() - at), MSG_NOSIGNAL) < 0)
                    return;
        ::close(sockets[1]);
    });
    CapturingSplitter splitter;
    DescriptorReader connection(sockets[0]);
    EXPECT_EQ(splitter.AnalyzeConnection(connection), 0);
    sender.join();
    ::close(sockets[0]);
    EXPECT_EQ(splitter.tivoType, kTivoSeries2);
    EXPECT_TRUE(scope.messages.contains("Detected Tivo Type: Series2\n"));
    EXPECT_EQ(splitter.badChunks, (std::vector<int64_t>{2 * kChunkSize}));
    EXPECT_EQ(splitter.firstVidPTS, 900000u);
    ASSERT_FALSE(splitter.video.empty());
    EXPECT_EQ(splitter.video.back().chunkOffset, 10 * kChunkSize); // the tenth good chunk
}

TEST_F(AnalysisTest, ConnectionEndingEarlyFails)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    Bytes chunk = VerdictChunk(3, 1);
    ASSERT_EQ(::write(pipeEnds[1], chunk.data(), 60000), 60000);
    ::close(pipeEnds[1]);
    CapturingSplitter splitter;
    DescriptorReader connection(pipeEnds[0]);
    EXPECT_EQ(splitter.AnalyzeConnection(connection), -1);
    ::close(pipeEnds[0]);
    EXPECT_TRUE(scope.messages.contains("Sorry... Failed to get the first 10 initial chunks"));
}

// A connection that ends because the run was stopped (Abort) is no short
// recording: the analysis fails without saying the recording was short.
TEST_F(AnalysisTest, ConnectionStoppedByTheRunFlagFailsQuietly)
{
    Bytes chunk = VerdictChunk(3, 1);
    MemoryReader connection(chunk.data(), chunk.size());
    engine().runFlag = 0;
    CapturingSplitter splitter;
    EXPECT_EQ(splitter.AnalyzeConnection(connection), -1);
    engine().runFlag = 1;
    EXPECT_FALSE(scope.messages.contains("Sorry"));
}

} // namespace
} // namespace vexlin::test
