// Fuzz target: a few TyStream chunks through the demultiplexer, the way the
// pump drives it (Analyze, then checkNumRecs and ParseChunk), or straight
// into ParseChunk with a chosen recorder and audio type.
//
// Input: byte 0 = chunk count - 1 (mod 14), byte 1 = options (bits 0-1
// verbosity, bit 2 noOutput, bit 3 skip the analysis, bits 4-5 recorder type
// - 1 for the skipped analysis, bit 6 AC-3, bit 7 write the chunk sequence
// value i + 1 into each chunk). Without the analysis, chunks that fail
// validation are parsed as well. The rest is cut into that many equal pieces;
// each is zero-padded to a whole chunk in a buffer of exactly chunk size, so
// a read past the chunk is caught.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/readers/MemoryReader.h"
#include "engine/splitter/BaseSplitter.h"
#include "engine/splitter/ChunkPump.h"

using namespace vexlin;

namespace {

void WriteSequence(std::vector<uint8_t>& chunk, uint32_t value)
{
    int count = RecordCount(chunk.data());
    if (count == 0 || 4 + kRecordSize * count > kChunkSize)
        return;
    uint8_t* last = chunk.data() + 4 + kRecordSize * (count - 1);
    last[10] = static_cast<uint8_t>(value >> 16);
    last[11] = static_cast<uint8_t>(value >> 8);
    last[12] = static_cast<uint8_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    size_t chunkCount = 1 + data[0] % 14;
    uint8_t options = data[1];
    data += 2;
    size -= 2;

    // Reused from input to input (fresh pages for every input cost more than
    // the parse); each stays an exactly sized heap buffer.
    static std::vector<std::vector<uint8_t>> buffers(14, std::vector<uint8_t>(kChunkSize));
    std::vector<std::vector<uint8_t>>& chunks = buffers;
    chunks.resize(14);
    size_t piece = size / chunkCount;
    for (size_t i = 0; i < chunkCount; ++i) {
        std::memset(chunks[i].data(), 0, kChunkSize);
        size_t length = i + 1 == chunkCount ? size - piece * i : piece;
        std::memcpy(chunks[i].data(), data + piece * i, std::min<size_t>(length, kChunkSize));
        if (options & 0x80)
            WriteSequence(chunks[i], static_cast<uint32_t>(i + 1));
    }

    ResetEngine();
    engine().verbosity = options & 3;
    SetMessageSink([](const char*, size_t) {});
    {
        BaseSplitter splitter;
        splitter.noOutput = (options >> 2) & 1;
        size_t first = 0;
        if (options & 0x08) {
            splitter.tivoType = ((options >> 4) & 3) - 1;
            splitter.audioType = (options >> 6) & 1 ? kAc3 : kLayerII;
            splitter.audioHeaderSize = splitter.tivoType == kTivoDTivo ? kAudioHeaderDTivo : kAudioHeaderStandard;
            splitter.firstVidPTS = 0;
            splitter.analysisDone = 1;
        } else {
            // The front ends' way: the analysis, then the pump.
            std::vector<uint8_t> stream;
            for (size_t i = 0; i < chunkCount; ++i)
                stream.insert(stream.end(), chunks[i].begin(), chunks[i].end());
            MemoryReader reader(stream.data(), stream.size());
            if (splitter.Analyze(&reader) == 0) {
                ChunkPump pump(reader, splitter);
                (void)pump.run(PumpSettings{});
            }
            first = chunkCount;
        }
        // Without the analysis, unvalidated chunks are parsed too: the parse
        // must stay inside any chunk.
        for (size_t i = first; i < chunkCount; ++i) {
            splitter.curChunkOffset = static_cast<int64_t>(i) * kChunkSize;
            bool valid = splitter.checkNumRecs(chunks[i].data()) != 0;
            if ((valid || (options & 0x08)) && splitter.ParseChunk(chunks[i].data(), kChunkSize) < 0)
                valid = false;
            if (!valid)
                splitter.badChunks.push_back(splitter.curChunkOffset);
        }
        splitter.EndOfInput();
    }
    SetMessageSink(nullptr);
    ResetEngine();
    return 0;
}
