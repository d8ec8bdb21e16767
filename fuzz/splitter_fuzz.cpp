// Fuzz target: a few TyStream chunks through the demultiplexer, the way the
// pump drives it (Analyze, then checkNumRecs and ParseChunk), or straight
// into ParseChunk with a chosen recorder and audio type.
//
// Input: byte 0 = options (bits 0-1 verbosity, bit 2 noOutput, bit 3 skip
// the analysis, bits 4-5 recorder type + 1 for the skipped analysis, bit 6
// AC-3, bit 7 write the chunk sequence value i + 1 into each chunk). Then up
// to 14 chunks, each a two-byte big-endian word and N bytes (N = the word's
// low 15 bits, fewer at the end of the input) laid at the start of a zeroed
// chunk. So that a small input makes small work, the record count is cut to
// the whole records those N bytes hold and each record's payload size so
// that the payload ends inside the N bytes, unless bit 15 of the word asks
// for the chunk as given (damaged counts and sizes, at their cost). The
// analysis needs ten good chunks. Without the analysis, chunks that fail
// validation are parsed as well, except those whose record count is over
// the largest validation accepts (no front end parses them, and their parse
// would only dump thousands of empty records). Every chunk is a heap buffer
// of exactly chunk size, so a read past the chunk is caught. The chunk
// buffers and the demultiplexer's own are kept from input to input.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/core/Engine.h"
#include "engine/splitter/BaseSplitter.h"
#include "engine/splitter/ChunkPump.h"
#include "fuzz/ChunkLaying.h"

using namespace vexlin;

namespace {

constexpr size_t kMaxChunks = 14;

// The chunk buffers, kept from input to input: only the bytes the last input
// laid are cleared again, so that a small input costs little.
struct ChunkBuffers {
    std::array<std::unique_ptr<uint8_t[]>, kMaxChunks> chunk;
    std::array<size_t, kMaxChunks> laid{};

    ChunkBuffers()
    {
        for (auto& buffer : chunk)
            buffer = std::make_unique<uint8_t[]>(kChunkSize);
    }
    void clear(size_t index)
    {
        std::memset(chunk[index].get(), 0, laid[index]);
        laid[index] = 0;
    }
};

// The chunks one after another as one input stream, for the analysis and
// the pump.
class ChunkListReader : public BaseReader {
public:
    ChunkListReader(const ChunkBuffers& buffers, size_t count) : buffers_(buffers), size_(count * kChunkSize)
    {
        openFlag = 1;
    }

    [[nodiscard]] int read(uint8_t* buffer, int length) override
    {
        int done = 0;
        while (done < length && position_ < size_) {
            size_t index = position_ / kChunkSize;
            size_t within = position_ % kChunkSize;
            size_t take = std::min<size_t>(kChunkSize - within, static_cast<size_t>(length - done));
            std::memcpy(buffer + done, buffers_.chunk[index].get() + within, take);
            done += static_cast<int>(take);
            position_ += take;
        }
        bytesRead += static_cast<uint64_t>(done);
        return done;
    }
    [[nodiscard]] int write(const uint8_t*, int) override { return -1; }
    int64_t tell() const override { return static_cast<int64_t>(position_); }

private:
    const ChunkBuffers& buffers_;
    size_t size_;
    size_t position_ = 0;
};

void WriteSequence(uint8_t* chunk, uint32_t value)
{
    int count = RecordCount(chunk);
    if (count == 0 || 4 + kRecordSize * count > kChunkSize)
        return;
    uint8_t* last = chunk + 4 + kRecordSize * (count - 1);
    last[10] = static_cast<uint8_t>(value >> 16);
    last[11] = static_cast<uint8_t>(value >> 8);
    last[12] = static_cast<uint8_t>(value);
}

// Lays the chunks the input describes; returns how many there are.
size_t LayChunks(ChunkBuffers& buffers, const uint8_t* data, size_t size, bool sequenceValues)
{
    size_t count = 0;
    while (size >= 2 && count < kMaxChunks) {
        bool asGiven = (data[0] & 0x80) != 0;
        size_t length = std::min<size_t>((static_cast<size_t>(data[0] & 0x7F) << 8) | data[1], size - 2);
        data += 2;
        size -= 2;
        uint8_t* chunk = buffers.chunk[count].get();
        std::memcpy(chunk, data, length);
        buffers.laid[count] = length;
        if (!asGiven)
            CutToLaidBytes(chunk, length);
        if (sequenceValues)
            WriteSequence(chunk, static_cast<uint32_t>(count + 1));
        data += length;
        size -= length;
        ++count;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t options = data[0];
    static ChunkBuffers buffers;
    static SplitterBuffers splitterBuffers;
    for (size_t i = 0; i < kMaxChunks; ++i)
        buffers.clear(i);
    size_t chunkCount = LayChunks(buffers, data + 1, size - 1, (options & 0x80) != 0);

    ResetEngine();
    engine().verbosity = options & 3;
    SetMessageSink([](const char*, size_t) {});
    {
        BaseSplitter splitter(splitterBuffers);
        splitter.noOutput = (options >> 2) & 1;
        if (options & 0x08) {
            splitter.tivoType = static_cast<TivoType>(((options >> 4) & 3) - 1);
            splitter.audioType = (options >> 6) & 1 ? kAc3 : kLayerII;
            splitter.audioHeaderSize = splitter.tivoType == kTivoDTivo ? kAudioHeaderDTivo : kAudioHeaderStandard;
            splitter.firstVidPTS = 0;
            splitter.analysisDone = 1;
            // Without the analysis, unvalidated chunks are parsed too: the
            // parse must stay inside any chunk.
            for (size_t i = 0; i < chunkCount; ++i) {
                const uint8_t* chunk = buffers.chunk[i].get();
                splitter.curChunkOffset = static_cast<int64_t>(i) * kChunkSize;
                bool valid = splitter.checkNumRecs(chunk) != 0;
                if (!valid && RecordCount(chunk) > kMaxRecords)
                    splitter.badChunks.push_back(splitter.curChunkOffset);
                else if (splitter.ParseChunk(chunk, kChunkSize) < 0 || !valid)
                    splitter.badChunks.push_back(splitter.curChunkOffset);
            }
            splitter.EndOfInput();
        } else {
            // The front ends' way: the analysis, then the pump.
            ChunkListReader reader(buffers, chunkCount);
            if (splitter.Analyze(&reader) == 0) {
                ChunkPump pump(reader, splitter);
                (void)pump.run(PumpSettings{});
            } else {
                splitter.EndOfInput();
            }
        }
    }
    SetMessageSink(nullptr);
    ResetEngine();
    return 0;
}
