// The chunk pump over a builder recording held in memory: which chunks it
// parses and lists as bad, the short last piece, the limit, the progress
// callback, the stop and pause flags, and the jump on an input that cannot
// seek.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/readers/BaseReader.h"
#include "engine/readers/MemoryReader.h"
#include "engine/splitter/ChunkPump.h"
#include "tests/support/TyBuilder.h"

namespace vexlin::test {
namespace {

// A memory input without positions, the way a pipe or a connection looks.
class StreamReader : public MemoryReader {
public:
    using MemoryReader::MemoryReader;
    int64_t seek(int64_t) override { return -1; }
    int64_t tell() const override { return -1; }
};

class ChunkPumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetEngine();
        BuildOptions options = DefaultOptions(Layout::kSeries2);
        options.seconds = 4;
        options.zeroCountChunks = {13};
        options.truncateTail = 5000;
        std::string error;
        std::string path = CachedRecording(options, &report_, &error);
        ASSERT_FALSE(path.empty()) << error;
        ASSERT_TRUE(ReadFile(path, &bytes_, &error)) << error;
        ASSERT_EQ(bytes_.size() % kChunkSize, 5000u);
        wholeChunks_ = bytes_.size() / kChunkSize;
    }
    void TearDown() override { ResetEngine(); }

    std::vector<uint8_t> bytes_;
    BuildReport report_;
    uint64_t wholeChunks_ = 0;
    MessageRecorder messages_;
};

TEST_F(ChunkPumpTest, ParsesWholeChunksListsBadOnesAndSkipsTheShortPiece)
{
    MemoryReader reader(bytes_.data(), bytes_.size());
    BaseSplitter splitter;
    ASSERT_EQ(splitter.Analyze(&reader), 0);
    ChunkPump pump(reader, splitter);
    std::vector<uint64_t> calls;
    PumpSettings settings;
    settings.progress = [&calls](uint64_t counter) { calls.push_back(counter); };
    ASSERT_EQ(pump.run(settings), 0);

    // Chunk 13 has no records; the short piece is counted but not parsed.
    EXPECT_EQ(splitter.badChunks, std::vector<int64_t>{13 * int64_t{kChunkSize}});
    EXPECT_EQ(pump.counter(), wholeChunks_ + 1);
    ASSERT_EQ(calls.size(), wholeChunks_ + 1 - BaseSplitter::kAnalysisChunks);
    EXPECT_EQ(calls.front(), BaseSplitter::kAnalysisChunks + 1u);
    EXPECT_EQ(calls.back(), wholeChunks_ + 1);
    EXPECT_EQ(reader.bytesRead, bytes_.size());
}

TEST_F(ChunkPumpTest, LimitStopAndPause)
{
    struct Case {
        const char* name;
        uint64_t limit;
        uint64_t stopAt; // the progress callback clears the run flag here (0: never)
        bool paused;     // the run starts paused; a stop ends the pause
        uint64_t counter;
    } cases[] = {
        {"limit 15 stops after five pump chunks", 15, 0, false, 15},
        {"a limit of 10 ends with the analysis", 10, 0, false, BaseSplitter::kAnalysisChunks},
        {"a smaller limit too", 3, 0, false, BaseSplitter::kAnalysisChunks},
        {"the run flag stops it", 0, 12, false, 12},
        {"stopping ends a pause", 0, 0, true, BaseSplitter::kAnalysisChunks},
    };
    for (const Case& c : cases) {
        ResetEngine();
        MemoryReader reader(bytes_.data(), bytes_.size());
        BaseSplitter splitter;
        ASSERT_EQ(splitter.Analyze(&reader), 0) << c.name;
        ChunkPump pump(reader, splitter);
        PumpSettings settings;
        settings.limitChunks = c.limit;
        settings.progress = [&c](uint64_t counter) {
            if (counter == c.stopAt)
                engine().runFlag = 0;
        };
        std::thread stopper;
        if (c.paused) {
            engine().pauseFlag = 1;
            stopper = std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                engine().runFlag = 0;
            });
        }
        EXPECT_EQ(pump.run(settings), 0) << c.name;
        if (stopper.joinable())
            stopper.join();
        EXPECT_EQ(pump.counter(), c.counter) << c.name;
    }
}

TEST_F(ChunkPumpTest, JumpReadsPastChunksOfAnInputThatCannotSeek)
{
    StreamReader reader(bytes_.data(), bytes_.size());
    BaseSplitter splitter;
    ChunkPump pump(reader, splitter);
    ASSERT_TRUE(pump.jump(3));
    EXPECT_TRUE(messages_.contains("Jumping 3 chunks into input (393216 total bytes)\n"));
    ASSERT_EQ(splitter.Analyze(&reader), 0);
    // Without positions, chunks are placed by the bytes read so far.
    ASSERT_EQ(pump.run(PumpSettings{}), 0);
    EXPECT_EQ(splitter.badChunks, std::vector<int64_t>{13 * int64_t{kChunkSize}});

    StreamReader shortInput(bytes_.data(), bytes_.size());
    ChunkPump past(shortInput, splitter);
    EXPECT_FALSE(past.jump(wholeChunks_ + 1));
    EXPECT_TRUE(messages_.contains("ERROR: Could not seek within the input to chunk #"));
}

} // namespace
} // namespace vexlin::test
